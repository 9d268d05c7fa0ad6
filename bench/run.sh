#!/usr/bin/env bash
# Builds voxmill and the benchmark helpers (Release) and runs the benchmark.
#
#   bench/run.sh [--tiny | --quick] [--sizes SPEC...] [--options OPT...]
#                [--runs N] [--dir DIR] [--no-peers] [--baseline PROGRAM]
#                [--scaling LIST] [--build-dir DIR]
#
# --build-dir (default: build-bench in the repository) is taken here; every
# other argument goes to bench/run.py. See bench/README.md.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build="$repo/build-bench"

args=()
while (($# > 0)); do
  case "$1" in
    --build-dir) build=$2; shift 2 ;;
    --build-dir=*) build=${1#--build-dir=}; shift ;;
    *) args+=("$1"); shift ;;
  esac
done

for tool in cmake python3 /usr/bin/time; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "bench/run.sh: $tool is missing (apt-get install cmake g++ python3 time)" >&2
    exit 1
  fi
done

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVOXMILL_BENCH=ON -DVOXMILL_TESTS=OFF >/dev/null
cmake --build "$build" -j"${VOXMILL_BENCH_JOBS:-4}" --target voxmill voxmill-bench-gen voxmill-bench-floor >/dev/null

exec python3 "$here/run.py" \
  --voxmill "$build/voxmill" \
  --gen "$build/bench/voxmill-bench-gen" \
  --floor "$build/bench/voxmill-bench-floor" \
  ${args[@]+"${args[@]}"}
