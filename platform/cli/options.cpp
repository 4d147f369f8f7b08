#include "platform/cli/options.h"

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

}  // namespace cli
