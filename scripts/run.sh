#!/usr/bin/env bash
# Installs what is missing, builds the program and what it loads (the application module and the
# modules beside it) but no test or benchmark, and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
kv_install_deps
kv_configure_and_build build kalmo_vessa
cd build/bin
exec ./kalmo_vessa "$@"
