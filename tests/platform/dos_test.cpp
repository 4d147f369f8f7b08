/*
 * Checks the DOS file calls against real files in a temporary folder, and the table that turns
 * host errors into DOS error numbers. The fixture points the script's directory at the folder; a
 * test makes its files there, then runs its calls through in_directory, which brings their results
 * back as text on the simulated standard output. The numbers in the expected strings are DOS error
 * codes, with 0 for success, except where a byte count is reported.
 */
#include "platform/pc/dos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host.h"
#include "platform/sim/sim.h"
#include "tests/support/temp_folder.h"

namespace {

class Dos : public ::testing::Test {
  protected:
    void SetUp() override { script.directory = folder.directory; }
    // The temporary stream is closed at the end of its statement, so the bytes are on file before
    // chmod runs. Setting the mode afterwards lets a read-only file be filled first, and makes the
    // mode independent of the umask.
    void make_file(const std::string& name, const std::string& bytes, mode_t mode = 0644) {
        const std::string path = script.directory + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        chmod(path.c_str(), mode);
    }
    // Runs the calls in the directory and returns what they reported.
    std::string in_directory(const std::function<std::string()>& calls) {
        // The string is written from inside the run, since stdout_bytes is what comes back. A run
        // that ended early would give an empty string and fail the comparison.
        return sim::run(script,
                        [&] {
                            const std::string s = calls();
                            host::write_stdout(s.data(), s.size());
                        })
            .stdout_bytes;
    }
    test_support::TempFolder folder{"dos"};
    sim::Script script;
};

// In the name's own folder; a name too long for a path is refused, never cut.
TEST_F(Dos, OpenFindsNamesWithoutRegardToCase) {
    make_file("BROADWAY.FNT", "x");
    std::filesystem::create_directory(script.directory + "/sub");
    make_file("sub/Zarn.Req", "x");
    EXPECT_EQ(in_directory([] {
                  uint16_t h = 0;
                  const std::string too_long = std::string(pc::kPathMax, 'a');
                  return std::to_string(pc::dos_open("broadway.fnt", pc::kAccessReadWrite, h)) +
                         " " + std::to_string(pc::dos_open("missing.fnt", pc::kAccessRead, h)) +
                         " " + std::to_string(pc::dos_open("sub/zarn.req", pc::kAccessRead, h)) +
                         " " + std::to_string(pc::dos_open(too_long.c_str(), pc::kAccessRead, h));
              }),
              "0 2 0 3");
}

TEST_F(Dos, ReadOnlyFilesAndDirectoriesRefuseWriting) {
    // Root ignores permission bits on the host; DOS's read-only attribute does not.
    make_file("ro.fnt", "x", 0444);
    std::filesystem::create_directory(script.directory + "/zarn.req");
    EXPECT_EQ(in_directory([] {
                  uint16_t h = 0;
                  std::string s;
                  // Each call has its own statement, which fixes their order. The file opens for
                  // reading only; replacing it, or creating over or checking the directory, must
                  // give 5 like the refused read-write open.
                  s += std::to_string(pc::dos_open("ro.fnt", pc::kAccessReadWrite, h)) + " ";
                  s += std::to_string(pc::dos_open("ro.fnt", pc::kAccessRead, h)) + " ";
                  s += std::to_string(pc::dos_create("ro.fnt", h)) + " ";
                  s += std::to_string(pc::dos_create("zarn.req", h)) + " ";
                  s += std::to_string(pc::dos_check_writable("ZARN.REQ"));
                  return s;
              }),
              "5 0 5 5 5");
}

// DOS gives a program 20 handles by default and 5 are taken by the standard devices, which leaves
// 15. The opens are deliberately not closed, and the sixteenth must give 4; "early" would mean
// that the limit came too soon.
TEST_F(Dos, HandlesRunOutAtFifteenOpenFiles) {
    make_file("f", "x");
    EXPECT_EQ(in_directory([] {
                  uint16_t h = 0;
                  for (int i = 0; i < 15; ++i) {
                      if (pc::dos_open("f", pc::kAccessRead, h) != 0) return std::string("early");
                  }
                  return std::to_string(pc::dos_open("f", pc::kAccessRead, h));
              }),
              "4");
}

TEST_F(Dos, ReadStopsShortAtTheEndOfTheFile) {
    make_file("f", std::string(10, 'a'));
    EXPECT_EQ(in_directory([] {
                  uint16_t h = 0, done = 0;
                  char buffer[64];
                  pc::dos_open("f", pc::kAccessRead, h);
                  // The results are stored before the string is built because the operands of +
                  // have no fixed order: done must be read after the read, and the closes must
                  // follow one another. Asking for 64 bytes of a 10-byte file is no error, just a
                  // count of 10, while closing the handle again gives 6.
                  const uint16_t read_error = pc::dos_read(h, buffer, sizeof buffer, done);
                  const uint16_t first_close = pc::dos_close(h);
                  const uint16_t second_close = pc::dos_close(h);
                  return std::to_string(read_error) + " " + std::to_string(done) + " " +
                         std::to_string(first_close) + " " + std::to_string(second_close);
              }),
              "0 10 0 6");
}

// Several host errors share one DOS number: both kinds of handle shortage give 4, and the three
// refusals EACCES, EISDIR and EPERM give 5. The errno names are used because their values differ
// between hosts.
TEST(DosErrors, HostErrorsMapToDosNumbers) {
    const std::pair<int, uint16_t> cases[] = {
        {ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4},  {ENFILE, 4},  {EACCES, 5},  {EISDIR, 5},
        {EPERM, 5},  {EBADF, 6},   {EEXIST, 80}, {EROFS, 150}, {ENXIO, 152}, {EIO, 162},
    };
    for (const auto& [host_errno, dos] : cases) {
        EXPECT_EQ(pc::dos_error_from_host(host_errno), dos) << host_errno;
    }
}

}  // namespace
