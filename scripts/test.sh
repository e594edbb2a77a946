#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the Linux tree in build, and
# the Windows host cross-built in build-win32 with its tests under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
kv_install_deps windows
kv_configure_and_build build
kv_configure_and_build_windows build-win32
status=0
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 300 || status=1
# One program at a time: they share the tree's wine prefix.
ctest --test-dir build-win32 --output-on-failure --timeout 300 || status=1
exit $status
