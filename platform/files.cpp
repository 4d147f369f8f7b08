#include "platform/files.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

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

// Where the step in progress looked for its file, for the sentence that
// explains a failure.
const char* program_folders[2];              // beside the executable, the data folder
constexpr size_t kPlaceMax = kPathMax + 32;  // a folder and the words that say which
char places[3 * kPlaceMax];
char program_path[kPathMax];
// The name a new text file tries after `name`: NAME-n.EXT.
char numbered_name[kPathMax];

// "in the current folder (/home/user)"
void describe_current_folder(char* out, size_t size) {
    char folder[kPathMax];
    if (getcwd(folder, sizeof folder) == nullptr) std::snprintf(folder, sizeof folder, "?");
    std::snprintf(out, size, "in the current folder (%s)", folder);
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

void start_text(TextFile& file, const char* name, bool replaces) {
    describe_current_folder(places, sizeof places);
    note_file(name, places, true);
    file.name = name;
    file.replaces = replaces;
    file.used = 0;
    file.line = 1;
}

// `name` with "-n" before its extension, in numbered_name; false when it
// does not fit.
bool number_name(const char* name, unsigned n) {
    const char* slash = std::strrchr(name, '/');
    const char* dot = std::strrchr(slash == nullptr ? name : slash, '.');
    const int stem = static_cast<int>(dot == nullptr ? std::strlen(name) : dot - name);
    const int length = std::snprintf(numbered_name, sizeof numbered_name, "%.*s-%u%s", stem, name,
                                     n, dot == nullptr ? "" : dot);
    return length >= 0 && static_cast<size_t>(length) < sizeof numbered_name;
}

// Puts a closed new file under the first free name.
uint16_t place_new(const TextFile& file) {
    uint16_t error = pc::dos_rename(file.temp_name, file.name);
    for (unsigned n = 2; error == pc::kFileExists && n <= kMostNumberedNames; ++n) {
        error = number_name(file.name, n) ? pc::dos_rename(file.temp_name, numbered_name)
                                          : pc::kPathNotFound;
    }
    return error;
}

}  // namespace

void assign_file(RecordFile& file, const char* name) {
    file.name = name;
    file.handle = 0;
}

void set_program_folders(const char* beside_executable, const char* data_folder) {
    program_folders[0] = beside_executable;
    program_folders[1] = data_folder;
}

void reset_program_file(RecordFile& file, uint8_t access) {
    static constexpr const char* kWhere[2] = {"beside the program", "in the data folder"};
    // Each place looked in, as the sentence that explains a failure names it.
    static char looked[3][kPlaceMax];
    unsigned count = 0;
    describe_current_folder(looked[count++], sizeof looked[0]);
    uint16_t error = pc::dos_open(file.name, access, file.handle);
    for (unsigned i = 0; i < 2 && error == pc::kFileNotFound; ++i) {
        if (program_folders[i] == nullptr) continue;
        std::snprintf(looked[count++], sizeof looked[0], "%s (%s)", kWhere[i], program_folders[i]);
        const int length = std::snprintf(program_path, sizeof program_path, "%s/%s",
                                         program_folders[i], file.name);
        error = length >= 0 && static_cast<size_t>(length) < sizeof program_path
                    ? pc::dos_open(program_path, kAccessRead, file.handle)
                    : pc::kPathNotFound;
    }
    if (error == pc::kFileNotFound) {
        // Every place: "in A, B or C".
        std::snprintf(places, sizeof places, "%s", looked[0]);
        for (unsigned k = 1; k < count; ++k) {
            const size_t at = std::strlen(places);
            std::snprintf(places + at, sizeof places - at, "%s%s", k + 1 == count ? " or " : ", ",
                          looked[k]);
        }
    } else {
        std::snprintf(places, sizeof places, "%s", looked[count - 1]);
    }
    note_file(file.name, places, false);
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
    start_text(file, name, true);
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

void create_new_text(TextFile& file, const char* name) {
    start_text(file, name, false);
    // Only the folder counts: the file is to take none of the names in it.
    char folder[kPathMax];
    const char* slash = std::strrchr(name, '/');
    const int length = slash == nullptr ? 0 : static_cast<int>(slash - name + 1);
    std::snprintf(folder, sizeof folder, "%.*s", length, name);
    const uint16_t error =
        pc::dos_create_temp(folder, file.temp_name, sizeof file.temp_name, file.handle);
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
    error = file.replaces ? pc::dos_replace(file.temp_name, file.name) : place_new(file);
    if (error != 0) {
        pc::dos_delete(file.temp_name);
        run_error(error, kAtReplace);
    }
}
