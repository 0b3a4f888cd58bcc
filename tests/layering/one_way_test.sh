#!/usr/bin/env bash
# The core's parts include only what lies beneath them, so no include runs
# back up to the control: each folder of src/ below names the folders of
# src/ its files may include (public headers, kolvar/, always may).
#   one_way_test.sh SOURCE_DIR
set -euo pipefail
src="$1/src"
declare -A may=(
  [base]=""
  [host]=""
  [trace]="base"
  [links]="base"
  [protocol]="base links trace"
  [updates]="base protocol"
)
failed=0
for part in "${!may[@]}"; do
  allowed=" $part ${may[$part]} kolvar "
  while IFS=: read -r file line text; do
    folder=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<< "$text")
    if [[ "$allowed" != *" $folder "* ]]; then
      echo "$file:$line includes $folder/, which lies above $part/: $text"
      failed=1
    fi
  done < <(grep -rnE '^#include "[a-z_]+/' "$src/$part" || true)
done
if [ "$failed" -ne 0 ]; then
  echo "Move what both need beneath them, or pass it in through a narrow interface."
  exit 1
fi
echo "1 passed, 0 failed"
