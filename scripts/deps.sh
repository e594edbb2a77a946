#!/usr/bin/env bash
# The one list of Debian packages the project needs to build, run, test and benchmark.
# Sourced by scripts/run.sh and scripts/test.sh; installs only what is missing.
set -euo pipefail

KV_APT_PACKAGES=(
  cmake ninja-build g++ pkgconf ccache
  qt6-base-dev qt6-websockets-dev qt6-multimedia-dev qt6-svg-dev qt6-tools-dev
  qt6-l10n-tools qt6-translations-l10n qt6-image-formats-plugins
  qcoro-qt6-dev libpoppler-qt6-dev libmd4c-dev libmd4c-html0-dev libzip-dev libssl-dev
  nlohmann-json3-dev libbenchmark-dev libfontconfig-dev
  fonts-noto-cjk fonts-noto-color-emoji fonts-dejavu-core fonts-droid-fallback fonts-material-design-icons-iconfont
  xvfb xauth xdotool tzdata
  python3-cryptography
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good pulseaudio
)

kv_install_deps() {
  local missing=()
  for p in "${KV_APT_PACKAGES[@]}"; do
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
# targets named, or every target when none is named.
kv_configure_and_build() {
  local build_dir="$1"; shift
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${KV_BUILD_TYPE:-Release}" "${launcher[@]}"
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  cmake --build "$build_dir" --parallel "$(nproc)" "${targets[@]}"
}
