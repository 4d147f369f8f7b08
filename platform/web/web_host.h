// The browser host's start, for zarnreq-web's main.
#pragma once

namespace web {

// Powers the machine on: the host clock counts from now, and the canvas takes
// the size the page asks for.
void start_host();

}  // namespace web
