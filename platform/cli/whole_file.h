// Output files of the tools (frames, art files, compiled pictures) written
// whole or not at all.
#pragma once
#include <cstddef>
#include <string>

namespace cli {

// Writes `size` bytes as the file `path`: into a new temporary file beside it,
// flushed to the disk and then renamed over `path`, so that a failure (a full
// disk, the file size limit) leaves an older file as it was and no partial
// or temporary one. Nothing is opened under `path` itself: a symbolic link of
// that name is replaced, never followed, and a FIFO, device or folder of that
// name is refused. The file keeps the permissions of the one it replaces; a
// new one gets 0666 less the umask. False with the reason in `error` (without
// the file's name).
//
// A program that writes this way ignores SIGXFSZ, so that the file size limit
// is a failed write here rather than the end of the process.
bool write_whole_file(const std::string& path, const void* bytes, size_t size, std::string& error);

}  // namespace cli
