#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
kv_install_deps
kv_configure_and_build build
export QT_QPA_PLATFORM=offscreen
# A test that fails under heavy load is run again (up to 3 times) before the run fails.
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 300 --repeat until-pass:3
