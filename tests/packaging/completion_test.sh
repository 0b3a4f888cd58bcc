#!/usr/bin/env bash
# Completes command lines with the kolvar bash completion and compares the
# offered words with the expected ones.
#   completion_test.sh PROGRAM COMPLETION_SCRIPT
set -uo pipefail
program="$1"
# shellcheck source=/dev/null
source "$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/saved.props" "$scratch/serial-adapter"

failures=0
# expect "WORDS BEFORE THE CURSOR|WORD AT THE CURSOR" "OFFERED WORDS, SORTED"
expect() {
  local before="${1%|*}" cur="${1##*|}" offered
  read -ra COMP_WORDS <<<"$program $before"
  COMP_WORDS+=("$cur")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _kolvar
  offered="$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' ')"
  if [ "$offered" != "$2" ]; then
    echo "kolvar $before $cur<TAB>: offered \"$offered\", expected \"$2\""
    failures=$((failures + 1))
  fi
}

expect "|" "console demo gateway ports sim status tare units watch weigh zero"
expect "|w" "watch weigh"
expect "|--v" "--version"
expect "weigh|--se" "--serial --settings"
expect "weigh|--h" "--help --high"
expect "sim|--" "--at-once --bind --fault --help --link --load --pty --replay --serial --settings --settle --tcp-client --tcp-server --wire"
expect "watch --mode|" "high metrology standard"
expect "watch --rate|f" "fastest"
expect "watch --mode =|m" "metrology"
expect "weigh --json|--m" "--metrology"
expect "console --store|$scratch/sa" "$scratch/saved.props"
expect "weigh --store|$scratch/sa" "$scratch/saved.props"
expect "weigh --serial|$scratch/ser" "$scratch/serial-adapter"
expect "weigh|--st" "--stable --store"
expect "weigh|--sa" "--save"
expect "watch --trace|$scratch/sa" "$scratch/saved.props"
expect "sim --replay|$scratch/sa" "$scratch/saved.props"
expect "weigh --tcp-client|" ""
expect "sim --load|" ""
expect "gateway|$scratch/sa" "$scratch/saved.props"
expect "gateway|--" "--check --help"

[ "$failures" -eq 0 ] || { echo "$failures completion(s) wrong"; exit 1; }
echo "All completions as expected."
