#!/bin/bash
# Sets up the machine, builds the program and runs it under Wine. Without a
# display of your own (RZ_DISPLAY, e.g. :0) it runs on the test session's
# virtual display.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
cd "$root/build/win/bin"
# The sample program; "--frames N" closes it after N frames.
exec "$root/scripts/wine/run" ./RzSprites.exe "$@"
