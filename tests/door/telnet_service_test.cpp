// zarnreq-door as a telnet service: systemd's socket activation starts a door
// for each caller of a TCP port, without a drop file; the caller negotiates as
// SyncTERM does and types a whole request. ZARNREQ_DOOR names another door
// to run (CI runs the installed one so).
#include "tests/door/telnet_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

using std::chrono::seconds;

std::string door() {
    const char* chosen = std::getenv("ZARNREQ_DOOR");
    return chosen != nullptr ? chosen : ZARNREQ_DOOR_BINARY;
}

std::vector<std::string> requests(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    return names;
}

// Telnet on a TCP socket on its own and when asked; the node from a number
// and from the instance name systemd gives a connection.
TEST(TelnetService, WholeRequestFromACallerWithoutDropFile) {
    const struct {
        std::vector<std::string> options;
        const char* name_part;
    } cases[] = {
        {{"--node", "7-127.0.0.1:2323-127.0.0.1:50000"}, "-n7-caller.req"},
        {{"--telnet", "--node", "12"}, "-n12-caller.req"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name_part);
        test_support::TempFolder folder("service");
        std::vector<std::string> options = {"--requests", folder.directory.string()};
        options.insert(options.end(), c.options.begin(), c.options.end());
        TelnetService service(door(), options);
        TelnetCaller caller(service.port());
        ASSERT_TRUE(caller.wait_shows("r e q u e s t", seconds(30))) << caller.stream.size();
        caller.type(typed_request("vexmoor"));
        ASSERT_TRUE(caller.wait_shows("zarn.req", seconds(30)));
        caller.type("k");
        ASSERT_TRUE(caller.wait_shows("coded by:", seconds(30)));
        caller.type("k");
        ASSERT_TRUE(caller.wait_closed(seconds(30)));

        // The door's offers answer SyncTERM's, with nothing to refuse: it
        // echoes, and both sides suppress go-ahead and send binary.
        EXPECT_EQ(caller.telnet.commands,
                  std::string("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x03\xff\xfd\x00", 15));
        EXPECT_EQ(caller.screen.violations(), "");
        const std::vector<std::string> names = requests(folder.directory);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_NE(names[0].find(c.name_part), std::string::npos) << names[0];
        EXPECT_EQ(folder.read_file(names[0]), typed_request_file("vexmoor"));
    }
}

// --minutes gives a caller without a drop file a time limit: the caller is
// told, and nothing is saved.
TEST(TelnetService, TimeLimitFromMinutes) {
    test_support::TempFolder folder("service");
    TelnetService service(door(), {"--requests", folder.directory.string(), "--minutes", "0.05"});
    TelnetCaller caller(service.port());
    ASSERT_TRUE(caller.wait_shows("r e q u e s t", seconds(30)));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(caller.wait_shows("time on the board is up", seconds(30)));
    EXPECT_TRUE(caller.wait_closed(seconds(10)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(5));
    EXPECT_TRUE(requests(folder.directory).empty());
}

}  // namespace
