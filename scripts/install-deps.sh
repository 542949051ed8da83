#!/usr/bin/env bash
# Installs the Debian 12 packages Kelvix builds and tests with; does nothing when all are present.
set -euo pipefail
packages=(
  cmake ninja-build g++ ccache pkg-config python3 clang-format git
  libinsighttoolkit5-dev libvtk9-dev libfltk1.3-dev fluid libteem-dev libfftw3-dev
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libbz2-dev libpng-dev libjpeg-dev libtiff-dev
  xvfb xauth libxcomposite1
  teem-apps # Teem's unu and tend: the DWI tests check Kelvix's files against them (never used by the program)
  python3-nibabel # the NIfTI library of the field's Python tools (dipy's): the NIfTI layout tests write their files with it
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
