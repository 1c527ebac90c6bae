#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) on the lines changed since a base
# commit, and exits 1 when it finds anything. Usage: scripts/tidy.sh [base]
# (default: main). The changes are those of the working tree against the base;
# the compile commands are those of a built preset (PELMORIX_TIDY_PRESET,
# default ci), whose generated headers the sources need.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
base=${1:-main}
preset=${PELMORIX_TIDY_PRESET:-ci}
cd "$here"
build=build/$preset
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: $build/compile_commands.json is missing; build the $preset preset first" >&2
  exit 2
fi
diff_tool=$(command -v clang-tidy-diff-14.py || command -v clang-tidy-diff || true)
[ -n "$diff_tool" ] || diff_tool=/usr/lib/llvm-14/share/clang/clang-tidy-diff.py
git rev-parse --verify --quiet "$base^{commit}" >/dev/null || { echo "tidy: no commit $base" >&2; exit 2; }

# clang-tidy-diff always exits 0: a finding is a diagnostic line in its output.
# Only the changed lines of sources are checked: a header has no compile
# command of its own (run alone it fails on what its includers bring). The
# fuzz targets are in the fuzz preset's commands only.
folders='Application|sim|tests|bench'
[ "$preset" != fuzz ] || folders='fuzz'
out=$(git diff -U0 --no-color "$base" -- Application sim tests bench fuzz |
  "$diff_tool" -p1 -path "$build" -quiet -j "${PELMORIX_TIDY_JOBS:-4}" \
    -regex "($folders)/.*\\.cpp" 2>&1) || true
printf '%s\n' "$out" | grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^$' || true
if printf '%s\n' "$out" | grep -q -E ': (warning|error): '; then
  echo "tidy: findings on the lines changed since $base" >&2
  exit 1
fi
echo "tidy: nothing found on the lines changed since $base"
