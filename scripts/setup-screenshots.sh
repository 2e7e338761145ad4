#!/usr/bin/env bash
# Screenshots of the window programs, for README.md: docs/kzpakenv.png,
# docs/kzviewenv.png and docs/kzpakgui.png (the viewer after listing a sample
# archive it is started with). Needs the win32 build
# (cmake --build --preset win32).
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

shot() {  # shot PROGRAM TARGET TARGET_NAME OUTPUT [ARGUMENT]
  mkdir -p "$work/$1"
  cp "$build/$1.exe" "$work/$1/"
  [ -z "$2" ] || cp "$2" "$work/$1/$3"
  # On a busy machine a virtual display now and then fails to start: try
  # again rather than end without a picture.
  for try in 1 2 3; do
    if (cd "$work/$1" && xvfb-run -a -s "-screen 0 800x600x24" sh -c "
      WINEPREFIX='$prefix' WINEARCH=win32 WINEDEBUG=-all wine ./$1.exe ${5:-} &
      sleep 8
      import -window root '$work/$1.png'
      WINEPREFIX='$prefix' wineserver -k"); then
      break
    fi
    [ "$try" -lt 3 ] || { echo "no screenshot of $1" >&2; exit 1; }
  done
  convert "$work/$1.png" -trim +repage "$4"
  echo "$4"
}

viewer=$build/kzpakgui.exe
[ -f "$viewer" ] || viewer=$build/kzpak.exe
shot kzpakenv "$build/kzpak.exe" kzpak.exe docs/kzpakenv.png
shot kzviewenv "$viewer" kzpakGUI.exe docs/kzviewenv.png

# The viewer lists an archive packed here by kzpak from a small tree with
# Chinese names, as the game's archives have.
sample=$work/sample
mkdir -p "$sample/音乐/歌曲" "$sample/音乐/封面"
printf '曲名: 星空\n' >"$sample/音乐/歌曲/星空.kzn"
printf '曲名: 海风\n' >"$sample/音乐/歌曲/海风.kzn"
head -c 3000 /dev/zero | tr '\0' 'a' >"$sample/音乐/封面/cover.bmp"
printf 'Tamsel music pack\n' >"$sample/音乐/readme.txt"
(cd "$sample" && LC_ALL=C.UTF-8 WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all \
  wine "$OLDPWD/$build/kzpak.exe" -c 音乐 -l 1 >/dev/null)
cp "$sample/音乐.pak" "$work/music.pak"
shot kzpakgui "" "" docs/kzpakgui.png ../music.pak
