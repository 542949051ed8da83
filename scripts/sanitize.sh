#!/usr/bin/env bash
# The file layer under AddressSanitizer and UndefinedBehaviorSanitizer: a second build directory with
# the headless file cores (formats, workspace, models, reading), their tests and the reader programs,
# and a replay of every fuzz target's seed corpus (tests/<lib>/fuzz or tests/<lib>/<folder>/fuzz,
# whatever the library), all run without a display. Extra arguments go to ctest.
set -uo pipefail
cd "$(dirname "$0")/.."
build_dir=${KELVIX_SANITIZE_BUILD_DIR:-build-sanitize}
jobs=${KELVIX_JOBS:-$(nproc)}
# GCC's "undefined" leaves out float-cast-overflow: a floating value converted to an integer type that
# cannot hold it (a voxel of a float file taken as an 8-bit label, say) is asked for by name.
flags="-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer"
flags+=" -fno-sanitize-recover=undefined,float-cast-overflow"
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVIX_BUILD_BENCHMARKS=OFF \
    -DKELVIX_SPLIT_DWARF=OFF \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined,float-cast-overflow" || exit 1
fi
# Only the file layer's programs, the reader programs and the replay drivers: the window libraries are
# not built here. The build files are brought up to date first, so that a target that moved since the
# last run is not asked for under its old name.
ninja -C "$build_dir" build.ninja >/dev/null || exit 1
mapfile -t targets < <(ninja -C "$build_dir" -t targets all |
  sed -n 's/^\(test_\(formats\|workspace\|models\|reading\)_[A-Za-z0-9]*\|replay_[a-z]*_[A-Za-z0-9]*\|kelvix-reader\|kelvix-failing-reader\): .*/\1/p' |
  sort -u)
cmake --build "$build_dir" --parallel "$jobs" --target "${targets[@]}" || exit 1

# Leaks of the toolkits' own singletons are not what this run looks for; any other report stops the
# program that made it.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
env -u DISPLAY ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" -L 'formats|workspace|models|reading|fuzz' "$@"
