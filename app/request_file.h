// Saves the request as "zarn.req" in the current directory: eleven lines of
// label and answer, each ended by 13, 10.
#pragma once

// The file the request is saved as. A front end that keeps the requests of
// many users apart (the door) names another before the run.
extern const char* request_file_name;

void write_request_file();
