#!/usr/bin/env bash
# Prints the first C++ block under the README's "Embedding" heading, so the
# consumer test compiles exactly what the README shows.
#   extract_example.sh README.md > example.cpp
set -euo pipefail
awk '
  /^#+[ \t]+Embedding/ { section = 1; next }
  section && !copying && /^#+[ \t]/ { exit }
  section && !copying && /^```(cpp|c\+\+)[ \t]*$/ { copying = 1; next }
  copying && /^```[ \t]*$/ { found = 1; exit }
  copying { print }
  END { if (!found) exit 1 }
' "$1" || { echo "$0: no \`\`\`cpp block under an Embedding heading in $1" >&2; exit 1; }
