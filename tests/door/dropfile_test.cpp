/*
 * Checks the drop file reader and the request file namer against tables of small cases. Good rows
 * go through parse_drop_file and are compared field by field, while bad rows must be refused with
 * a message that holds a given phrase. One more case goes through read_drop_file with a path that
 * does not exist. The last test rebuilds the time stamp itself and compares whole request names.
 */
#include "platform/door/dropfile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row: the name and text handed to the parser, then the fields it must fill in. The name
// counts as input, since in DORINFO files it carries the node.
struct Good {
    const char* name;
    const char* text;
    door::DropFormat format;
    bool on_socket;
    unsigned node;
    const char* handle;
    long seconds_left;
    bool ansi;
    uint32_t bps;
};

// Small drop files as boards write them, with CR LF or LF line ends.
const Good kGood[] = {
    {"DOOR32.SYS",
     "2\r\n7\r\n38400\r\nZarn BBS 1.0\r\n12\r\nJohn Doe\r\nVexmoor\r\n100\r\n57\r\n1\r\n3\r\n",
     door::DropFormat::door32, true, 3, "Vexmoor", 57 * 60, true, 38400},
    // Local, no alias, ASCII.
    {"door32.sys", "0\n0\n0\nBoard\n1\nJane Roe\n\n10\n5\n0\n1\n", door::DropFormat::door32, false,
     1, "Jane Roe", 300, false, 0},
    // The 52-line DOOR.SYS with an alias on line 36; its seconds are finer.
    {"DOOR.SYS",
     "COM0:\r\n38400\r\n8\r\n4\r\n38400\r\nY\r\nN\r\nY\r\nY\r\nJOHN DOE\r\nHOMETOWN\r\n555\r\n"
     "555\r\nPW\r\n100\r\n5\r\n01/01/95\r\n1830\r\n30\r\nGR\r\n24\r\nN\r\n1\r\n1\r\n01/01/99\r\n"
     "1\r\nZ\r\n0\r\n0\r\n0\r\n9999\r\n01/01/70\r\nC:\\BBS\r\nC:\\GEN\r\nSYSOP\r\nvexmoor\r\n"
     "00:00\r\nY\r\nN\r\nY\r\n7\r\n0\r\n01/01/95\r\n12:00\r\n12:00\r\n9999\r\n0\r\n0\r\n0\r\n"
     "\r\n0\r\n0\r\n",
     door::DropFormat::door_sys, false, 4, "vexmoor", 1830, true, 38400},
    // The older 31-line DOOR.SYS, plain text terminal: the full name.
    {"DOOR.SYS",
     "COM1:\n2400\n8\n2\n2400\nY\nN\nY\nY\nJOHN DOE\nX\n1\n2\nP\n10\n1\n01/01/95\n600\n10\nNG\n"
     "24\nN\n1\n1\n01/01/99\n1\nZ\n0\n0\n0\n9999\n",
     door::DropFormat::door_sys, false, 2, "JOHN DOE", 600, false, 2400},
    {"/boards/node7/DORINFO7.DEF",
     "ZARN BBS\r\nSYS\r\nOP\r\nCOM0\r\n38400 "
     "BAUD,N,8,1\r\n0\r\nVEXMOOR\r\n\r\nHOMETOWN\r\n1\r\n100\r\n"
     "42\r\n-1\r\n",
     door::DropFormat::dorinfo, false, 7, "VEXMOOR", 42 * 60, true, 38400},
    {"dorinfoc.def", "B\nS\nO\nCOM1\n2400 BAUD,N,8,1\n0\nJOHN\nDOE\nX\n0\n10\n3\n",
     door::DropFormat::dorinfo, false, 12, "JOHN DOE", 180, false, 2400},
};

TEST(DropFile, ThreeFormatsFromTheirContent) {
    for (const Good& g : kGood) {
        door::DropFile d{};
        std::string error;
        // ASSERT ends the test at the first refused row, because the fields of a failed parse
        // would only add noise. The EXPECT lines below let the other fields and rows still be
        // checked.
        ASSERT_TRUE(door::parse_drop_file(g.name, g.text, d, error)) << g.name << ": " << error;
        EXPECT_EQ(d.format, g.format) << g.name;
        EXPECT_EQ(d.on_socket, g.on_socket) << g.name;
        // The socket number is compared only where the row expects a socket. The one such row has
        // 7 on its second line.
        if (g.on_socket) {
            EXPECT_EQ(d.socket, 7) << g.name;
        }
        EXPECT_EQ(d.node, g.node) << g.name;
        EXPECT_EQ(d.handle, g.handle) << g.name;
        // Minutes become seconds, so 57 gives 3420. The long DOOR.SYS row has 1830 seconds beside
        // 30 minutes, and expecting 1830 rather than 1800 proves which line was used.
        EXPECT_EQ(d.seconds_left, g.seconds_left) << g.name;
        EXPECT_EQ(d.ansi, g.ansi) << g.name;
        EXPECT_EQ(d.bps, g.bps) << g.name;
    }
}

struct Bad {
    const char* name;
    const char* text;
    const char* reason;  // a part of the message
};

// Most rows spoil one thing in an otherwise full file, so the message can have only one cause. The
// "ELF" literal is split because the hex escape would otherwise take in the E.
const Bad kBad[] = {
    {"DOOR32.SYS", "", "not a drop file"},
    {"DOOR32.SYS",
     "\x7f"
     "ELF binary",
     "not a drop file"},
    {"DOOR32.SYS", "2\n7\n38400\n", "at least 11 lines; this one has 3"},
    {"DOOR32.SYS", "2\nsocket\n38400\nB\n1\nN\nH\n1\n5\n1\n1\n",
     "line 2 (comm handle) is \"socket\""},
    {"DOOR32.SYS", "2\n7\n38400\nB\n1\nN\nH\n1\nlots\n1\n1\n", "line 9 (minutes left)"},
    {"DOOR32.SYS", "2\n7\n38400\nB\n1\nN\nH\n1\n5\n9\n1\n", "line 10 (emulation)"},
    {"DOOR32.SYS", "2\n7\n38400\nB\n1\n\n\n1\n5\n1\n1\n", "names no caller"},
    {"DOOR.SYS", "COM0:\n38400\n8\n1\n", "at least 20 lines"},
    {"DOOR.SYS", "COM0:\n1\n8\nfour\n1\nY\nN\nY\nY\nN\nX\n1\n2\nP\n1\n1\nD\n60\n1\nGR\n",
     "line 4 (node)"},
    {"DORINFO1.DEF", "B\nS\nO\nCOM0\n0 BAUD\n0\nJ\nD\nX\n1\n1\n", "at least 12 lines"},
    {"requests.def", "B\nS\nO\nCOM0\n0 BAUD\n0\nJ\nD\nX\n1\n1\n5\n", "named DORINFOn.DEF"},
    {"DORINFO$.DEF", "B\nS\nO\nCOM0\n0 BAUD\n0\nJ\nD\nX\n1\n1\n5\n", "not a digit or a letter"},
};

TEST(DropFile, BadFormsSayWhatIsWrong) {
    for (const Bad& b : kBad) {
        door::DropFile d{};
        std::string error;
        EXPECT_FALSE(door::parse_drop_file(b.name, b.text, d, error)) << b.text;
        // Only a part of the message is matched, so its other words may change freely. The error
        // string is new for each row, so an earlier message cannot satisfy this check.
        EXPECT_NE(error.find(b.reason), std::string::npos) << "got: " << error;
    }
    door::DropFile d{};
    std::string error;
    EXPECT_FALSE(door::read_drop_file("/nonexistent/DOOR32.SYS", d, error));
    EXPECT_NE(error.find("cannot read /nonexistent/DOOR32.SYS"), std::string::npos) << error;
}

TEST(DropFile, RequestNamesNeverFollowTheHandle) {
    const std::time_t when = 0;  // the test's own time zone gives the stamp
    char stamp[32];
    std::tm local{};
    localtime_r(&when, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const struct {
        const char* handle;
        const char* expected;
    } cases[] = {
        {"Vexmoor", "-n3-vexmoor.req"},
        {"../../etc/passwd", "-n3-etc_passwd.req"},
        {"/root/.ssh", "-n3-root_ssh.req"},
        {"The Dark One!!", "-n3-the_dark_one.req"},
        {"...", "-n3-caller.req"},
        {"\x82t\x82", "-n3-t.req"},
        {"a-very-long-handle-of-many-letters", "-n3-a-very-long-handle-of-ma.req"},
    };
    // Letters come out in lower case, a run of other characters becomes one underscore, and none
    // is left at either end: "/root/.ssh" gives "root_ssh". A handle with nothing left becomes
    // "caller", and the long one is cut to 24 characters.
    for (const auto& c : cases) {
        EXPECT_EQ(door::request_name(when, 3, c.handle), std::string(stamp) + c.expected)
            << c.handle;
    }
}

}  // namespace
