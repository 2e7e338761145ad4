// kzviewenv: registers or removes the Explorer integration of the viewer
// kzpakGUI (the open verb of .pak and .kzn files).
#include <windows.h>

#include "fmEnv.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    return vilm::fmEnv::run(vilm::setup::kKzviewEnv, instance, show);
}
