#!/usr/bin/env bash
# The one list of Debian packages the project needs to build, run, test and benchmark.
# Sourced by scripts/run.sh and scripts/test.sh; installs only what is missing.
set -euo pipefail

KV_APT_PACKAGES=(
  cmake ninja-build g++ pkgconf ccache lld
  qt6-base-dev qt6-websockets-dev qt6-multimedia-dev qt6-svg-dev qt6-tools-dev
  qt6-l10n-tools qt6-translations-l10n qt6-image-formats-plugins
  qcoro-qt6-dev libpoppler-qt6-dev libmd4c-dev libmd4c-html0-dev libzip-dev libssl-dev
  nlohmann-json3-dev libbenchmark-dev libfontconfig-dev
  fonts-noto-cjk fonts-noto-color-emoji fonts-dejavu-core fonts-droid-fallback fonts-material-design-icons-iconfont
  xvfb xauth xdotool tzdata
  python3-cryptography
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good pulseaudio libpulse-dev
)

# What the Windows host's tree needs besides: the cross compiler, and wine for its tests. Only
# scripts/test.sh installs these.
KV_APT_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix wine64 wine
)

# kv_install_deps [windows]: installs what is missing of the list, and with "windows" of the
# Windows tree's list too.
kv_install_deps() {
  local wanted=("${KV_APT_PACKAGES[@]}")
  [ "${1:-}" = windows ] && wanted+=("${KV_APT_WINDOWS_PACKAGES[@]}")
  local missing=()
  for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

# kv_configure_and_build <build dir> [target ...]: configures the build folder and builds the
# targets named, or every target when none is named. The benchmarks are part of the tree only
# when KV_BUILD_BENCH=ON is set (scripts/bench.sh). The libraries are compiled in batches unless
# KV_UNITY_BUILD=OFF is set (cmake/unity_build.cmake).
kv_configure_and_build() {
  local build_dir="$1"; shift
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${KV_BUILD_TYPE:-Release}" \
    -DKV_BUILD_BENCH="${KV_BUILD_BENCH:-OFF}" -DKV_UNITY_BUILD="${KV_UNITY_BUILD:-ON}" "${launcher[@]}"
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  cmake --build "$build_dir" --parallel "$(nproc)" "${targets[@]}"
}

# kv_configure_and_build_windows <build dir>: cross-builds the Windows host and its tests
# (host/win32, with the mingw-w64 toolchain file) in their own build folder.
kv_configure_and_build_windows() {
  local build_dir="$1"
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S host/win32 -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" "${launcher[@]}"
  cmake --build "$build_dir" --parallel "$(nproc)"
}
