// Saves the request as "zarn.req" in the current directory: eleven lines of
// label and answer, each ended by 13, 10.
#pragma once

// The file the request is saved as. A front end that keeps the requests of
// many users apart (the door) names another before the run, and clears
// request_file_replaces: the request then never replaces a file, and takes the
// first free name beside that one instead (see create_new_text).
extern const char* request_file_name;
extern bool request_file_replaces;

void write_request_file();
