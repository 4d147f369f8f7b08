// The key script of the headless runner: printable characters (UTF-8, each
// as its code page 437 code) type their keys when the program next looks for
// one, "|" only separates parts, \n \t \b and
// \\ \| \{ are escapes, and braces hold named keys ({enter} {esc} {tab} {bs}
// {up} {down} {left} {right} {home} {end} {pgup} {pgdn} {ins} {del} {f1} to
// {f12}), {break} for Ctrl-Break and {wait:MS}, which makes the next key
// arrive MS milliseconds of virtual time after the previous wait.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/sim.h"

namespace sim {

// Appends the script's keys; false with the reason in `error`.
bool parse_key_script(const std::string& script, std::vector<ScriptedKey>& keys,
                      std::string& error);

// A number of decimal digits only, as the script's waits and the runner's
// options take it.
bool parse_decimal(const std::string& text, uint64_t& value);

}  // namespace sim
