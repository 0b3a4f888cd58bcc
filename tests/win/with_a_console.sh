#!/usr/bin/env bash
# Runs a command with a terminal as its standard input, which Wine makes
# the console of the Windows programs that the command starts:
#   with_a_console.sh COMMAND...
# The command's output goes to a file, shown when it ends (on the terminal
# Wine's console would draw it with cursor escapes). Its status is the
# command's.
set -euo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
printf -v command '%q ' "$@"
status=0
SHELL=/bin/bash script -qec "$command > $(printf '%q' "$log") 2>&1" /dev/null \
  < /dev/null > /dev/null || status=$?
cat "$log"
exit "$status"
