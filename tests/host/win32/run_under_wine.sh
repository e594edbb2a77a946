#!/usr/bin/env bash
# Runs one Windows program of the cross-built tree under wine, with its own virtual X screen
# (large enough for a 1920x1080 window at 150 %), in the tree's one wine prefix, and stops that
# prefix's wine server afterwards so that the next program starts clean. The exit code is the
# program's.
set -uo pipefail
: "${KV_WINEPREFIX:?KV_WINEPREFIX names the wine prefix}"
export WINEPREFIX="$KV_WINEPREFIX" WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8 WINEARCH=win64
exec xvfb-run -a -s "-screen 0 2560x1600x24" bash -c '
  wine "$@"
  rc=$?
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  exit $rc' run_under_wine "$@"
