#!/usr/bin/env bash
# Writes the kolvar man page with help2man: the page itself from
# `kolvar --help` and `kolvar --version`, a COMMANDS section with each
# subcommand's --help, formatted by help2man as well, and an EXIT STATUS
# section from the table that `kolvar --help` ends with.
#   kolvar_man_page.sh PROGRAM OUTPUT
set -euo pipefail
program="$1"
output="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

version="$("$program" --version)"
subcommands="$("$program" --help |
  awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 }')"
[ -n "$subcommands" ] || { echo "$0: $program --help lists no subcommands" >&2; exit 1; }

include="$scratch/commands.h2m"
echo "[COMMANDS]" > "$include"
for sub in $subcommands; do
  wrapper="$scratch/$sub"
  printf '#!/bin/sh\nexec "%s" %s "$@"\n' "$program" "$sub" > "$wrapper"
  chmod +x "$wrapper"
  usage="$("$program" "$sub" --help | sed -n 's/^Usage: //p' | head -n 1)"
  echo ".SS \"$usage\"" >> "$include"
  # The subcommand's description and options as help2man formats them; its
  # headings become bold paragraphs, as a man page has only two levels.
  help2man --no-info --version-string="${version##* }" --name "$sub" "$wrapper" |
    sed -e '1,/^\.SH DESCRIPTION/d' -e 's/^\.SH OPTIONS$/.SH Options:/' \
        -e 's/^\.S[HS] "\{0,1\}\([^"]*\)"\{0,1\}$/.PP\n\\fB\1\\fR/' >> "$include"
done

# The exit statuses, which `kolvar --help` ends with (one table for every
# command), as a section of their own: "  CODE  TEXT" lines under the
# heading.
echo "[EXIT STATUS]" >> "$include"
"$program" --help | sed -n '/^Exit status/,$p' | sed 1d |
  while read -r code text; do
    [ -n "$code" ] || continue
    printf '.TP\n.B %s\n%s\n' "$code" "$(printf '%s' "$text" | sed 's/-/\\-/g')"
  done >> "$include"
# The page's description is the rest of --help.
top="$scratch/kolvar"
cat > "$top" <<EOF2
#!/bin/sh
if [ "\$1" = --help ]; then
  "$program" --help | sed '/^Exit status/,\$d'
else
  exec "$program" "\$@"
fi
EOF2
chmod +x "$top"

help2man --no-info --section=1 \
  --name "talk to a weighing scale that speaks the TQS protocol" \
  --include "$include" --output "$output" "$top"
