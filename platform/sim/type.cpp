/*
 * Appends one scripted keystroke per byte of the text, turning a newline into the Enter key.
 */
#include "platform/pc/keys.h"
#include "platform/sim/sim.h"

namespace sim {

void type(std::vector<ScriptedKey>& keys, const std::string& text) {
    for (const char c : text) {
        keys.push_back(
            key(c == '\n' ? pc::key::kEnter : pc::key_for_char(static_cast<uint8_t>(c))));
    }
}

}  // namespace sim
