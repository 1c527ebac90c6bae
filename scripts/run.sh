#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it with two simulated
# frames, so it can be seen working without hardware.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
cd "$here"
# PELMORIX_PRESET picks another configured build (CI runs the one it tested).
preset=${PELMORIX_PRESET:-default}
cmake --preset "$preset"
cmake --build --preset "$preset" --target pelmorix-panel
exe="$here/build/$preset/Application/pelmorix-panel"
PELMORIX_SIMULATED_FRAMES=${PELMORIX_SIMULATED_FRAMES:-R7A2,R8A1} exec "$exe" "$@"
