#!/usr/bin/env bash
# Runs a command with simulated scales on COM ports under Wine:
#   with_simulated_com_ports.sh KOLVAR WINE_RUN PREFIX NAME=SIM_OPTIONS... -- COMMAND...
# For each NAME it starts the Linux simulator (KOLVAR sim --pty SIM_OPTIONS),
# links the pseudo-terminal into the Wine prefix as a COM port, and exports
# KOLVAR_TEST_COM_NAME=COMn; after the command it stops the simulators and
# removes the links. Its status is the command's.
set -euo pipefail
kolvar=$1 wine_run=$2 prefix=$3
shift 3
"$wine_run" --prepare
pids=()
links=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  for link in "${links[@]}"; do rm -f "$link"; done
}
trap cleanup EXIT
# High port numbers, one set for each run, so parallel runs do not meet.
number=$((60 + ($$ % 30) * 6))
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  name=${1%%=*}
  options=${1#*=}
  shift
  # shellcheck disable=SC2086  # the options are words
  exec {out}< <(exec "$kolvar" sim --pty $options < /dev/null 2> /dev/null)
  pids+=("$!")
  if ! read -r -t 10 -u "$out" line; then
    echo "the simulator for $name did not start" >&2
    exit 1
  fi
  pty=$(grep -o '/dev/pts/[0-9]*' <<< "$line" | head -n 1)
  link="$prefix/dosdevices/com$number"
  ln -sfn "$pty" "$link"
  links+=("$link")
  export "KOLVAR_TEST_COM_$name=COM$number"
  number=$((number + 1))
done
[ "${1:-}" = "--" ] && shift
status=0
"$@" || status=$?
exit "$status"
