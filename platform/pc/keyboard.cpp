/*
 * Holds typed keys in a ring of fixed size, oldest at head, and ends a polling wait on the status
 * port whenever the program looks for or takes a key.
 */
#include "platform/pc/keyboard.h"

#include "platform/host.h"
#include "platform/pc/timing.h"

namespace pc {

namespace {

constexpr unsigned kCapacity = kKeyBufferCapacity;
uint16_t buffer[kCapacity];
unsigned head, count;
bool break_flag;

}  // namespace

bool key_push(uint16_t word) {
    if (count == kCapacity) return false;
    buffer[(head + count) % kCapacity] = word;
    ++count;
    return true;
}

bool key_available() {
    end_port_poll();
    return count != 0;
}

uint16_t key_pop() {
    end_port_poll();
    const uint16_t word = buffer[head];
    head = (head + 1) % kCapacity;
    // Needs a key in the buffer: from 0 the unsigned count would wrap.
    --count;
    host::observe({.what = host::Observed::key_taken, .key = word});
    return word;
}

void key_break() {
    head = count = 0;
    // The ring was just emptied, so this push cannot be refused.
    key_push(0x0000);
    break_flag = true;
}

bool break_raised() {
    return break_flag;
}
void clear_break() {
    break_flag = false;
}

}  // namespace pc
