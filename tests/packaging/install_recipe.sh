#!/usr/bin/env bash
# Runs the README's install recipe as the README shows it, from the
# project's root, staged into a fresh folder (DESTDIR, so that the recipe's
# own --prefix stands), and uses what it installed as users' projects would:
#   - the installed libraries carry their SOVERSION, and kolvar-setup starts
#     from the prefix by its own run path;
#   - the core consumer (tests/consumer) configures with Qt made unfindable,
#     though the Qt targets are installed, and its programs run, the README's
#     embedding example on a simulated scale;
#   - the Qt consumer (tests/consumer/qt) asks for COMPONENTS qt and shows
#     the property sheet offscreen;
#   - asking for qt where Qt cannot be found, or from an install without the
#     Qt front end, fails at configure time and says why.
#   install_recipe.sh SOURCE_DIR
# The recipe's `nproc` gives JOBS (default: the processor count).
set -euo pipefail
source_dir="$(cd "$1" && pwd)"
consumers="$source_dir/tests/consumer"
scratch="$(mktemp -d)"
sim=""
cleanup() {
  [ -z "$sim" ] || kill "$sim" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
# Runs a command with its output in a log that is shown only on failure.
quietly() {
  local log="$scratch/$1.log"
  shift
  "$@" > "$log" 2>&1 || { cat "$log"; fail "$*"; }
}

# The first code block under the README's "Installing" heading.
recipe="$scratch/recipe.sh"
awk '
  /^#+[ \t]+Installing/ { section = 1; next }
  section && !copying && /^#+[ \t]/ { exit }
  section && !copying && /^```/ { copying = 1; next }
  copying && /^```[ \t]*$/ { found = 1; exit }
  copying { print }
  END { if (!found) exit 1 }
' "$source_dir/README.md" > "$recipe" \
  || fail "no code block under an Installing heading in README.md"
prefix="$(sed -n 's/^cmake --install .*--prefix \([^ ]*\).*/\1/p' "$recipe")"
[ -n "$prefix" ] || fail "the README's install recipe gives no --prefix"
stage="$scratch/stage"
root="$stage$prefix"
echo "The README's install recipe, staged in DESTDIR=$stage:"
sed 's/^/  /' "$recipe"
(cd "$source_dir" &&
  quietly recipe env DESTDIR="$stage" OMP_NUM_THREADS="${JOBS:-$(nproc)}" \
    bash -euo pipefail "$recipe")

# What it installed.
config="$(find "$root" -name KolvarConfig.cmake)"
[ -n "$config" ] || fail "no KolvarConfig.cmake under $root"
libdir="$(dirname "$(dirname "$(dirname "$config")")")"
version="$("$root/bin/kolvar" --version)"
version="${version##* }"
for lib in kolvar kolvar_posix kolvar_pages kolvar_qt; do
  file="$libdir/lib$lib.so.$version"
  [ -f "$file" ] || fail "no lib$lib.so.$version in $libdir"
  readelf -dW "$file" | grep -q "SONAME.*\[lib$lib\.so\.${version%%.*}\]" \
    || fail "lib$lib.so.$version has not the SONAME lib$lib.so.${version%%.*}"
done
for file in bin/kolvar-setup include/kolvar/qt/property_sheet.h; do
  [ -e "$root/$file" ] || fail "no $file in the install"
done
[ -f "$(dirname "$config")/KolvarQtTargets.cmake" ] || fail "no KolvarQtTargets.cmake"
env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen "$root/bin/kolvar-setup" --help \
  > "$scratch/setup-help.txt" 2>&1 \
  || { cat "$scratch/setup-help.txt"; fail "the installed kolvar-setup does not start"; }
echo "Installed: lib{kolvar,kolvar_posix,kolvar_pages,kolvar_qt}.so.$version, kolvar, kolvar-setup"

# A simulated scale for the README's example, from the installed command.
"$root/bin/kolvar" sim --tcp-server 0 --load 2.5 < /dev/null > "$scratch/sim.out" 2>&1 &
sim=$!
tcp=""
for _ in $(seq 100); do
  tcp="$(sed -n 's/^Simulated TQS scale on TCP \([^ ]*\) .*/\1/p' "$scratch/sim.out")"
  [ -n "$tcp" ] && break
  sleep 0.1
done
[ -n "$tcp" ] || { cat "$scratch/sim.out"; fail "the simulated scale did not start"; }

# The core alone, with Qt made unfindable: Qt must not be looked up.
"$consumers/extract_example.sh" "$source_dir/README.md" > "$scratch/example.cpp"
core="$scratch/core"
quietly core-configure cmake -S "$consumers" -B "$core" -DCMAKE_PREFIX_PATH="$root" \
  -DKOLVAR_EXAMPLE="$scratch/example.cpp" -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON
quietly core-build cmake --build "$core" -j2
"$core/consumer" > /dev/null || fail "the core consumer"
"$core/newer_standard" || fail "the C++23 core consumer"
output="$("$core/embedding_example" "$tcp" 2>&1)" \
  || { echo "$output"; fail "the README's example on $tcp"; }
echo "The core consumer, Qt unfindable: the README's example on $tcp:"
echo "  ${output//$'\n'/$'\n'  }"

# The Qt front end, asked for.
qt="$scratch/qt"
quietly qt-configure cmake -S "$consumers/qt" -B "$qt" -DCMAKE_PREFIX_PATH="$root"
quietly qt-build cmake --build "$qt" -j2
output="$(QT_QPA_PLATFORM=offscreen "$qt/qt_consumer" 2>&1)" \
  || { echo "$output"; fail "the Qt consumer"; }
echo "The Qt consumer, COMPONENTS qt, offscreen:"
echo "  $(echo "$output" | grep -E '^(page|applied):' | tr '\n' ' ')"

# Asked for and not to be had: the configure fails, saying why.
refused() {
  local name="$1" words="$2" where="$3"
  shift 3
  if cmake -S "$consumers/qt" -B "$scratch/$name" -DCMAKE_PREFIX_PATH="$where" "$@" \
      > "$scratch/$name.log" 2>&1; then
    fail "COMPONENTS qt configured $name"
  fi
  # CMake wraps the reason; joined again it must hold the words.
  tr -s ' \n' ' ' < "$scratch/$name.log" | grep -qF "$words" \
    || { cat "$scratch/$name.log"; fail "COMPONENTS qt $name does not say \"$words\""; }
}
refused without-qt "needs Qt 6.2 Widgets, which was not found" "$root" \
  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON
core_only="$scratch/core-only"
cp -a "$root" "$core_only"
rm -f "$core_only/$(dirname "${config#"$root/"}")"/KolvarQtTargets*.cmake
refused without-front-end "installed without its Qt front end" "$core_only"
echo "COMPONENTS qt without Qt, and without the front end installed: refused, with the reason."
echo "The README's install recipe installed a working Kolvar, with and without Qt."
