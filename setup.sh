#!/usr/bin/env bash
# Installs what Orvessa needs on a Debian machine and builds it into build/.
# Safe to run again: installed packages are skipped and the build is
# incremental. Usage: ./setup.sh [--no-build]
set -euo pipefail
cd "$(dirname "$0")"

packages=(
  build-essential cmake ninja-build pkg-config
  chromium view3dscene
  libfreeimage-dev libvips-dev libcurl4-openssl-dev nlohmann-json3-dev
  libxml2-dev libtinygltf-dev
  libcpp-httplib-dev libcli11-dev zlib1g-dev
  libsqlite3-dev libssl-dev libboost-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  patch
  xvfb x11-apps x11-utils xdotool
  libx11-dev
  openbox
  desktop-file-utils shared-mime-info
  # Fonts for the major scripts (Latin, Greek, Cyrillic, Arabic, Hebrew,
  # Indic, Thai, Chinese, Japanese, Korean): without them Chromium draws such
  # pages in empty boxes, and the 3D view builds its glyphs from these too.
  fonts-noto-core fonts-noto-cjk
)
# The scene browser page is an npm module, pinned by the lock file. Debian
# ships npm apart from nodejs; NodeSource's nodejs carries its own (and
# conflicts with Debian's npm).
if [[ -f package.json ]]; then
  packages+=(nodejs)
  if ! command -v npm >/dev/null; then packages+=(npm); fi
fi

sudo=()
if [[ "$(id -u)" -ne 0 ]]; then sudo=(sudo); fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  "${sudo[@]}" apt-get update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [[ -f package-lock.json ]]; then
  npm ci --no-audit --no-fund
  # Fixes to the pinned modules (each patch says what it changes). npm ci
  # has just installed them afresh, so each applies whole. (A dry run is no
  # test of that: it checks every section against the file as it was, and
  # later fixes build on earlier ones.)
  for fix in patches/*.patch; do
    if ! patch -p1 --forward --silent --no-backup-if-mismatch -r - <"$fix" >/dev/null; then
      echo "setup: $fix does not apply to the installed module" >&2
      exit 1
    fi
  done
fi

if [[ "${1:-}" == "--no-build" ]]; then exit 0; fi

generator=()
if [[ ! -f build/CMakeCache.txt ]]; then generator=(-G Ninja); fi
cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
# Record the installed version where scripts read it (getVersion); a
# registry it cannot write is reported, and the build stays usable.
build/ovonline install || echo "setup: the installed version was not recorded" >&2
