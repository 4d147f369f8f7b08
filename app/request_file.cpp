/*
 * Writes the request record to disk as one line per field. The whole text is first built in memory
 * and registered with the failure code, and only then is the file opened, filled and closed.
 * Labels and answers must be in place before the call.
 */
#include "app/request_file.h"

#include <cstring>

#include "app/request.h"
#include "platform/failure.h"
#include "platform/files.h"

const char* request_file_name = "zarn.req";
bool request_file_replaces = true;

namespace {

TextFile request_file;

// The request as the file holds it, kept so that a failure to write it loses
// nothing typed: eleven lines of at most 18 + 80 + 2 bytes.
char typed_request[kFields * 100];

// Returns the bytes used; no terminating zero is added, so the length must travel with the buffer.
unsigned compose_typed_request() {
    unsigned n = 0;
    for (uint8_t i = 1; i <= kFields; ++i) {
        const Text80& label = request.labels[i];
        const Text80& answer = request.answers[i];
        std::memcpy(typed_request + n, label.chars, label.length);
        n += label.length;
        std::memcpy(typed_request + n, answer.chars, answer.length);
        n += answer.length;
        typed_request[n++] = '\r';
        typed_request[n++] = '\n';
    }
    return n;
}

}  // namespace

void write_request_file() {
    // This comes before the file is opened, so a failed open already finds the text registered.
    note_keepsake("zarnreq: the request as typed, which was not saved:", typed_request,
                  compose_typed_request());
    if (request_file_replaces) {
        rewrite_text(request_file, request_file_name);
    } else {
        create_new_text(request_file, request_file_name);
    }
    for (uint8_t i = 1; i <= kFields; ++i) {
        const Text80& label = request.labels[i];
        const Text80& answer = request.answers[i];
        write_text_line(request_file, label.chars, label.length, answer.chars, answer.length);
    }
    close_text(request_file);
}
