// kzpakenv: registers or removes the Explorer integration of kzpak (the
// unpack verb of .pak and .kzn files, their icons, the pack verb of folders).
#include <windows.h>

#include "fmEnv.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    return vilm::fmEnv::run(vilm::setup::kKzpakEnv, instance, show);
}
