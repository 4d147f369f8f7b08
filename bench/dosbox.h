// The references the benchmarks print beside each figure: DOSBox (Debian's
// dosbox package) running a retrace-polling .COM written here, as the
// program's loops poll the retrace on a real PC; and zarnreq as it was
// before pixel mode, built from its commit by the bench_reference target.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// The commit before pixel mode, and a program of it as bench_reference
// builds it; the benchmarks leave the reference out until it is built.
constexpr char kReferenceCommit[] = ZARNREQ_REFERENCE_COMMIT;
inline std::filesystem::path reference_program(const char* name) {
    return std::filesystem::path(ZARNREQ_REFERENCE_DIR) / "build" / "run" / name;
}

// Waits for the end of the retrace and then for its start, frame after
// frame, until a key is waiting; then ends.
constexpr uint8_t kRetraceLoop[] = {
    0xBA, 0xDA, 0x03,  // again: mov dx, 3DAh (input status 1)
    0xEC,              // ends:  in al, dx
    0xA8, 0x08,        //        test al, 8 (vertical retrace)
    0x75, 0xFB,        //        jnz ends
    0xEC,              // starts: in al, dx
    0xA8, 0x08,        //        test al, 8
    0x74, 0xFB,        //        jz starts
    0xB4, 0x01,        //        mov ah, 1 (INT 16h: is a key waiting?)
    0xCD, 0x16,        //        int 16h
    0x74, 0xED,        //        jz again
    0xB8, 0x00, 0x4C,  //        mov ax, 4C00h (INT 21h: end with status 0)
    0xCD, 0x21,        //        int 21h
};

inline bool dosbox_installed() {
    return std::system("command -v dosbox > /dev/null 2>&1") == 0;
}

// DOSBox in `folder` (its home too, where it keeps its own settings), without
// sound, running the loop. `video` is SDL 1.2's video driver: "dummy" for
// none, "x11" for the window on `display`; `environment` is set on top.
inline pid_t start_dosbox(
    const std::filesystem::path& folder, const char* video, const std::string& display = {},
    const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "RETRACE.COM", std::ios::binary)
        .write(reinterpret_cast<const char*>(kRetraceLoop), sizeof kRetraceLoop);
    std::ofstream(folder / "dosbox.conf") << "[sdl]\noutput=surface\n[mixer]\nnosound=true\n"
                                             "[autoexec]\nmount c .\nc:\nRETRACE.COM\n";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
        setenv("HOME", folder.c_str(), 1);
        setenv("SDL_VIDEODRIVER", video, 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        execlp("dosbox", "dosbox", "-conf", "dosbox.conf", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

inline void stop_process(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace bench
