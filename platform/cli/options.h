// The command-line conventions the programs share: --help prints the usage on
// standard output, --version the program's name and version, and a wrong
// option or argument prints what was wrong and the usage on standard error and
// ends with status 64, the usage status of sysexits (2 and the other low
// numbers are the DOS errors of a failed run).
#pragma once
#include <string>

namespace cli {

constexpr int kUsageStatus = 64;

struct Program {
    const char* name;
    const char* usage;  // the whole --help text, ending in a newline
};

// Answers --help and --version: true when `argument` was one of them, and the
// program is then to exit with 0.
bool answer_standard_option(const Program& program, const char* argument);

// Says what was wrong and shows the usage, both on standard error; returns the
// status to exit with.
int usage_error(const Program& program, const std::string& message);

// The same for a word on the command line that the program does not take:
// "unknown option --x" for one that starts with '-', "stray argument x" for
// any other.
int unknown_argument(const Program& program, const std::string& argument);

// The folder of the running executable, and the data folder of an installed
// program (share/zarnreq beside its bin/). Either is nullptr when unknown.
const char* executable_folder();
const char* data_folder();

}  // namespace cli
