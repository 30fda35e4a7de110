#!/bin/bash
# Sets up the machine, builds the program and runs it under Wine. Without a
# display of your own (RZ_DISPLAY, e.g. :0) it runs on a virtual display.
# The game has a Wine session of its own (the test session's state folder
# with "-game" appended: its own display, prefix and saves), so it can run
# beside a test suite without either one's windows and keys reaching the other.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
export RZ_WINE_STATE="${RZ_WINE_STATE:-${RZ_CACHE_DIR:-$HOME/.cache/trelvo2}/wine}-game"
cd "$root/build/win/bin"
# The game reads its data from sys/ in its working folder; "--frames N" ends
# it after N frames without saving.
exec "$root/scripts/wine/run" ./Trelvo2.exe "$@"
