// The far end of a program under test, where its terminal or its caller
// sits (a pseudo-terminal, a telnet line): what each harness provides, and
// the waits built on it.
#pragma once
#include <chrono>
#include <functional>
#include <string>

namespace test_support {

class Peer {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kPatience{30'000};

    virtual ~Peer() = default;

    // Takes what the program sent within `timeout_ms` onto the screen and
    // answers what it asks.
    virtual void pump(int timeout_ms) = 0;
    virtual bool shows(const std::string& text) const = 0;
    // Whether the program's end of the line is closed: nothing more comes.
    virtual bool closed() const { return false; }

    // Pumps until `done`; false when `patience` runs out first.
    bool wait_for(const std::function<bool()>& done,
                  std::chrono::milliseconds patience = kPatience) {
        const auto give_up = Clock::now() + patience;
        while (!done()) {
            if (Clock::now() > give_up) return false;
            pump(20);
        }
        return true;
    }

    // Pumps until the screen shows `text`; false at once when the line closes.
    bool wait_shows(const std::string& text, std::chrono::milliseconds patience = kPatience) {
        return wait_for([&] { return shows(text) || closed(); }, patience) && shows(text);
    }
};

}  // namespace test_support
