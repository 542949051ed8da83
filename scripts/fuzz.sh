#!/usr/bin/env bash
# Runs the fuzz targets under libFuzzer: configures and builds the clang build (build-fuzz/, with
# KELVIX_FUZZ=ON, AddressSanitizer and UndefinedBehaviorSanitizer), then runs each target named (all
# when none is) for the given time with its seed corpus, and copies what the runs find (crashes,
# hangs, memory exhaustion, leaks) to a folder of finds.
#
#   bash scripts/fuzz.sh [-t SECONDS] [-j CORES] [-l] [TARGET...]
#     -t  seconds of fuzzing per target (default 300)
#     -j  cores to use at once (default 2): one target runs on all of them, several run side by side
#     -l  list the targets and stop
#     TARGET  fuzz_<lib>_<Name>Fuzz, or just <Name>Fuzz
#
# Environment: KELVIX_FUZZ_BUILD_DIR (build-fuzz), KELVIX_FUZZ_FINDS (<build dir>/finds),
# KELVIX_FUZZ_RSS_MB (2048: the memory a target may use; a larger allocation is a find), KELVIX_JOBS
# (3: build jobs), LSAN_OPTIONS (the toolkits' known leaks, scripts/lsan-toolkit.supp, left out). New
# inputs that reach new code go to <build dir>/corpus/<target>, kept across runs; the seed corpora in
# tests/ (beside each target's source) and the seeds the build writes (<build dir>/tests/<lib>/fuzz/built/<Name>) are only read. Each
# run's scratch files go to a temporary folder (in /dev/shm when there is one) removed at the end,
# whatever the way out.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=300
cores=2
list_only=0
while getopts "t:j:l" option; do
  case $option in
    t) seconds=$OPTARG ;;
    j) cores=$OPTARG ;;
    l) list_only=1 ;;
    *) sed -n '2,19p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

build_dir=${KELVIX_FUZZ_BUILD_DIR:-build-fuzz}
finds=${KELVIX_FUZZ_FINDS:-$build_dir/finds}
rss_mb=${KELVIX_FUZZ_RSS_MB:-2048}
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVIX_FUZZ=ON \
    -DKELVIX_BUILD_BENCHMARKS=OFF -DKELVIX_SPLIT_DWARF=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" || exit 1
fi

mapfile -t all < <(ninja -C "$build_dir" -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9]*_[A-Za-z0-9]*Fuzz\): .*/\1/p' |
  sort -u)
if [ "$list_only" = 1 ]; then
  printf '%s\n' "${all[@]}"
  exit 0
fi
targets=()
if [ $# -eq 0 ]; then
  targets=("${all[@]}")
else
  for wanted in "$@"; do
    match=$(printf '%s\n' "${all[@]}" | grep -x -e "$wanted" -e "fuzz_[A-Za-z0-9]*_$wanted" | head -1)
    [ -n "$match" ] || { echo "No fuzz target $wanted (scripts/fuzz.sh -l lists them)" >&2; exit 2; }
    targets+=("$match")
  done
fi
cmake --build "$build_dir" --parallel "${KELVIX_JOBS:-3}" --target "${targets[@]}" || exit 1

# The targets' scratch folders go under the run's own, removed at the end even after a crash; in memory
# where the machine offers it (every input is written to files: on a disk, that is most of the time).
scratch_parent=/dev/shm
[ -d "$scratch_parent" ] && [ -w "$scratch_parent" ] || scratch_parent=${TMPDIR:-/tmp}
scratch=$(mktemp -d "$scratch_parent/kelvix-fuzz-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan-toolkit.supp}

# One target: `forks` processes in libFuzzer's fork mode, which goes on after a find.
run_target() {
  local target=$1 forks=$2
  local lib name
  lib=$(echo "$target" | sed 's/^fuzz_\([A-Za-z0-9]*\)_.*/\1/')
  name=${target#fuzz_${lib}_}
  local corpus=$build_dir/corpus/$target artifacts=$scratch/artifacts/$target
  mkdir -p "$corpus" "$artifacts" "$finds/$target"
  local program seeds
  program=$(find "$build_dir/tests/$lib" -maxdepth 1 -name "$target" -type f | head -1)
  # The seed corpus lies beside the target's source: tests/<lib>/fuzz/ or tests/<lib>/<folder>/fuzz/.
  seeds=$(dirname "$(find "tests/$lib" -path "*/fuzz/$name.cxx" | head -1)")/corpus/$name
  echo "== $target: $seconds s on $forks core(s)"
  "$program" -fork="$forks" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb="$rss_mb" -malloc_limit_mb="$rss_mb" \
    -artifact_prefix="$artifacts/" "$corpus" "$seeds" "$build_dir/tests/$lib/fuzz/built/$name" \
    >"$scratch/$target.log" 2>&1
  local found=0
  for artifact in "$artifacts"/*; do
    [ -e "$artifact" ] || continue
    if [ ! -e "$finds/$target/$(basename "$artifact")" ]; then
      cp "$artifact" "$finds/$target/"
      found=$((found + 1))
    fi
  done
  cp "$scratch/$target.log" "$finds/$target/last-run.log"
  echo "== $target: $(grep '^#' "$scratch/$target.log" | tail -1); $found new finds in $finds/$target"
}

if [ ${#targets[@]} -eq 1 ]; then
  run_target "${targets[0]}" "$cores"
else
  running=0
  for target in "${targets[@]}"; do
    run_target "$target" 1 &
    running=$((running + 1))
    if [ "$running" -ge "$cores" ]; then
      wait -n
      running=$((running - 1))
    fi
  done
  wait
fi
echo "Finds (crash-*, timeout-*, oom-*, leak-*; replay one with the target and its path): $finds"
