// kzpakgui: lists a PAK archive in a grid and unpacks it by three routes.
// Started with an archive path, it lists that archive at once.
#include <windows.h>

#include "fMain_win32.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    return vilm::viewer::runMainWindow(instance, show);
}
