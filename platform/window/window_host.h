// The window host's start, for zarnreq-vga's main.
#pragma once

namespace window {

// Powers the machine on: the host clock counts from now.
void start_clock();

}  // namespace window
