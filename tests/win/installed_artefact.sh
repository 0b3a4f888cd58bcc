#!/usr/bin/env bash
# Installs the Windows build into a scratch folder, checks that it holds the
# release's parts (kolvar.exe, the DLLs, the static and import libraries,
# the headers and the CMake package), and builds and runs a small Windows
# application against it with find_package(Kolvar), with the DLLs and with
# the static libraries.
#   installed_artefact.sh BUILD_DIR TOOLCHAIN WINE_RUN
set -euo pipefail
build_dir="$1"
toolchain="$2"
wine_run="$3"
here="$(cd "$(dirname "$0")" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
quietly() {
  local log="$scratch/$1.log"
  shift
  "$@" > "$log" 2>&1 || { cat "$log"; fail "$*"; }
}

prefix="$scratch/kolvar"
quietly install cmake --install "$build_dir" --prefix "$prefix"
for part in bin/kolvar.exe bin/kolvar.dll bin/kolvar_win.dll \
            lib/libkolvar.a lib/libkolvar.dll.a \
            lib/libkolvar_win.a lib/libkolvar_win.dll.a \
            include/kolvar/kolvar.h include/kolvar/win_host.h \
            include/kolvar/win_reactor.h \
            lib/cmake/Kolvar/KolvarConfig.cmake \
            lib/cmake/Kolvar/KolvarConfigVersion.cmake \
            bin/kolvar_ocx.dll bin/kolvar_ocx.tlb include/kolvar_ocx.h; do
  [ -f "$prefix/$part" ] || fail "the install has no $part"
done
[ ! -e "$prefix/include/kolvar/posix_host.h" ] ||
  fail "the install holds the POSIX host's header"

quietly configure cmake -S "$here/consumer" -B "$scratch/consumer" \
  --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DKolvar_DIR="$prefix/lib/cmake/Kolvar"
quietly build cmake --build "$scratch/consumer" -j2
# The DLLs are found on WINEPATH, as on a PC they are found on PATH.
bin_dir="Z:$(printf '%s' "$prefix/bin" | tr '/' '\\')"
for program in with_dlls static; do
  out="$(WINEPATH="$bin_dir" "$wine_run" "$scratch/consumer/$program.exe")" ||
    fail "$program.exe: $out"
  out="${out%$'\r'}"  # the C runtime's text mode ends a line with CR LF
  [ "$out" = "9600,E,7,1 1 ticked" ] || fail "$program.exe printed: $out"
done
# The static one needs no DLL of Kolvar's.
if x86_64-w64-mingw32-objdump -p "$scratch/consumer/static.exe" |
    grep -qi "DLL Name: kolvar"; then
  fail "static.exe imports a Kolvar DLL"
fi
echo "installed artefact: kolvar.exe, DLLs, static and import libraries, headers and CMake package; both consumers ran"
