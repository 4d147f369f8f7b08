// The program's file steps over the DOS file services. Every step runs its own
// failure test: a failed step ends the run at once with the DOS error number
// (see failure.h), so callers never see a failure.
#pragma once
#include <cstdint>

#include "platform/pc/dos.h"

// DOS access codes for opening an existing file.
using pc::kAccessRead, pc::kAccessWrite, pc::kAccessReadWrite;

// A file of fixed-size records, opened on an existing file.
struct RecordFile {
    const char* name;
    uint16_t handle;
};

// Where the program's own data files lie besides the current folder: beside
// the executable, and the installed data folder. A front end sets them at
// start (either may be nullptr); without them only the current folder counts.
// The strings must live for the whole run.
void set_program_folders(const char* beside_executable, const char* data_folder);

void assign_file(RecordFile& file, const char* name);
// Opens a data file of the program: in the current folder with the given
// access code, as DOS did, so that a read-only file there is refused; when it
// is not there, the program's own copy beside the executable or in the data
// folder, for reading only (an installed file belongs to root). A file found
// nowhere is failure 2.
void reset_program_file(RecordFile& file, uint8_t access);
// Reads one record of `bytes` bytes; fewer bytes read is failure 100.
void read_record(RecordFile& file, void* record, uint16_t bytes);
void close_file(RecordFile& file);

using pc::kPathMax;

// A text file written through a 128-byte buffer. It is written under a
// temporary name in the same directory and put in place of `name` only when
// closed successfully, so a failed run leaves an older file as it was and
// never a partial one. Where the directory takes no new file but `name` is
// writable, the file is rewritten in place instead (temp_name is empty): the
// only way left, and a failure then can lose the older file.
struct TextFile {
    const char* name;
    bool replaces;             // false: it takes a free name beside `name` instead
    char temp_name[kPathMax];  // beside `name`, so the rename stays in its folder
    uint16_t handle;
    uint8_t buffer[128];
    uint8_t used;
    uint8_t line;  // line being written, from 1
};

// Creates the file (an existing one is replaced on close).
void rewrite_text(TextFile& file, const char* name);
// The most numbered names create_new_text tries, and the room they take.
constexpr unsigned kMostNumberedNames = 999;
constexpr unsigned kNumberedNameRoom = 4;  // "-999"
// Creates a file that replaces none: on close it takes `name`, or where a file
// holds that name the first free one of NAME-2.EXT, NAME-3.EXT ... Of many
// runs that close such a file at once, each takes a name of its own; when the
// names run out, the close fails with 80 (file exists).
void create_new_text(TextFile& file, const char* name);
// Writes the pieces of one line and its 13, 10.
void write_text_line(TextFile& file, const char* first, unsigned first_length, const char* second,
                     unsigned second_length);
void close_text(TextFile& file);
