#!/usr/bin/env bash
# Installs what is missing, builds one preset (default, asan or tsan) and runs its tests.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:-default}
"$here/scripts/install-deps.sh"
cd "$here"
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset"
