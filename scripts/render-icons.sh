#!/usr/bin/env bash
# Writes the package's PNG icons (packaging/icons/<N>x<N>/apps/) again from
# the program's own icon drawing (Application/shell/ProgramIcon.cpp), after
# that drawing changed; commit the result. The test packaging_icons_match fails
# while they differ. The SVG (packaging/icons/scalable/) is drawn by hand to
# match: change it too.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:-default}
cd "$here"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target render_icons
"build/$preset/packaging/render_icons" packaging/icons
