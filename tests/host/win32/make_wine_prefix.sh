#!/usr/bin/env bash
# Makes the cross-built tree's wine prefix once (the first test run); later runs find it made.
set -euo pipefail
: "${KV_WINEPREFIX:?KV_WINEPREFIX names the wine prefix}"
export WINEPREFIX="$KV_WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
if [ -f "$WINEPREFIX/.kv_ready" ]; then exit 0; fi
rm -rf "$WINEPREFIX"
xvfb-run -a -s "-screen 0 2560x1600x24" bash -c 'wineboot -i && wineserver -w'
test -f "$WINEPREFIX/system.reg"
touch "$WINEPREFIX/.kv_ready"
