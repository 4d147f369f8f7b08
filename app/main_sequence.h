// The whole run of the program, from start-up to exit.
#pragma once

[[noreturn]] void run_program();
