#!/bin/bash
# Sets up the machine, builds the program and runs it under Wine. Without a
# display of your own (RZ_DISPLAY, e.g. :0) it runs on the test session's
# virtual display.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
cd "$root/build/win/bin"
# The game reads its data from sys/ in its working folder; "--frames N" ends
# it after N frames without saving.
exec "$root/scripts/wine/run" ./Trelvo2.exe "$@"
