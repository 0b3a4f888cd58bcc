#!/usr/bin/env bash
# kolvar-setup's texts need no display: --help, --version and a missing
# FILE work with no X server to reach, and the man page made from them
# covers every option.
#   setup_program_test.sh PROGRAM [MAN_PAGE]
set -euo pipefail
program="$1"
page="${2:-}"
fail() {
  echo "$*"
  exit 1
}
# As on a machine without a display: the X platform, and nothing to open.
headless() { env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$program" "$@"; }

help="$(headless --help 2>&1)" || fail "--help ended with status $?: $help"
grep -q '^Usage: .*kolvar-setup \[options\] FILE\.\.\.' <<<"$help" || fail "--help: no usage line: $help"
options="$(grep -oE '^  (-[a-z], )?--[a-z-]+' <<<"$help" | sed 's/.*--//')"
for option in test screenshot version help; do
  grep -qx "$option" <<<"$options" || fail "--help does not list --$option"
done
version="$(headless --version 2>&1)" || fail "--version ended with status $?: $version"
[[ "$version" =~ ^kolvar-setup\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version says \"$version\""
status=0
usage="$(headless 2>&1)" || status=$?
[ "$status" -eq 2 ] || fail "without FILE: status $status, not 2: $usage"
grep -q 'name at least one property file' <<<"$usage" || fail "without FILE: $usage"
# A command line it cannot take is a usage error, in words, not a dead
# window system; Qt's own options are still left to Qt.
for wrong in --bogus --screenshot; do
  status=0
  usage="$(headless "$wrong" 2>&1)" || status=$?
  [ "$status" -eq 2 ] || fail "$wrong: status $status, not 2: $usage"
  grep -q '^kolvar-setup: .*(--help says more)$' <<<"$usage" || fail "$wrong: $usage"
done
headless -platform offscreen --help > /dev/null 2>&1 || fail "-platform offscreen --help ended with status $?"

if [ -n "$page" ]; then
  grep -q "^\.TH KOLVAR-SETUP \"1\" \"[^\"]*\" \"$version\"" "$page" || fail "$page: no title line with \"$version\""
  for option in $options; do
    grep -qF -- "\\-\\-${option//-/\\-}" "$page" || fail "$page: --$option missing"
  done
  if command -v groff > /dev/null; then
    warnings="$(groff -man -Tutf8 -ww -z "$page" 2>&1)"
    [ -z "$warnings" ] || fail "$page: groff warns: $warnings"
  fi
fi
echo "kolvar-setup gives its help, version and usage error without a display${page:+, and its man page covers them}."
