#!/usr/bin/env bash
# Runs a Windows program on the X display it is given (xvfb-run's), in a
# Wine prefix of its own with kolvar_ocx.dll registered:
#   in_display_prefix.sh WINE64 WINESERVER PREFIX DLL -- PROGRAM ARGS...
# The prefix's session starts on that display and ends with the program:
# the other suites share a session without one, where no window shows.
# Wine draws a desktop of its own there (no window manager is needed), so
# the windows come with their frames.
set -euo pipefail
wine=$1 server=$2 prefix=$3 dll=$4
shift 4
[ "${1:-}" = "--" ] && shift
export WINEPREFIX=$prefix
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$prefix"
(
  flock 9
  if [ ! -f "$prefix/.kolvar-ready" ]; then
    "$wine" wineboot -i > "$prefix.log" 2>&1
    "$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Kolvar /f \
      >> "$prefix.log" 2>&1
    "$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Kolvar \
      /d 1024x768 /f >> "$prefix.log" 2>&1
    "$server" -w
    touch "$prefix/.kolvar-ready"
  fi
) 9> "$prefix.lock"
"$wine" regsvr32 /s "Z:$dll"
status=0
"$wine" "$@" || status=$?
"$wine" regsvr32 /s /u "Z:$dll" || status=1
# The session ends here, while its display is still there.
"$server" -w
exit "$status"
