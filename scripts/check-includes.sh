#!/usr/bin/env bash
# Builds the libraries that normally compile as one unit (KELVIX_UNITY_BUILD) source by source, in a
# build folder of their own: a source that leans on what another source of the unit included then
# fails to compile here.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${KELVIX_ONEBYONE_BUILD_DIR:-build-onebyone}
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVIX_UNITY_BUILD=OFF \
    -DKELVIX_BUILD_TESTS=OFF -DKELVIX_BUILD_BENCHMARKS=OFF ${KELVIX_WERROR:+-DKELVIX_WERROR=$KELVIX_WERROR}
fi
mapfile -t targets < <(grep -l 'kelvix_add_library([a-z0-9_]* .*UNITY' src/*/CMakeLists.txt |
  sed 's#src/\([^/]*\)/CMakeLists.txt#kelvix_\1#')
cmake --build "$build_dir" --parallel "${KELVIX_JOBS:-$(nproc)}" --target "${targets[@]}"
echo "Built source by source: ${targets[*]}"
