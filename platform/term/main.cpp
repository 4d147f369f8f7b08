// The request generator in the user's terminal.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/main_sequence.h"
#include "platform/cli/options.h"
#include "platform/files.h"
#include "platform/pc/vga.h"
#include "platform/term/terminal.h"
#include "platform/term/terminfo.h"

namespace {

// The equals sign is part of the name because this value sits in the same argument. The other two
// options take theirs from the next argument.
constexpr char kPixelsOption[] = "--pixels=";
constexpr char kAspectOption[] = "--aspect";
constexpr char kCharsetOption[] = "--charset";

// The match is exact, case included. On failure the choice keeps its earlier value, and an empty
// value matches nothing.
bool parse_pixels(const char* value, term::PixelChoice& choice) {
    const struct {
        const char* name;
        term::PixelChoice choice;
    } kChoices[] = {{"auto", term::PixelChoice::automatic},
                    {"kitty", term::PixelChoice::kitty},
                    {"sixel", term::PixelChoice::sixel},
                    {"off", term::PixelChoice::off}};
    for (const auto& c : kChoices) {
        if (std::strcmp(value, c.name) == 0) {
            choice = c.choice;
            return true;
        }
    }
    return false;
}

// Writes the aspect only when the text is one of the two ratios.
bool parse_aspect(const char* value, term::PixelAspect& aspect) {
    if (std::strcmp(value, "4:3") == 0) {
        aspect = term::PixelAspect::four_by_three;
    } else if (std::strcmp(value, "1:1") == 0) {
        aspect = term::PixelAspect::square;
    } else {
        return false;
    }
    return true;
}

// The text restates what the code decides: the names in parse_pixels and parse_aspect, the
// defaults at the top of main and the exit statuses. A change to one needs a change here.
constexpr cli::Program kProgram{"zarnreq",
                                R"(usage: zarnreq [--pixels=auto|kitty|sixel|off] [--aspect 4:3|1:1]
               [--charset auto|utf8|cp437] [--help | --version]

The art request generator, in this terminal: a title screen, a form to fill
in, and the answers saved as zarn.req (code page 437) in the current folder.
The terminal needs at least 80 x 24 cells and must be able to move its
cursor. broadway.fnt is looked for in the current folder, beside the program
and in its installed data folder.

  --pixels=auto   show the screen as pixels, with the program's own typeface
                  and the adapter's 9-dot cells, where the terminal says it
                  shows kitty graphics or sixels and its window holds 720 x 540
                  pixels (the default); text cells otherwise
  --pixels=kitty  pixels in the kitty graphics protocol
  --pixels=sixel  pixels as sixels
  --pixels=off    text cells
  --aspect 4:3    pixels shown at 4:3 as a monitor showed them, the 400 lines
                  as 540 or a whole multiple (the default)
  --aspect 1:1    square pixels, the 400 lines as 400 or a whole multiple
  --charset auto  glyphs in the characters the terminal reads (the default):
                  code page 437 for a BBS client (its device attributes say
                  CTerm, or TERM names one such as syncterm) and in a locale
                  that is not UTF-8, UTF-8 otherwise
  --charset utf8  glyphs in UTF-8
  --charset cp437 glyphs as code page 437 bytes
  --help          this text
  --version       the program's version

Exit status: 0 after a complete run; 1 without a terminal that can show the
screen; 2 to 162 the DOS error of a failed file step, reported on standard
output and explained on standard error; 255 after Ctrl-C; 64 for a wrong
option. More in zarnreq(6).
)"};

}  // namespace

// Options are settled first, then the terminal's name is checked, and only then is the session
// started. Every early return therefore happens while the terminal is still in its normal state,
// and its message stays readable.
int main(int argc, char** argv) {
    // These stand when an option is absent. When one is repeated, the last value wins.
    term::PixelChoice pixels = term::PixelChoice::automatic;
    term::PixelAspect aspect = term::PixelAspect::four_by_three;
    term::CharsetChoice charset = term::CharsetChoice::automatic;
    // Arguments are taken from left to right and the first one that ends the run decides: a wrong
    // option before --help gives the error, one after it is never reached.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], kCharsetOption) == 0) {
            // The bounds test must come first, since the entry after the last argument is null.
            // The extra step of i skips the value, which would otherwise be read as an option.
            if (i + 1 < argc && term::parse_charset_choice(argv[i + 1], charset)) {
                ++i;
                continue;
            }
            // The same test on i tells the two failures apart: a value that is not known, or none
            // at all.
            return cli::usage_error(kProgram, i + 1 < argc
                                                  ? std::string("unknown --charset: ") + argv[i + 1]
                                                  : "no value for --charset");
        }
        if (std::strcmp(argv[i], kAspectOption) == 0) {
            if (i + 1 < argc && parse_aspect(argv[i + 1], aspect)) {
                ++i;
                continue;
            }
            return cli::usage_error(kProgram, i + 1 < argc
                                                  ? std::string("unknown --aspect: ") + argv[i + 1]
                                                  : "no value for --aspect");
        }
        // sizeof counts the closing zero, so one less gives the 9 characters of the prefix. For
        // "--pixels=sixel" the value then starts at "sixel". Plain "--pixels" does not match and
        // goes on to the checks below.
        if (std::strncmp(argv[i], kPixelsOption, sizeof kPixelsOption - 1) == 0) {
            if (parse_pixels(argv[i] + sizeof kPixelsOption - 1, pixels)) continue;
            return cli::usage_error(kProgram, std::string("unknown --pixels choice: ") + argv[i]);
        }
        // Reached only by arguments that none of the program's own options claimed.
        if (cli::answer_standard_option(kProgram, argv[i])) return 0;
        return cli::unknown_argument(kProgram, argv[i]);
    }
    const char* term_name = std::getenv("TERM");
    if (!terminal_can_position_cursor(term_name)) {
        // TERM may be unset, and a null pointer must not be given to %s, so an empty name is
        // printed instead.
        std::fprintf(stderr,
                     "zarnreq: this terminal (TERM=%s) cannot move its cursor, which the screen "
                     "needs; run it in a terminal window, over SSH or inside tmux\n",
                     term_name != nullptr ? term_name : "");
        return 1;
    }
    // The session opens the controlling terminal by itself, so redirected standard input or output
    // does not make this fail. After success the terminal is raw and on its alternate screen,
    // where text printed directly would land in the middle of a frame.
    if (!term::start_session(pixels, aspect, charset)) {
        std::fputs("zarnreq: no terminal to draw on; run it in a terminal window or over a login\n",
                   stderr);
        return 1;
    }
    // Set before the run starts, so that the folders are in place for its file lookups.
    set_program_folders(cli::executable_folder(), cli::data_folder());
    // The terminal's cells cannot be read back, so the run starts from a blank
    // page in light grey on black with the cursor at the top left.
    pc::set_mode3();
    run_program();
}
