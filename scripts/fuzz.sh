#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, address + undefined checks) and
# runs each over its seed corpus. Usage: scripts/fuzz.sh [runs [seconds]]:
# each target stops after `runs` inputs (default 20000) or `seconds` (default
# 120), whichever comes first; a long run: scripts/fuzz.sh 1000000 600. New
# inputs go to a scratch folder; the corpus in the tree is only read.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-20000}
seconds=${2:-120}
cd "$here"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for corpus in fuzz/corpus/*/; do
  name=$(basename "$corpus")
  mkdir -p "$scratch/$name"
  echo "== $name"
  if ! "build/fuzz/fuzz/$name" -runs="$runs" -max_total_time="$seconds" -max_len=131072 -rss_limit_mb=2048 \
      -artifact_prefix="$scratch/$name/" "$scratch/$name" "$corpus" > "$scratch/$name.log" 2>&1; then
    tail -n 60 "$scratch/$name.log"
    for a in "$scratch/$name"/crash-* "$scratch/$name"/leak-* "$scratch/$name"/timeout-*; do
      [ -e "$a" ] && { echo "input:"; od -An -tx1 "$a" | head -n 20; }
    done
    echo "fuzz: $name failed"
    exit 1
  fi
  tail -n 1 "$scratch/$name.log"
done
echo "fuzz: no target found a fault"
