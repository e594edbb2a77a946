#!/usr/bin/env bash
# Installs what is missing, builds the program and every benchmark, and runs each benchmark
# program in turn. Arguments are handed to every benchmark (e.g. --benchmark_filter=...).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
kv_install_deps
KV_BUILD_BENCH=ON kv_configure_and_build build kv_benchmarks
status=0
for b in build/bench/bench_*; do
  if [ -f "$b" ] && [ -x "$b" ]; then
    "$b" "$@" || status=1
  fi
done
exit $status
