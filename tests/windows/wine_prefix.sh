#!/usr/bin/env bash
# A wine prefix of the tests' own, made once for all the Windows tests and removed after them:
#   wine_prefix.sh create DIR   a fresh prefix in DIR, with the null display driver
#   wine_prefix.sh remove DIR   its wine server stopped, DIR removed
# Without a display, every console call fails unless the display driver is the null one.
set -euo pipefail
action=${1:?usage: wine_prefix.sh create|remove DIR}
dir=${2:?usage: wine_prefix.sh create|remove DIR}
export WINEPREFIX="$dir/prefix" HOME="$dir" WINEDEBUG=-all WINEDLLOVERRIDES='winedbg.exe=d'
case "$action" in
  create)
    rm -rf "$dir"
    mkdir -p "$dir"
    timeout 300 wineboot -i </dev/null >/dev/null 2>&1
    timeout 60 wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
    timeout 60 wineserver -w
    ;;
  remove)
    if [ -d "$WINEPREFIX" ]; then timeout 60 wineserver -k 2>/dev/null || true; fi
    rm -rf "$dir"
    ;;
  *) echo "wine_prefix.sh: unknown action $action" >&2; exit 2 ;;
esac
