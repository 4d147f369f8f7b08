// The terminal session of `zarnreq`: the controlling terminal in raw mode on
// its alternate screen for the whole run, restored on every way out.
#pragma once

namespace term {

// Opens the controlling terminal and takes it over; false when the process
// has none.
bool start_session();

}  // namespace term
