/*
 * Replaces a file by way of a temporary one. write_whole_file checks what path names, settles the
 * mode, fills the temporary file through write_all and renames it last. Once that file exists, a
 * failed step skips the later ones but still closes and unlinks it.
 */
#include "platform/cli/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cli {

namespace {

// Writes everything, through interruptions; false with errno set.
bool write_all(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // write may take only part: after 4096 of 10000 bytes the loop goes on with 5904.
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool write_whole_file(const std::string& path, const void* bytes, size_t size, std::string& error) {
    mode_t mode;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            error = "not a regular file";
            return false;
        }
        mode = S_ISREG(st.st_mode) ? st.st_mode & 07777 : 0666;
    } else if (errno == ENOENT) {
        mode = 0666;
    } else {
        error = std::strerror(errno);
        return false;
    }
    // st is still zeroed when nothing was found, so a new file and a replaced link both come here.
    // fchmod ignores the umask, so it is applied by hand: 0666 under 022 gives 0644.
    if (!S_ISREG(st.st_mode)) {
        const mode_t mask = umask(0);
        umask(mask);
        mode &= ~mask;
    }
    // rename cannot cross file systems, hence the same folder.
    const size_t slash = path.rfind('/');
    std::string temporary =
        (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".zr-XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    bool done = fchmod(fd, mode) == 0 && write_all(fd, static_cast<const char*>(bytes), size) &&
                fsync(fd) == 0;
    // Saved before close can change errno; used only when done is false.
    int failure = errno;
    if (close(fd) != 0 && done) {
        done = false;
        failure = errno;
    }
    if (done && std::rename(temporary.c_str(), path.c_str()) != 0) {
        done = false;
        failure = errno;
    }
    if (!done) {
        unlink(temporary.c_str());
        error = std::strerror(failure);
    }
    return done;
}

}  // namespace cli
