/*
 * Answers the standard options, reports usage errors and finds the program's folders through
 * /proc/self/exe. unknown_argument only words a message and leaves the output and status to
 * usage_error. data_folder builds on what executable_folder returns. Both return static buffers,
 * which the caller must not free.
 */
#include "platform/cli/options.h"

#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace cli {

bool answer_standard_option(const Program& program, const char* argument) {
    if (std::strcmp(argument, "--help") == 0) {
        std::fputs(program.usage, stdout);
        return true;
    }
    if (std::strcmp(argument, "--version") == 0) {
        std::printf("%s %s\n", program.name, ZARNREQ_VERSION);
        return true;
    }
    return false;
}

int usage_error(const Program& program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n\n", program.name, message.c_str());
    std::fputs(program.usage, stderr);
    return kUsageStatus;
}

int unknown_argument(const Program& program, const std::string& argument) {
    return usage_error(
        program, (argument.starts_with('-') ? "unknown option " : "stray argument ") + argument);
}

const char* executable_folder() {
    static char folder[PATH_MAX];
    static bool looked;
    if (!looked) {
        looked = true;
        // A path that fills the buffer may have been cut: no folder then.
        const ssize_t n = readlink("/proc/self/exe", folder, sizeof folder);
        // readlink writes no terminator, so it goes after the n bytes; a failure or a full buffer
        // puts it at 0, and the empty string then stands for unknown.
        folder[n > 0 && n < static_cast<ssize_t>(sizeof folder) ? n : 0] = '\0';
        // /opt/bin/x becomes /opt/bin, but /x becomes / rather than the empty string.
        if (char* slash = std::strrchr(folder, '/')) *(slash == folder ? slash + 1 : slash) = '\0';
    }
    return folder[0] != '\0' ? folder : nullptr;
}

const char* data_folder() {
    static char folder[PATH_MAX];
    const char* from = executable_folder();
    if (from == nullptr) return nullptr;
    // The relative way from bin/ to the data folder, as installed: its "../"
    // steps are taken on the executable's folder, so the path reads plainly.
    std::snprintf(folder, sizeof folder, "%s", from);
    const char* rest = ZARNREQ_DATA_FROM_BIN;
    // From /opt/bin, a rest of ../share/x leaves /opt and share/x.
    while (std::strncmp(rest, "../", 3) == 0) {
        char* slash = std::strrchr(folder, '/');
        if (slash == nullptr || slash == folder) return nullptr;
        *slash = '\0';
        rest += 3;
    }
    const size_t length = std::strlen(folder);
    const int added = std::snprintf(folder + length, sizeof folder - length, "/%s", rest);
    // snprintf returns the length it needed, so a cut path gives nullptr.
    return added >= 0 && static_cast<size_t>(added) < sizeof folder - length ? folder : nullptr;
}

}  // namespace cli
