// DOS file services of the emulated PC, in the process's current directory.
// Every call returns a DOS error number (0 on success); host errors become DOS
// numbers in one place, dos_error_from_host.
//
// Names are looked up without regard to case, as DOS does: "BROADWAY.FNT" is
// found for "broadway.fnt", and replacing "zarn.req" replaces an existing
// "ZARN.REQ" under its own name. A file without any write permission bit is
// read-only: opening it for writing gives 5 for every user, root included.
// Only regular files open; a FIFO, device or directory of the name gives 5.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pc {

// The DOS error numbers the services return.
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kTooManyOpenFiles = 4;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kFileExists = 80;
constexpr uint16_t kWriteProtected = 150;
constexpr uint16_t kDriveNotReady = 152;
constexpr uint16_t kGeneralFailure = 162;

enum class DosCall : uint8_t { open, create, read, write, close, rename };

// The longest path the services take, its final NUL included: the host's own
// limit. A longer name is refused with 3 and never cut short, as a cut name
// may name another file, or one in another folder.
constexpr size_t kPathMax = 4096;

constexpr uint8_t kAccessRead = 0, kAccessWrite = 1, kAccessReadWrite = 2;

uint16_t dos_open(const char* name, uint8_t access, uint16_t& handle);  // 3Dh
uint16_t dos_create(const char* name, uint16_t& handle);                // 3Ch
// Creates a file of a new, unpredictable name (as function 5Ah does) in the
// folder of `replacing`, which it is to replace: it takes the permissions of
// that file, and its owner and group where the process may give them; without
// one (or when `replacing` is only a folder, ending in '/'), 0666 less the
// umask. The name goes to `name` (`size` bytes).
uint16_t dos_create_temp(const char* replacing, char* name, size_t size,
                         uint16_t& handle);                                               // 5Ah
uint16_t dos_read(uint16_t handle, void* buffer, uint16_t count, uint16_t& done);         // 3Fh
uint16_t dos_write(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done);  // 40h
uint16_t dos_close(uint16_t handle);                                                      // 3Eh
uint16_t dos_delete(const char* name);                                                    // 41h
// Moves a file over another name in the same directory, replacing it.
uint16_t dos_replace(const char* from, const char* to);
// Moves a file to a name in the same directory that no file has (as function
// 56h does, which never replaces): 80 when a file holds the name, in any case
// of its letters. The name is taken atomically, so of many programs that move
// their files to one name at once, one succeeds and the others get 80.
uint16_t dos_rename(const char* from, const char* to);  // 56h
// The error a create of this name would meet (5 for a read-only file or a
// directory), without creating anything.
uint16_t dos_check_writable(const char* name);

uint16_t dos_error_from_host(int host_errno);

// Closes every file the program left open, as DOS does when a program ends.
void dos_close_all();

// Makes the nth call (counted from 1) of a kind fail with the given error: the
// headless front end uses it to stand in for a failing disk. A write fault with
// error 0 writes nothing and reports it as done, as DOS does on a full disk.
void dos_inject_fault(DosCall call, unsigned nth, uint16_t error);

}  // namespace pc
