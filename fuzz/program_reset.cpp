/*
 * Puts a shared library's global variables back to how they stood at the first call, so that many
 * runs can share one process. The first reset finds the library's writable segments and saves
 * their bytes; later ones copy those bytes back, so the first has to come before a run has changed
 * them. Heap memory and files are not restored. Runs also share one temporary directory, made with
 * a font in it on first use.
 */
#include "fuzz/program_reset.h"

#include <link.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace fuzz {

namespace {

constexpr char kProgramLibrary[] = "libzr_fuzz_program.so";

struct Segment {
    char* start;
    size_t size;
    std::vector<char> saved;
};
std::vector<Segment> segments;

// The library's writable segments, less the part made read-only after
// relocation.
int find_segments(dl_phdr_info* info, size_t, void*) {
    // Returning 0 moves on to the next loaded object; the 1 below ends the walk.
    if (std::strstr(info->dlpi_name, kProgramLibrary) == nullptr) return 0;
    uintptr_t relro_end = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        if (p.p_type == PT_GNU_RELRO) relro_end = info->dlpi_addr + p.p_vaddr + p.p_memsz;
    }
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        if (p.p_type != PT_LOAD || (p.p_flags & PF_W) == 0) continue;
        uintptr_t start = info->dlpi_addr + p.p_vaddr;
        const uintptr_t end = start + p.p_memsz;
        // With a segment from 0x1000 to 0x3000 and relro ending at 0x2000, only 0x2000 to 0x3000
        // is kept; writing back below that would fault.
        if (relro_end > start && relro_end < end) start = relro_end;
        if (relro_end >= end) continue;
        segments.push_back({reinterpret_cast<char*>(start), end - start, {}});
    }
    return 1;
}

// Copies memory that includes the sanitizer's red zones between globals, which
// a checked copy would report; volatile, so that no checked memcpy replaces it.
__attribute__((no_sanitize("address"))) void copy_raw(char* to, const char* from, size_t size) {
    volatile char* out = to;
    for (size_t i = 0; i < size; ++i) out[i] = from[i];
}

}  // namespace

void reset_program() {
    if (segments.empty()) {
        dl_iterate_phdr(find_segments, nullptr);
        if (segments.empty()) std::abort();
        for (Segment& s : segments) {
            s.saved.resize(s.size);
            copy_raw(s.saved.data(), s.start, s.size);
        }
        return;
    }
    for (Segment& s : segments) copy_raw(s.start, s.saved.data(), s.size);
}

const std::string& run_directory() {
    static const std::string directory = [] {
        char name[] = "/tmp/zarnreq-fuzz-XXXXXX";
        if (mkdtemp(name) == nullptr) std::abort();
        std::string font(4096, '\0');
        // Sixteen equal bytes for each value: bytes 0 to 15 hold 0, 16 to 31 hold 1, the last
        // sixteen 255.
        for (int i = 0; i < 4096; ++i) font[i] = static_cast<char>(i / 16);
        std::ofstream(std::string(name) + "/broadway.fnt", std::ios::binary) << font;
        return std::string(name);
    }();
    return directory;
}

}  // namespace fuzz
