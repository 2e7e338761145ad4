// fmEnv, the one window of both setup programs: a label that shows the
// target's version, the register buttons and the remove button of one
// program's table, and the handlers they run.
#pragma once

#include <windows.h>

#include "env_program.h"

namespace vilm::fmEnv {

// Creates the window of `program` and runs Form_Load. When Form_Load ends the
// program (target missing, or too old) the window is never shown and 0 is
// returned at once; otherwise the window is shown with `show` and its
// messages run until it is closed. Returns the program's exit code.
int run(const setup::EnvProgram& program, HINSTANCE instance, int show);

}  // namespace vilm::fmEnv
