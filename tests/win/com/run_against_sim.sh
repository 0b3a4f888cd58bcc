#!/usr/bin/env bash
# Runs a command with a simulated scale on TCP:
#   run_against_sim.sh KOLVAR -- COMMAND...
# starts the Linux simulator (KOLVAR sim --tcp-server 0, 2.5 kg, settled)
# and runs COMMAND with the port it listens on as its last argument and in
# KOLVAR_TEST_SIM_PORT. Its status is the command's.
set -euo pipefail
kolvar=$1
shift
[ "${1:-}" = "--" ] && shift
exec {out}< <(exec "$kolvar" sim --tcp-server 0 --load 2.5 --settle 0 \
                < /dev/null 2> /dev/null)
pid=$!
trap 'kill "$pid" 2> /dev/null || true' EXIT
if ! read -r -t 10 -u "$out" line; then
  echo "the simulator did not start" >&2
  exit 1
fi
port=$(grep -o '127\.0\.0\.1:[0-9]*' <<< "$line" | head -n 1)
port=${port#*:}
export KOLVAR_TEST_SIM_PORT=$port
status=0
"$@" "$port" || status=$?
exit "$status"
