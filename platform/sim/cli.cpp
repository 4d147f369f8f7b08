// zarnreq-headless: runs the program on the virtual clock with keys from a
// script, prints how the run ended and writes PNG frames of it, or the screen
// at a frame as an art file. A test tool; it makes the README's screenshots.
#include <strings.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/art/adapter.h"
#include "platform/art/art.h"
#include "platform/cli/options.h"
#include "platform/cli/whole_file.h"
#include "platform/files.h"
#include "platform/pc/keys.h"
#include "platform/render/png.h"
#include "platform/render/render.h"
#include "platform/sim/key_script.h"
#include "platform/sim/sim.h"
#include "screen/fades.h"

namespace {

// The raw string lets the key script's backslashes stand as typed. Its figures (720x400, 540 rows,
// 600000 ms, the 32nd step) are plain text, while the code takes them from render.h, sim.h and
// fades.h, so a change to those constants needs one here too.
constexpr const char* kUsage = R"(usage: zarnreq-headless [options]

Runs the program on the virtual clock, typing keys from a script, then prints
the exit status, the frames presented and the failure report, and writes the
frames asked for as PNG files (720x400, one pixel per dot of the VGA).

  --dir DIR          the run's current directory (default: the current one);
                     the program writes zarn.req there and looks for
                     broadway.fnt there first, then as zarnreq does beside
                     this runner and in its installed data folder
  --keys SCRIPT      the keys to type (below); without it no key is pressed
  --aspect 4:3       writes the PNG frames at 4:3, 720x540, as the window and a
                     monitor show the screen (some lines twice); without it
                     they are 720x400, one pixel per dot
  --png WHEN:FILE    writes one frame as FILE, a name ending in .png; may be
                     given more than once. WHEN is
                       N       frame N (one frame per vertical retrace, from 1)
                       last    the screen as the run left it: its state at the
                               end, shown as the frame after the last presented
                       fadeN   the middle (32nd step) of the Nth fade, from 1
  --art WHEN:FILE    writes the screen at frame WHEN (as for --png) as art
                     for the scene's viewers and editors, in the format that
                     FILE's extension names, with a SAUCE record:
                       .xb     XBin: the 25 rows, the 16 colours the text shows
                               at that frame and the typeface loaded then
                       .bin    BinaryText: the 25 rows of characters and
                               attributes, shown in the viewer's VGA font
                       .ans    ANSI: the same as characters and colour
                               settings; the five characters that ANSI takes
                               as controls (9, 10, 13, 26, 27) are written as
                               look-alikes, and a note says where
                     May be given more than once.
  --time-limit MS    ends the run after MS milliseconds of virtual time
                     (default 600000); the title waits for a key forever
  --help             this text
  --version          the program's version

The key script: each printable character types its key when the program next
looks for a key; the script is UTF-8, and a character beyond ASCII types its
code in code page 437 (ë is 137), or is refused when code page 437 has none.
"|" types nothing and only separates parts. Escapes:
\n Enter, \t Tab, \b Backspace, and \\ \| \{ for the mark itself. Keys in braces:
  {enter} {esc} {tab} {bs} {up} {down} {left} {right} {home} {end} {pgup}
  {pgdn} {ins} {del} {f1} ... {f12}
  {break}     Ctrl-Break
  {wait:MS}   the next key arrives at a moment of virtual time instead, MS
              milliseconds after the previous {wait} (after power-on for the
              first), or once the keys before it are taken if that is later

The tool exits with 0, with 1 when a frame cannot be written, and with 64 for
a wrong option or script. Each file is written whole or not at all, under a
temporary name beside it: a symbolic link of its name is replaced, not
followed, and a FIFO or device of its name is refused.

The stored pictures themselves, all 100 rows, are converted between their text
source and these formats by picc (tools/picc): the build writes each of them
as .xb and .ans into build/art, and "picc --help" tells how to convert one.

Example: the title after 3 seconds, then the form with two answers typed:
  zarnreq-headless --keys '{wait:3000}x|alice\n|dark side\n' \
      --png 200:title.png --png last:form.png
The title in the middle of its fade in, for an art viewer:
  zarnreq-headless --art fade2:title.xb
)";

// One WHEN:FILE pair, used for --art as well as --png. `when` stays text until the run is over,
// because which frame "last" or "fade2" means depends on what the run did.
struct PngRequest {
    std::string when;
    std::string file;
};

// Writes the screen of `frame` as the art file `path`; false with the reason.
bool write_art(const sim::Frame& frame, art::Format format, const std::string& path,
               std::string& error) {
    // The title carries the resolved number: a request for "last" after 300 presented frames is
    // labelled "zarnreq frame 301".
    const art::Labels labels{"zarnreq frame " + std::to_string(frame.number), art::kArtist,
                             art::kGroup, art::sauce_date_today()};
    std::vector<std::string> notes;
    std::vector<uint8_t> bytes;
    // A picture the format cannot hold becomes an ordinary error string here, so main can report
    // it and go on with the remaining requests.
    try {
        bytes = art::write(format, art::picture_of(frame.vga), labels, notes);
    } catch (const art::FormatError& fault) {
        error = fault.message;
        return false;
    }
    // The notes are printed before the file is written, so they appear even when the write then
    // fails.
    for (const std::string& note : notes) std::printf("note: %s: %s\n", path.c_str(), note.c_str());
    return cli::write_whole_file(path, bytes.data(), bytes.size(), error);
}

// Writes a frame as the PNG file `path`, 720x400 or at 4:3; false with the reason.
bool write_frame_png(const sim::Frame& frame, bool at_4_by_3, const std::string& path,
                     std::string& error) {
    // Static because the two buffers are large for a stack: 720 x 400 and 720 x 540 pixels of 4
    // bytes, about 2.7 MB together. They are shared between calls, so two calls must not overlap.
    static uint32_t pixels[render::kWidth * render::kHeight];
    static uint32_t pixels_4_by_3[render::kWidth * render::kHeightAt4By3];
    // The whole frame is redrawn, so nothing of an earlier request stays in the static buffer. The
    // frame number is passed along because the blink depends on it as well as on the VGA state.
    render::render_frame(frame.vga, frame.number, pixels);
    // 540 rows show 400 lines, so 140 of the lines appear twice. The unscaled pixels stay in their
    // own buffer.
    if (at_4_by_3) render::scale_to_4_by_3(pixels, pixels_4_by_3);
    std::vector<uint8_t> png;
    // The && keeps a failed encoding from touching the file, and `error` then holds the encoder's
    // reason.
    return render::encode_png(at_4_by_3 ? pixels_4_by_3 : pixels, render::kWidth,
                              at_4_by_3 ? render::kHeightAt4By3 : render::kHeight, png, error) &&
           cli::write_whole_file(path, png.data(), png.size(), error);
}

// The negative codes are the runner's own verdicts on how the run ended; other values are the
// program's exit status, printed as a number.
std::string describe_status(int status) {
    switch (status) {
        case sim::kStalled:
            return "stalled (the program waited for a key with none left)";
        case sim::kOutOfTime:
            return "out of time (the time limit was reached)";
        case sim::kCrashed:
            return "crashed (the run's process died)";
        default:
            return std::to_string(status);
    }
}

// The frame a request names, or null with the reason in `error`. Keys taken
// at key waits cost no virtual time, so what they typed last may not have been
// presented yet: "last" is the state at the end of the run.
const sim::Frame* find_frame(const sim::Result& run, const std::string& when, sim::Frame& end,
                             std::string& error) {
    // Frames count from 1, so 0 serves below as the mark for "no such frame".
    uint64_t number = 0;
    uint64_t fade = 0;
    if (when == "last") {
        // This frame is put together in the caller's `end`, so the returned pointer is good as
        // long as `end` is. It does not come from the kept frames and so works even when the run
        // presented none or more than were kept.
        end.number = run.frames + 1;
        end.time_ns = run.end_ns;
        end.vga = run.final_state;
        return &end;
    }
    // "fade", "fade0" and "fadex" all fail this test and fall through to the last branch, where
    // the letters make parse_decimal refuse them as "not a frame".
    if (when.rfind("fade", 0) == 0 && sim::parse_decimal(when.substr(4), fade) && fade > 0) {
        // The 32nd step of fade N is its middle, and it shows in the frame
        // after the one presented before it.
        const uint64_t wanted = (fade - 1) * kFadeSteps + kFadeSteps / 2;
        // Counts the starts of palette writes over the whole run. This relies on a fade making
        // kFadeSteps of them and on nothing else making any: for fade 2, one whole fade is passed
        // over and then half of the next.
        uint64_t seen = 0;
        for (const sim::Event& e : run.events) {
            if (starts_palette_write(e) && ++seen == wanted) {
                // e.frame is the count presented before the write: with 40 already shown, the new
                // colours are first seen in frame 41.
                number = e.frame + 1;
                break;
            }
        }
        // A match sets at least 1, so 0 here means that the recorded events ran out before the
        // wanted step.
        if (number == 0) {
            error = "the run has fewer than " + when.substr(4) + " fades";
            return nullptr;
        }
    } else if (!sim::parse_decimal(when, number) || number == 0) {
        error = "not a frame: " + when;
        return nullptr;
    }
    // The pointer returned goes into run.frames_kept, so `run` must outlive its use. A number can
    // be well formed and still miss: it may lie beyond the last frame presented or beyond the kept
    // ones.
    for (const sim::Frame& f : run.frames_kept) {
        if (f.number == number) return &f;
    }
    // Giving both counts tells the two cases apart: after 5000 frames with 4096 kept, frame 4500
    // was presented but not kept, while frame 6000 never existed.
    error = "frame " + std::to_string(number) + " was not kept (the run presented " +
            std::to_string(run.frames) + " frames, of which the first " +
            std::to_string(run.frames_kept.size()) + " are kept)";
    return nullptr;
}

constexpr cli::Program kProgram{"zarnreq-headless", kUsage};

// A file name ending in .png, in any case.
bool names_png(const std::string& file) {
    // The size test asks for at least one character before the extension, so ".png" alone is
    // refused, and it keeps the pointer arithmetic inside the string for short names.
    return file.size() > 4 && strcasecmp(file.c_str() + file.size() - 4, ".png") == 0;
}

int usage_error(const std::string& message) {
    return cli::usage_error(kProgram, message);
}

}  // namespace

// Works in three stages: all options are read, the program runs once, then the requested files are
// written from that one result. A wrong option returns before the run starts. A later --dir or
// --time-limit replaces an earlier one, while a repeated --keys adds its keys after those already
// there.
int main(int argc, char** argv) {
    sim::Script script;
    std::vector<PngRequest> pngs;
    bool at_4_by_3 = false;
    std::vector<PngRequest> arts;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Tested before the options that take a value, so these need none. They are answered when
        // reached: a wrong option further left is reported first.
        if (cli::answer_standard_option(kProgram, argv[i])) return 0;
        const bool known = option == "--dir" || option == "--keys" || option == "--aspect" ||
                           option == "--png" || option == "--art" || option == "--time-limit";
        // Comes before the check for a value, so an unknown last argument is called unknown
        // instead of lacking a value.
        if (!known) return cli::unknown_argument(kProgram, option);
        if (i + 1 == argc) return usage_error(option + " needs a value");
        const std::string value = argv[++i];
        // Splits at the first colon, so the file name may contain more: "200:a:b.png" is frame 200
        // into "a:b.png". A value without a colon gives an empty file name, which names_png
        // refuses.
        const size_t colon = value.find(':');
        const std::string file = colon == std::string::npos ? "" : value.substr(colon + 1);
        std::string error;
        uint64_t ms = 0;
        if (option == "--dir") {
            script.directory = value;
        } else if (option == "--keys") {
            if (!sim::parse_key_script(value, script.keys, error)) return usage_error(error);
        } else if (option == "--aspect") {
            if (value != "4:3") return usage_error("--aspect takes 4:3");
            at_4_by_3 = true;
        } else if (option == "--png") {
            if (!names_png(file)) return usage_error("--png takes WHEN:FILE, FILE ending in .png");
            pngs.push_back({value.substr(0, colon), file});
        } else if (option == "--art") {
            // The art loop at the end dereferences format_of for the same name without testing it
            // again, and relies on this check.
            if (!art::format_of(file)) {
                return usage_error("--art takes WHEN:FILE, FILE ending in .xb, .bin or .ans");
            }
            arts.push_back({value.substr(0, colon), file});
        } else if (!sim::parse_decimal(value, ms)) {
            return usage_error("--time-limit takes milliseconds, not " + value);
        } else {
            // The one known option left here is --time-limit. Milliseconds become the clock's
            // nanoseconds: 3000 is stored as 3,000,000,000.
            script.time_limit_ns = ms * sim::kMs;
        }
    }
    // A kept frame is a full copy of the adapter's state, so frames are recorded just when a file
    // is asked for.
    script.keep_frames = !pngs.empty() || !arts.empty();

    // Has to come before sim::run, which forks: the child starts from a copy of this process's
    // state as it is at that moment.
    set_program_folders(cli::executable_folder(), cli::data_folder());
    // The file size limit makes a write fail, as in every program here.
    std::signal(SIGXFSZ, SIG_IGN);
    const sim::Result run = sim::run(script);
    std::printf("exit status: %s\n", describe_status(run.exit_status).c_str());
    std::printf("frames: %llu\n", static_cast<unsigned long long>(run.frames));
    std::printf("virtual time: %.3f ms\n", static_cast<double>(run.end_ns) / sim::kMs);
    if (!run.stdout_bytes.empty()) {
        std::printf("report:\n");
        // Written by length, not as a C string or a format, since the program's output may hold
        // any bytes, zeros and percent signs included.
        std::fwrite(run.stdout_bytes.data(), 1, run.stdout_bytes.size(), stdout);
    }
    if (!run.stderr_bytes.empty()) {
        std::printf("standard error:\n");
        // The program's standard error goes to standard output with the rest of the summary, which
        // keeps it apart from the failure messages of the loops below.
        std::fwrite(run.stderr_bytes.data(), 1, run.stderr_bytes.size(), stdout);
    }

    // The tool's own exit status. It tells whether the files were written, not how the run ended:
    // a stalled or crashed run with no failed request still gives 0.
    int status = 0;
    // Room for the "last" frame, shared by both loops. It is static because it holds a whole
    // pc::Vga.
    static sim::Frame end;
    // A request that fails sets the status to 1 and the loop goes on, so one bad frame number does
    // not cost the other files.
    for (const PngRequest& request : pngs) {
        std::string error;
        const sim::Frame* frame = find_frame(run, request.when, end, error);
        // Success prints the resolved number, so "fade2" also tells which frame it was, and skips
        // the failure message through `continue`.
        if (frame != nullptr && write_frame_png(*frame, at_4_by_3, request.file, error)) {
            std::printf("frame %llu: %s\n", static_cast<unsigned long long>(frame->number),
                        request.file.c_str());
            continue;
        }
        std::fprintf(stderr, "zarnreq-headless: %s: %s\n", request.file.c_str(), error.c_str());
        status = 1;
    }
    // Art files follow all the PNG files, whatever the order of the options was.
    for (const PngRequest& request : arts) {
        std::string error;
        const sim::Frame* frame = find_frame(run, request.when, end, error);
        if (frame != nullptr &&
            write_art(*frame, *art::format_of(request.file), request.file, error)) {
            std::printf("frame %llu: %s\n", static_cast<unsigned long long>(frame->number),
                        request.file.c_str());
            continue;
        }
        std::fprintf(stderr, "zarnreq-headless: %s: %s\n", request.file.c_str(), error.c_str());
        status = 1;
    }
    return status;
}
