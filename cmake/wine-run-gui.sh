#!/bin/sh
# Runs a Windows program that opens windows under Wine, on a virtual X
# display of its own (Xvfb), in the private prefix of wine-run.sh.
# Usage: wine-run-gui.sh PREFIX PROGRAM [ARGS...]
# With VILM_DISPLAY set, that display is used instead (to watch a test).
here=$(dirname "$0")
if [ -n "${VILM_DISPLAY:-}" ]; then
  DISPLAY=$VILM_DISPLAY exec "$here/wine-run.sh" "$@"
fi
exec xvfb-run -a -s "-screen 0 1024x768x24" "$here/wine-run.sh" "$@"
