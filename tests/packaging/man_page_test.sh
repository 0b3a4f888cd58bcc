#!/usr/bin/env bash
# The generated man page names the version, has a section for every
# subcommand that lists each of its options, and the exit statuses.
#   man_page_test.sh PROGRAM MAN_PAGE
set -euo pipefail
program="$1"
page="$2"
fail() {
  echo "$page: $*"
  exit 1
}
version="$("$program" --version)"
grep -q "^\.TH KOLVAR \"1\" \"[^\"]*\" \"$version\"" "$page" || fail "no title line with \"$version\""
grep -q '^\.SH COMMANDS' "$page" || fail "no COMMANDS section"
subcommands="$("$program" --help |
  awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 }')"
[ -n "$subcommands" ] || fail "$program --help lists no subcommands"
for sub in $subcommands; do
  # The title may go on with the subcommand's positional arguments.
  section="$(awk -v title=".SS \"kolvar $sub [OPTIONS]" '
    $0 == title "\"" || index($0, title " ") == 1 { on = 1; next }
    on && /^\.S[HS] / { exit } on { print }' "$page")"
  [ -n "$section" ] || fail "no section for kolvar $sub"
  for option in $("$program" "$sub" --help | grep -oE '^  (-[a-z],)?--[a-z-]+' | sed 's/.*--//'); do
    grep -qF -- "\\-\\-${option//-/\\-}" <<<"$section" || fail "kolvar $sub: --$option missing"
  done
done
# One table of exit statuses, in a section of its own.
statuses="$(awk '/^\.SH "EXIT STATUS"/ { on = 1; next } on && /^\.SH / { exit }
  on && /^\.B / { print $2 }' "$page" | paste -sd' ')"
[ "$statuses" = "0 1 2 130 141" ] || fail "EXIT STATUS lists \"$statuses\", not 0 1 2 130 141"
if command -v groff > /dev/null; then
  warnings="$(groff -man -Tutf8 -ww -z "$page" 2>&1)"
  [ -z "$warnings" ] || fail "groff warns: $warnings"
fi
echo "The man page covers $version and its subcommands: ${subcommands//$'\n'/ }."
