// Saves the request as "zarn.req" in the current directory: eleven lines of
// label and answer, each ended by 13, 10.
#pragma once

constexpr const char* kRequestFileName = "zarn.req";

void write_request_file();
