#!/usr/bin/env bash
# Installs Kolvar into scratch prefixes, once with static and once with shared
# libraries, and builds the README's embedding example against each as a
# user's project would: with find_package(Kolvar) and with pkg-config. Every
# build runs, the example on a simulated scale over TCP and over a
# pseudo-terminal. This build tree gives one kind of library; the other kind
# is configured beside it and only its libraries are built (and the decoder
# benchmark, where this tree has benchmarks).
#   check.sh BUILD_DIR SOURCE_DIR PROGRAM static|shared
# CONSUMER_CXX_FLAGS, when set, goes to every consumer compile.
set -euo pipefail
build_dir="$1"
source_dir="$2"
program="$3"
this_kind="$4"
here="$(cd "$(dirname "$0")" && pwd)"
cxx="${CXX:-c++}"
scratch="$(mktemp -d)"
sims=()
cleanup() {
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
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
has_symbols() { readelf -SW "$1" | grep -q '\.symtab'; }

"$here/extract_example.sh" "$source_dir/README.md" > "$scratch/example.cpp"

# The two installs: this tree's, whole, and the libraries of the other kind.
case "$this_kind" in
  static) other_kind=shared other_flag=ON ;;
  shared) other_kind=static other_flag=OFF ;;
  *) fail "the kind of library is static or shared, not \"$this_kind\"" ;;
esac
quietly "install-$this_kind" cmake --install "$build_dir" --prefix "$scratch/$this_kind"
# Built as this tree is: its build type, flags and options.
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"; }
same_as_here=()
for name in CMAKE_BUILD_TYPE CMAKE_CXX_FLAGS KOLVAR_WERROR KOLVAR_INSTALL_STRIP; do
  value="$(cached "$name")"
  [ -z "$value" ] || same_as_here+=("-D$name=$value")
done
strip="$(cached KOLVAR_INSTALL_STRIP)"
# The other kind's libraries, and the decoder benchmark where this tree has
# benchmarks, since it links the core's private decoders. (The Qt libraries
# of a shared build are the install recipe's test.)
bench="$(cached KOLVAR_BUILD_BENCH)"
targets=(kolvar_posix)
[ "$bench" != ON ] || targets+=(kolvar_decoder_bench)
quietly "configure-$other_kind" cmake -S "$source_dir" -B "$scratch/build-$other_kind" \
  -DBUILD_SHARED_LIBS="$other_flag" "${same_as_here[@]}" \
  -DKOLVAR_QT=OFF -DKOLVAR_BUILD_TESTS=OFF -DKOLVAR_BUILD_BENCH="${bench:-OFF}"
quietly "build-$other_kind" cmake --build "$scratch/build-$other_kind" -j2 \
  --target "${targets[@]}"
for component in Kolvar_Runtime Kolvar_Development; do
  quietly "install-$other_kind-$component" cmake --install "$scratch/build-$other_kind" \
    --prefix "$scratch/$other_kind" --component "$component"
done

# What the whole install holds besides the libraries.
prefix="$scratch/$this_kind"
[ -x "$prefix/bin/kolvar" ] || fail "no bin/kolvar in the install"
if [ "$strip" = ON ] && has_symbols "$prefix/bin/kolvar"; then
  fail "the installed kolvar is not stripped"
fi
[ -f "$prefix/share/bash-completion/completions/kolvar" ] \
  || fail "no bash completion in the install"
if [ -f "$build_dir/apps/kolvar.1" ]; then
  [ -f "$prefix/share/man/man1/kolvar.1" ] || fail "no man page in the install"
fi
[ "$("$prefix/bin/kolvar" --version)" = "$("$program" --version)" ] \
  || fail "the installed kolvar --version differs from the built one"

# The libraries of each kind export no name that the installed headers do
# not declare, and a shared library is stripped and carries the project's
# version, its major version as SOVERSION.
version="$("$program" --version)"
version="${version##* }"
for kind in static shared; do
  prefix="$scratch/$kind"
  pc="$(find "$prefix" -name kolvar.pc)"
  [ -n "$pc" ] || fail "no kolvar.pc in the $kind install"
  libdir="$(dirname "$(dirname "$pc")")"
  for lib in kolvar kolvar_posix; do
    if [ "$kind" = shared ]; then
      file="$libdir/lib$lib.so.$version"
      [ -f "$file" ] || fail "no lib$lib.so.$version in $libdir"
      readelf -dW "$file" | grep -q "SONAME.*\[lib$lib\.so\.${version%%.*}\]" \
        || fail "lib$lib.so.$version has not the SONAME lib$lib.so.${version%%.*}"
      if [ "$strip" = ON ] && has_symbols "$file"; then
        fail "the installed lib$lib.so is not stripped"
      fi
      [ -L "$libdir/lib$lib.so" ] || fail "no lib$lib.so link for the linker"
    else
      file="$libdir/lib$lib.a"
      [ -f "$file" ] || fail "no lib$lib.a in $libdir"
    fi
    names="$(readelf -sW "$file" |
      awk '($5 == "GLOBAL" || $5 == "WEAK") && $6 == "DEFAULT" && $7 != "UND" { print $8 }' |
      c++filt | grep -o 'kolvar::[A-Za-z_][A-Za-z0-9_]*' | sort -u)"
    [ -n "$names" ] || fail "$file exports nothing of kolvar"
    for name in $names; do
      grep -qw "${name#kolvar::}" "$prefix"/include/kolvar/*.h \
        || fail "$file exports $name, which no public header declares"
    done
  done
done

# The simulated scales.
"$program" sim --tcp-server 0 --load 2.5 < /dev/null > "$scratch/sim-tcp.out" 2>&1 &
sims+=($!)
"$program" sim --pty --load 2.5 < /dev/null > "$scratch/sim-pty.out" 2>&1 &
sims+=($!)
tcp="" pty=""
for _ in $(seq 100); do
  tcp="$(sed -n 's/^Simulated TQS scale on TCP \([^ ]*\) .*/\1/p' "$scratch/sim-tcp.out")"
  pty="$(sed -n 's/^Simulated TQS scale on the pseudo-terminal \([^ ]*\) .*/\1/p' "$scratch/sim-pty.out")"
  [ -n "$tcp" ] && [ -n "$pty" ] && break
  sleep 0.1
done
if [ -z "$tcp" ] || [ -z "$pty" ]; then
  cat "$scratch"/sim-*.out
  fail "the simulators did not start"
fi

# Runs the example on both scales; it must print and succeed.
run_example() {
  local name="$1" binary="$2" where output
  for where in "$tcp" "$pty"; do
    output="$("$binary" "$where" 2>&1)" || { echo "$output"; fail "$name on $where"; }
    [ -n "$output" ] || fail "$name on $where printed nothing"
    echo "$name on $where:"
    echo "  ${output//$'\n'/$'\n'  }"
  done
}
# A shared build must load the shared libraries, a static one must not.
check_linkage() {
  local name="$1" binary="$2" kind="$3" needed
  needed="$(readelf -dW "$binary" | grep -c 'NEEDED.*libkolvar' || true)"
  if [ "$kind" = shared ] && [ "$needed" -ne 2 ]; then
    fail "$name does not load libkolvar and libkolvar_posix"
  elif [ "$kind" = static ] && [ "$needed" -ne 0 ]; then
    fail "$name loads a shared libkolvar from a static install"
  fi
}

for kind in static shared; do
  prefix="$scratch/$kind"
  out="$scratch/consumer-$kind"
  quietly "consumer-configure-$kind" cmake -S "$here" -B "$out" \
    -DCMAKE_PREFIX_PATH="$prefix" -DKOLVAR_EXAMPLE="$scratch/example.cpp" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="${CONSUMER_CXX_FLAGS:-}"
  quietly "consumer-build-$kind" cmake --build "$out" -j2
  "$out/consumer" > /dev/null || fail "the $kind find_package consumer"
  "$out/newer_standard" || fail "the $kind C++23 consumer"
  check_linkage "the $kind find_package example" "$out/embedding_example" "$kind"
  run_example "$kind, find_package" "$out/embedding_example"

  pc_dir="$(dirname "$(find "$prefix" -name kolvar.pc)")"
  export PKG_CONFIG_PATH="$pc_dir"
  if [ "$kind" = shared ]; then
    flags="$(pkg-config --cflags --libs kolvar-posix)"
    flags+=" -Wl,-rpath,$(pkg-config --variable=libdir kolvar)"
  else
    flags="$(pkg-config --static --cflags --libs kolvar-posix)"
  fi
  # shellcheck disable=SC2086 # the flags are words
  quietly "pkg-config-build-$kind" "$cxx" -std=c++20 ${CONSUMER_CXX_FLAGS:-} \
    "$scratch/example.cpp" -o "$out/pkg_config_example" $flags
  check_linkage "the $kind pkg-config example" "$out/pkg_config_example" "$kind"
  run_example "$kind, pkg-config" "$out/pkg_config_example"
done
echo "The README example built and ran: static and shared, find_package and pkg-config."
