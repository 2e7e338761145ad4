#!/bin/sh
# Runs a Windows test program under Wine in a private prefix.
# Usage: wine-run.sh PREFIX PROGRAM [ARGS...]
# The prefix is created on first use; a lock keeps parallel tests from
# creating it twice.
set -e
prefix=$1
shift
export WINEPREFIX="$prefix"
export WINEARCH=win32
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -f "$prefix/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
  fi
  # Wine's default dialog and list-view fonts have no CJK glyphs: link them
  # to a font that has, so the window programs' Chinese texts are legible.
  if [ ! -f "$prefix/.cjk-fonts" ]; then
    link='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
    for face in Tahoma "Microsoft Sans Serif" "MS Shell Dlg" "MS Shell Dlg 2" System; do
      wine reg add "$link" /v "$face" /t REG_MULTI_SZ \
        /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null 2>&1 || true
    done
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v System \
      /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1 || true
    wineserver -w
    touch "$prefix/.cjk-fonts"
  fi
  # Keep the prefix's server running for a few seconds after its last
  # program ends: tests start hundreds of short programs, and starting a
  # server for each one costs more than the program. Fails harmlessly when
  # one is running already.
  wineserver -p10 >/dev/null 2>&1 9>&- || true
) 9>"$prefix.lock"
exec wine "$@"
