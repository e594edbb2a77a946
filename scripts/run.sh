#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
kv_install_deps
kv_configure_and_build build
cd build/bin
exec ./kalmo_vessa "$@"
