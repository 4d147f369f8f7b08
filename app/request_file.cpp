#include "app/request_file.h"

#include "app/request.h"
#include "platform/files.h"

const char* request_file_name = "zarn.req";

namespace {
TextFile request_file;
}

void write_request_file() {
    rewrite_text(request_file, request_file_name);
    for (uint8_t i = 1; i <= kFields; ++i) {
        const Text80& label = request.labels[i];
        const Text80& answer = request.answers[i];
        write_text_line(request_file, label.chars, label.length, answer.chars, answer.length);
    }
    close_text(request_file);
}
