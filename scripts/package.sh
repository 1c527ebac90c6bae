#!/usr/bin/env bash
# Builds the Debian package of the program from one preset's build tree
# (default: default): installs what is missing, configures, builds the program
# (nothing else, and nothing at all when it is up to date) and runs CPack's DEB
# generator. Prints the path of the .deb, in build/<preset>/package/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:-default}
"$here/scripts/install-deps.sh"
cd "$here"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target pelmorix-panel >&2
out="$here/build/$preset/package"
rm -rf "$out"
cpack --config "build/$preset/CPackConfig.cmake" -B "$out" >&2
deb=$(ls "$out"/pelmorix-panel_*.deb)
echo "$deb"
