#!/usr/bin/env bash
# Screenshots of the two setup windows, for README.md: docs/kzpakenv.png and
# docs/kzviewenv.png. Needs the win32 build (cmake --build --preset win32).
# Each program runs beside the program it registers (kzviewenv beside the
# viewer when it is built, else beside a copy of kzpak.exe under the viewer's
# name) in a private Wine prefix on a virtual X display. There is no window
# manager there, so Wine draws the window frames itself; the picture is cut
# to the window.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/win32
prefix=$PWD/$build/wineprefix-screenshots
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p docs

cmake/wine-run.sh "$prefix" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
WINEPREFIX=$prefix wineserver -w

shot() {  # shot PROGRAM TARGET TARGET_NAME OUTPUT
  mkdir -p "$work/$1"
  cp "$build/$1.exe" "$work/$1/"
  cp "$2" "$work/$1/$3"
  (cd "$work/$1" && xvfb-run -a -s "-screen 0 800x600x24" sh -c "
    WINEPREFIX='$prefix' WINEARCH=win32 WINEDEBUG=-all wine ./$1.exe &
    sleep 8
    import -window root '$work/$1.png'
    WINEPREFIX='$prefix' wineserver -k")
  convert "$work/$1.png" -trim +repage "$4"
  echo "$4"
}

viewer=$build/kzpakgui.exe
[ -f "$viewer" ] || viewer=$build/kzpak.exe
shot kzpakenv "$build/kzpak.exe" kzpak.exe docs/kzpakenv.png
shot kzviewenv "$viewer" kzpakGUI.exe docs/kzviewenv.png
