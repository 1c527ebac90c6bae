#!/usr/bin/env bash
# Installs what is missing, builds one preset (default, ci, asan or tsan) and runs its tests.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:-default}
# Widget tests run without a display, also when ctest lists them.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
"$here/scripts/install-deps.sh"
cd "$here"
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset"
