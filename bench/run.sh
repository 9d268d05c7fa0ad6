#!/usr/bin/env bash
# Builds voxmill and the benchmark helpers (Release) and runs the benchmark.
#
#   bench/run.sh [--tiny | --quick] [--sizes SIZE...] [--options OPT...]
#                [--runs N] [--dir DIR] [--no-peers] [--baseline PROGRAM]
#                [--scaling LIST] [--build-dir DIR] [--werror]
#
# --build-dir (default: build-bench in the repository) and --werror (build
# with warnings as errors, as CI does) are taken here; every other argument
# goes to bench/run.py. See bench/README.md.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build="$repo/build-bench"
werror=OFF

args=()
while (($# > 0)); do
  case "$1" in
    --build-dir) build=$2; shift 2 ;;
    --build-dir=*) build=${1#--build-dir=}; shift ;;
    --werror) werror=ON; shift ;;
    *) args+=("$1"); shift ;;
  esac
done

for tool in cmake python3 /usr/bin/time; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "bench/run.sh: $tool is missing (apt-get install cmake g++ python3 time)" >&2
    exit 1
  fi
done

# Every option named, so that a build directory left from an earlier
# configure cannot change the build.
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVOXMILL_I386=OFF -DVOXMILL_TESTS=OFF \
  -DVOXMILL_SANITIZE=OFF -DVOXMILL_FUZZ=OFF -DVOXMILL_BENCH=ON -DVOXMILL_GTEST_FROM_SOURCE=OFF \
  -DVOXMILL_WERROR="$werror" -DVOXMILL_TSAN=OFF >/dev/null
cmake --build "$build" -j"${VOXMILL_BENCH_JOBS:-4}" --target voxmill voxmill-bench-gen voxmill-bench-floor >/dev/null

exec python3 "$here/run.py" \
  --voxmill "$build/voxmill" \
  --gen "$build/bench/voxmill-bench-gen" \
  --floor "$build/bench/voxmill-bench-floor" \
  ${args[@]+"${args[@]}"}
