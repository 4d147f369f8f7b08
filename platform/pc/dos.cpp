#include "platform/pc/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace pc {

namespace {

constexpr int kTempAttempts = 100;

// DOS gives a program 20 handles, of which the five standard devices hold 0-4.
constexpr uint16_t kHandles = 20;
constexpr uint16_t kFirstFileHandle = 5;
int host_fd[kHandles];
bool in_use[kHandles];

struct Fault {
    DosCall call;
    unsigned nth;
    uint16_t error;
    bool armed;
};
constexpr unsigned kFaultSlots = 8;
Fault faults[kFaultSlots];
unsigned call_count[6];

// Returns true, with the error or a zero-byte write, when an injected fault hits
// this call.
bool fault_hits(DosCall call, uint16_t& error) {
    const unsigned n = ++call_count[static_cast<unsigned>(call)];
    for (Fault& f : faults) {
        if (f.armed && f.call == call && f.nth == n) {
            f.armed = false;
            error = f.error;
            return true;
        }
    }
    return false;
}

// The host name DOS would find for `name`: an exact match, else the first entry
// of the name's folder that matches its last part without regard to case,
// else the name itself. False for a name too long for a path, which is never
// cut: a cut name could be another file's, even one in another folder.
// The folder is read into this buffer rather than through opendir, whose
// buffer comes from the heap: the run allocates nothing after start-up.
alignas(dirent64) char folder_entries[8192];
bool find_name(const char* name, char (&found)[kPathMax]) {
    const size_t length = std::strlen(name);
    if (length >= kPathMax) return false;
    std::memcpy(found, name, length + 1);
    struct stat st;
    if (lstat(name, &st) == 0) return true;
    const char* slash = std::strrchr(name, '/');
    const char* base = slash == nullptr ? name : slash + 1;
    const size_t folder_length = static_cast<size_t>(base - name);
    if (folder_length > 0) found[folder_length] = '\0';  // the folder, with its slash
    const int folder = open(folder_length > 0 ? found : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::memcpy(found, name, length + 1);
    if (folder < 0) return true;
    bool matched = false;
    ssize_t read_length;
    // glibc takes any buffer, musl (the browser build's C library) a dirent's.
    auto* entries = reinterpret_cast<dirent64*>(folder_entries);
    while (!matched && (read_length = getdents64(folder, entries, sizeof folder_entries)) > 0) {
        for (ssize_t at = 0; at < read_length;) {
            const auto* entry = reinterpret_cast<const dirent64*>(folder_entries + at);
            // A match has the length of the name's last part, so it fits.
            if (strcasecmp(entry->d_name, base) == 0) {
                std::memcpy(found + folder_length, entry->d_name, length - folder_length + 1);
                matched = true;
                break;
            }
            at += entry->d_reclen;
        }
    }
    close(folder);
    return true;
}

bool free_handle(uint16_t& handle) {
    for (uint16_t h = kFirstFileHandle; h < kHandles; ++h) {
        if (!in_use[h]) {
            handle = h;
            return true;
        }
    }
    return false;
}

bool valid(uint16_t handle) {
    return handle < kHandles && in_use[handle];
}

// Opens only regular files: DOS has no FIFOs or devices under a file's name,
// and a FIFO would hold the run in open() or read() where no signal ends it.
// The open itself does not wait, and reads and writes then block as for any
// file. New files get 0666 less the umask.
uint16_t open_host(const char* name, int flags, uint16_t& handle) {
    uint16_t h;
    if (!free_handle(h)) return kTooManyOpenFiles;
    const int fd = open(name, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return dos_error_from_host(errno);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return kAccessDenied;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    host_fd[h] = fd;
    in_use[h] = true;
    handle = h;
    return 0;
}

// A name in the folder of `beside` that no other run can guess: "zr", six
// hexadecimal digits, ".tmp". False when it does not fit in `size` bytes.
bool make_temporary_name(const char* beside, char* name, size_t size) {
    uint32_t value = 0;
    // getentropy, which every C library here has (the browser's takes it from
    // the page's crypto), waits only while a booting system has no entropy yet.
    if (getentropy(&value, sizeof value) != 0) {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        value = static_cast<uint32_t>(t.tv_nsec) ^ static_cast<uint32_t>(getpid()) * 2654435761u;
    }
    const char* slash = std::strrchr(beside, '/');
    const int folder = slash == nullptr ? 0 : static_cast<int>(slash - beside + 1);
    const int length =
        std::snprintf(name, size, "%.*szr%06x.tmp", folder, beside, value & 0xFFFFFF);
    return length >= 0 && static_cast<size_t>(length) < size;
}

}  // namespace

uint16_t dos_error_from_host(int host_errno) {
    switch (host_errno) {
        case 0:
            return 0;
        case ENOENT:
            return kFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return kPathNotFound;
        case EMFILE:
        case ENFILE:
            return kTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ETXTBSY:
            return kAccessDenied;
        case EEXIST:
            return kFileExists;
        case EBADF:
            return kInvalidHandle;
        case EROFS:
            return kWriteProtected;
        case ENXIO:
        case ENODEV:
        case ENOMEDIUM:
            return kDriveNotReady;
        default:
            return kGeneralFailure;
    }
}

uint16_t dos_check_writable(const char* name) {
    char host_name[kPathMax];
    if (!find_name(name, host_name)) return kPathNotFound;
    struct stat st;
    if (stat(host_name, &st) != 0) {
        return errno == ENOENT ? 0 : dos_error_from_host(errno);
    }
    if (S_ISDIR(st.st_mode) || (st.st_mode & 0222) == 0) return kAccessDenied;
    return 0;
}

uint16_t dos_open(const char* name, uint8_t access, uint16_t& handle) {
    uint16_t error;
    if (fault_hits(DosCall::open, error)) return error;
    char host_name[kPathMax];
    if (!find_name(name, host_name)) return kPathNotFound;
    struct stat st;
    if (stat(host_name, &st) == 0) {
        if (!S_ISREG(st.st_mode)) return kAccessDenied;
        if (access != kAccessRead && (st.st_mode & 0222) == 0) return kAccessDenied;
    }
    const int flags = access == kAccessRead ? O_RDONLY : access == kAccessWrite ? O_WRONLY : O_RDWR;
    return open_host(host_name, flags, handle);
}

uint16_t dos_create(const char* name, uint16_t& handle) {
    uint16_t error;
    if (fault_hits(DosCall::create, error)) return error;
    char host_name[kPathMax];
    if (!find_name(name, host_name)) return kPathNotFound;
    if ((error = dos_check_writable(host_name)) != 0) return error;
    return open_host(host_name, O_WRONLY | O_CREAT | O_TRUNC, handle);
}

uint16_t dos_create_temp(const char* replacing, char* name, size_t size, uint16_t& handle) {
    // A name that is taken (a run killed before it could clean up, or one
    // running now) only means another try.
    uint16_t error = kFileExists;
    for (int attempt = 0; attempt < kTempAttempts && error == kFileExists; ++attempt) {
        if (!make_temporary_name(replacing, name, size)) return kPathNotFound;
        if (!fault_hits(DosCall::create, error)) {
            error = open_host(name, O_WRONLY | O_CREAT | O_EXCL, handle);
        }
    }
    if (error != 0) return error;
    char host_name[kPathMax];
    struct stat st;
    if (find_name(replacing, host_name) && stat(host_name, &st) == 0 && S_ISREG(st.st_mode)) {
        // The owner and group only where the process may give them away;
        // the mode after, as a change of owner may clear some of its bits.
        const int fd = host_fd[handle];
        [[maybe_unused]] const int owned = fchown(fd, st.st_uid, st.st_gid);
        fchmod(fd, st.st_mode & 0777);
    }
    return 0;
}

uint16_t dos_read(uint16_t handle, void* buffer, uint16_t count, uint16_t& done) {
    uint16_t error;
    done = 0;
    if (fault_hits(DosCall::read, error)) return error;
    if (!valid(handle)) return kInvalidHandle;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = read(host_fd[handle], bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return dos_error_from_host(errno);
        if (n == 0) break;
        done = static_cast<uint16_t>(done + n);
    }
    return 0;
}

uint16_t dos_write(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done) {
    uint16_t error;
    done = 0;
    if (fault_hits(DosCall::write, error)) return error;
    if (!valid(handle)) return kInvalidHandle;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = write(host_fd[handle], bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // DOS reports a full disk as a successful write of fewer bytes.
        if (n < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)) break;
        if (n < 0) return dos_error_from_host(errno);
        done = static_cast<uint16_t>(done + n);
    }
    return 0;
}

uint16_t dos_close(uint16_t handle) {
    uint16_t error;
    if (!valid(handle)) return kInvalidHandle;
    in_use[handle] = false;
    const int fd = host_fd[handle];
    if (fault_hits(DosCall::close, error)) {
        close(fd);
        return error;
    }
    // Data reaches the disk before the close reports success, so that a failing
    // disk shows here and not after the file has replaced an older one.
    if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        const int e = errno;
        close(fd);
        return e == ENOSPC || e == EDQUOT ? 101 : dos_error_from_host(e);
    }
    if (close(fd) != 0) return dos_error_from_host(errno);
    return 0;
}

uint16_t dos_delete(const char* name) {
    return unlink(name) == 0 ? 0 : dos_error_from_host(errno);
}

uint16_t dos_replace(const char* from, const char* to) {
    uint16_t error;
    if (fault_hits(DosCall::rename, error)) return error;
    char host_name[kPathMax];
    if (!find_name(to, host_name)) return kPathNotFound;
    return std::rename(from, host_name) == 0 ? 0 : dos_error_from_host(errno);
}

uint16_t dos_rename(const char* from, const char* to) {
    uint16_t error;
    if (fault_hits(DosCall::rename, error)) return error;
    char host_name[kPathMax];
    if (!find_name(to, host_name)) return kPathNotFound;
    struct stat st;
    if (lstat(host_name, &st) == 0) return kFileExists;  // under this name or another case of it
    // A hard link comes into being only under a free name, so two programs
    // never take the same one.
    if (link(from, to) == 0) return dos_delete(from);
    if (errno != EPERM && errno != EOPNOTSUPP) return dos_error_from_host(errno);
    // A file system without hard links (FAT): an exclusive create claims the
    // name, and the file then takes the place of that empty claim.
    const int claim = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (claim < 0) return dos_error_from_host(errno);
    close(claim);
    if (std::rename(from, to) == 0) return 0;
    const int e = errno;
    unlink(to);
    return dos_error_from_host(e);
}

void dos_close_all() {
    for (uint16_t h = kFirstFileHandle; h < kHandles; ++h) {
        if (in_use[h]) close(host_fd[h]);
        in_use[h] = false;
    }
}

void dos_inject_fault(DosCall call, unsigned nth, uint16_t error) {
    for (Fault& f : faults) {
        if (!f.armed) {
            f = {call, nth, error, true};
            return;
        }
    }
}

}  // namespace pc
