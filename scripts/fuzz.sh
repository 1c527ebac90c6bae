#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, address + undefined checks) and
# runs each over its seed corpus. Usage: scripts/fuzz.sh [runs [seconds
# [target...]]]: each target (all without names) stops after `runs` inputs
# (default 20000) or `seconds` (default 120), whichever comes first; a long
# run: scripts/fuzz.sh 1000000 600. The seeds are fuzz/corpus/<target> and
# those the build writes from the simulated frames, build/fuzz/fuzz/seeds/<target>.
# New inputs go to a scratch folder; the seeds are only read.
# An engine's intake target (engine_*_intake_fuzz) fails on an input that
# takes longer than PELMORIX_FUZZ_ENGINE_TIMEOUT seconds (default 3: a
# scan-pattern load and at most four frames, each at most a few milliseconds
# in the release build, with ample room for the address checks on a loaded
# machine), so a slow frame is a finding; the other targets keep libFuzzer's
# own limit.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-20000}
seconds=${2:-120}
engine_timeout=${PELMORIX_FUZZ_ENGINE_TIMEOUT:-3}
shift $(( $# < 2 ? $# : 2 ))
cd "$here"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
built=build/fuzz/fuzz
if [ $# -gt 0 ]; then
  names=("$@")
else
  mapfile -t names < <(for d in fuzz/corpus/*/ "$built"/seeds/*/; do [ -d "$d" ] && basename "$d"; done | sort -u)
fi
# One target over its seeds; its log and any failing input in the scratch folder.
fuzz_one() {
  local name=$1 dir
  local seeds=()
  for dir in "fuzz/corpus/$name" "$built/seeds/$name"; do
    [ -d "$dir" ] && seeds+=("$dir")
  done
  [ ${#seeds[@]} -gt 0 ] || { echo "fuzz: no seeds for $name" > "$scratch/$name.log"; return 1; }
  mkdir -p "$scratch/$name"
  local limits=()
  if [[ $name == engine_*_intake_fuzz ]]; then limits=(-timeout="$engine_timeout"); fi
  "$built/$name" "${limits[@]}" -runs="$runs" -max_total_time="$seconds" -max_len=131072 -rss_limit_mb=2048 \
    -artifact_prefix="$scratch/$name/" "$scratch/$name" "${seeds[@]}" > "$scratch/$name.log" 2>&1
}
# Each target runs on one core, so they run side by side (PELMORIX_FUZZ_JOBS at
# a time, default one per core); the reports follow in name order.
jobs=${PELMORIX_FUZZ_JOBS:-$(nproc)}
declare -A pid
for name in "${names[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fuzz_one "$name" &
  pid[$name]=$!
done
failed=0
for name in "${names[@]}"; do
  echo "== $name"
  if ! wait "${pid[$name]}"; then
    tail -n 60 "$scratch/$name.log"
    for a in "$scratch/$name"/crash-* "$scratch/$name"/leak-* "$scratch/$name"/timeout-*; do
      [ -e "$a" ] && { echo "input:"; od -An -tx1 "$a" | head -n 20; }
    done
    echo "fuzz: $name failed"
    failed=1
    continue
  fi
  tail -n 1 "$scratch/$name.log"
done
[ "$failed" -eq 0 ] || exit 1
echo "fuzz: no target found a fault"
