#include "platform/files.h"

#include "platform/failure.h"
#include "platform/pc/dos.h"

namespace {

constexpr uint16_t kShortRead = 100;
constexpr uint16_t kShortWrite = 101;
constexpr uint16_t kAccessDenied = 5;

// Removes the temporary file, where there is one.
void remove_temporary(const TextFile& file) {
    if (file.temp_name[0] != '\0') pc::dos_delete(file.temp_name);
}

// A failed step of a text file first removes its temporary file, so that
// nothing partial is left behind.
[[noreturn]] void fail_text(TextFile& file, uint16_t error, uint16_t offset) {
    pc::dos_close(file.handle);
    remove_temporary(file);
    run_error(error, offset);
}

void flush(TextFile& file, uint16_t offset) {
    uint16_t done;
    const uint16_t error = pc::dos_write(file.handle, file.buffer, file.used, done);
    if (error != 0) fail_text(file, error, offset);
    if (done < file.used) fail_text(file, kShortWrite, offset);
    file.used = 0;
}

void put(TextFile& file, const char* bytes, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        if (file.used == sizeof file.buffer)
            flush(file, static_cast<uint16_t>(kAtLine + file.line));
        file.buffer[file.used++] = static_cast<uint8_t>(bytes[i]);
    }
}

}  // namespace

void assign_file(RecordFile& file, const char* name) {
    file.name = name;
    file.handle = 0;
}

void reset_file(RecordFile& file, uint8_t access) {
    const uint16_t error = pc::dos_open(file.name, access, file.handle);
    if (error != 0) run_error(error, kAtOpen);
}

void read_record(RecordFile& file, void* record, uint16_t bytes) {
    uint16_t done;
    const uint16_t error = pc::dos_read(file.handle, record, bytes, done);
    if (error != 0) run_error(error, kAtRead);
    if (done < bytes) run_error(kShortRead, kAtRead);
}

void close_file(RecordFile& file) {
    const uint16_t error = pc::dos_close(file.handle);
    if (error != 0) run_error(error, kAtClose);
}

void rewrite_text(TextFile& file, const char* name) {
    file.name = name;
    file.used = 0;
    file.line = 1;
    // The checks DOS makes on creating `name` come first: a read-only file or a
    // directory of that name refuses the create before anything is written.
    uint16_t error = pc::dos_check_writable(name);
    if (error == 0)
        error = pc::dos_create_temp(name, file.temp_name, sizeof file.temp_name, file.handle);
    if (error == kAccessDenied) {
        // The directory takes no new file: the file itself, if it is there
        // and writable, is all that is left.
        file.temp_name[0] = '\0';
        error = pc::dos_create(name, file.handle);
    }
    if (error != 0) run_error(error, kAtOpen);
}

void write_text_line(TextFile& file, const char* first, unsigned first_length, const char* second,
                     unsigned second_length) {
    put(file, first, first_length);
    put(file, second, second_length);
    put(file, "\r\n", 2);
    ++file.line;
}

void close_text(TextFile& file) {
    if (file.used > 0) flush(file, kAtClose);
    uint16_t error = pc::dos_close(file.handle);
    if (error != 0) {
        remove_temporary(file);
        run_error(error, kAtClose);
    }
    if (file.temp_name[0] == '\0') return;
    error = pc::dos_replace(file.temp_name, file.name);
    if (error != 0) {
        pc::dos_delete(file.temp_name);
        run_error(error, kAtReplace);
    }
}
