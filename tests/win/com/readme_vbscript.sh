#!/usr/bin/env bash
# Runs the README's VBScript (the first ```vb block under "The control as a
# COM object") under Wine's cscript, against the simulator on the port
# the script names:
#   readme_vbscript.sh README KOLVAR WINE_RUN
# Passes when the script exits 0 having printed "weight ...". One change
# is made to the text: Wine's WScript.CreateObject refuses an event prefix
# (E_NOTIMPL, error 445), so the "Scale_" argument is dropped; the handler
# then never runs here and no "event" line is asked for (the C++ client
# tests the event). Nothing else is changed: when another program holds
# the port the script names, the test is skipped (status 77).
set -euo pipefail
readme=$1 kolvar=$2 wine_run=$3

dir=$(mktemp -d)
pid=
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2> /dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

script=$dir/readme.vbs
awk '
  /^#+[ \t]+The control as a COM object/ { section = 1; next }
  section && !copying && /^#+[ \t]/ { exit }
  section && !copying && /^```vb[ \t]*$/ { copying = 1; next }
  copying && /^```[ \t]*$/ { found = 1; exit }
  copying { print }
  END { if (!found) exit 1 }
' "$readme" > "$script" || {
  echo "no \`\`\`vb block under \"The control as a COM object\" in $readme" >&2
  exit 1
}
echo "--- the README's script:"
cat "$script"

with_prefix='WScript.CreateObject("Kolvar.Kolvar", "Scale_")'
without_prefix='WScript.CreateObject("Kolvar.Kolvar")'
grep -qF "$with_prefix" "$script" || {
  echo "the README's script no longer has $with_prefix, which this test" \
       "changes for Wine: update the test with the README" >&2
  exit 1
}
text=$(< "$script")
printf '%s\n' "${text//"$with_prefix"/"$without_prefix"}" > "$script"
echo "--- run with $without_prefix in place of $with_prefix"

port=$(grep -Eo 'RemotePort = [0-9]+' "$script" | head -n 1 | grep -Eo '[0-9]+$') || {
  echo "the README's script sets no RemotePort = N" >&2
  exit 1
}

exec {out}< <(exec "$kolvar" sim --tcp-server "$port" --load 2.5 --settle 0 \
                < /dev/null 2> "$dir/sim.err")
pid=$!
if ! read -r -t 10 -u "$out" line; then
  if grep -q 'Address already in use' "$dir/sim.err"; then
    echo "SKIPPED: port $port, which the README's script names, is taken" \
         "by another program:"
    cat "$dir/sim.err"
    exit 77
  fi
  echo "the simulator did not start on port $port:" >&2
  cat "$dir/sim.err" >&2
  exit 1
fi
echo "--- $line"

# cscript takes a script's path in Windows form only. Wine's cscript
# reports a script error nowhere and still exits 0, so the weight line is
# what shows that the script ran.
windows_script=Z:${script//\//\\}
status=0
output=$("$wine_run" cscript //nologo "$windows_script" 2>&1) || status=$?
echo "--- cscript (status $status):"
printf '%s\n' "$output"
if [ "$status" != 0 ]; then
  echo "FAIL: the README's script exited with status $status" >&2
  exit 1
fi
if ! grep -Eq '^weight [0-9]' <<< "$output"; then
  echo "FAIL: the README's script printed no \"weight ...\" line" >&2
  exit 1
fi
echo "the README's script read a weight"
