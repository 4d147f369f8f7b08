// A fresh folder for each headless run, holding a font file unless a test
// says otherwise, and the user a run meets; RunFixture for GoogleTest suites.
#pragma once
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/sim/sim.h"
#include "tests/support/key_scripts.h"
#include "tests/support/temp_folder.h"

struct RunDirectory : test_support::TempFolder {
    RunDirectory() : TempFolder("run") {
        script.directory = directory;
        write_file("broadway.fnt", test_font());
    }

    // A font whose shapes differ from the adapter's: code n is n in every line.
    static std::string test_font() {
        std::string font(4096, '\0');
        for (int i = 0; i < 4096; ++i) font[i] = static_cast<char>(i / 16);
        return font;
    }

    // Appends the keys of a key script.
    void type(const std::string& key_script) {
        for (const sim::ScriptedKey& k : test_support::script_keys(key_script)) {
            script.keys.push_back(k);
        }
    }

    sim::Script script;
};

// What an ordinary user meets: root writes into any directory, and the tests
// run as root in CI. As root, these run as nobody.
struct OrdinaryUser {
    OrdinaryUser() {
        const passwd* nobody = getpwnam("nobody");
        is_root = geteuid() == 0 && nobody != nullptr;
        uid = is_root ? nobody->pw_uid : geteuid();
        gid = is_root ? nobody->pw_gid : getegid();
    }
    // Gives the file to the user.
    void own(const std::filesystem::path& path) const {
        if (is_root && chown(path.c_str(), uid, gid) != 0) std::abort();
    }
    // Makes the directory one the user may read but not write into.
    void deny_new_files(const std::filesystem::path& directory) const {
        std::filesystem::permissions(
            directory, is_root ? std::filesystem::perms(0755) : std::filesystem::perms(0555));
    }
    // Runs the script as the user; the run's exit status, or -1.
    int run(const sim::Script& script) const {
        const pid_t child = fork();
        if (child == 0) {
            if (is_root && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
                _exit(255);
            _exit(sim::run(script).exit_status & 0xFF);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool is_root;
    uid_t uid;
    gid_t gid;
};

class RunFixture : public ::testing::Test, public RunDirectory {};
