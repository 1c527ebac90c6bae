#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it with two simulated
# frames, so it can be seen working without hardware.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
cd "$here"
cmake --preset default
cmake --build --preset default --target pelmorix-panel
exe="$here/build/default/Application/pelmorix-panel"
PELMORIX_SIMULATED_FRAMES=${PELMORIX_SIMULATED_FRAMES:-R7A2,R8A1} exec "$exe" "$@"
