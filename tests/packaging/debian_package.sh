#!/usr/bin/env bash
# Builds the Debian package (cpack -G DEB in BUILD_DIR, Release, installing
# into /usr) and checks it as Debian would: lintian reports no error, its
# files unpack (dpkg -x) where Debian keeps them and nowhere else, the
# packaged command runs, and systemd-analyze verify accepts the gateway's
# unit.
#   debian_package.sh SOURCE_DIR BUILD_DIR
# JOBS gives the build's parallel jobs (default: the processor count).
set -euo pipefail
source_dir="$(cd "$1" && pwd)"
build_dir="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr -DKOLVAR_DEBIAN_PACKAGE=ON -DKOLVAR_QT=OFF \
  -DKOLVAR_BUILD_TESTS=OFF -DKOLVAR_BUILD_BENCH=OFF -DKOLVAR_WERROR=ON > /dev/null
cmake --build "$build_dir" -j"${JOBS:-$(nproc)}" > /dev/null
rm -f "$build_dir"/kolvar_*.deb
(cd "$build_dir" && cpack -G DEB > "$scratch/cpack.log" 2>&1) \
  || { cat "$scratch/cpack.log"; fail "cpack -G DEB"; }
deb="$(ls "$build_dir"/kolvar_*_amd64.deb 2>/dev/null || ls "$build_dir"/kolvar_*.deb)"
echo "package: $(basename "$deb")"

# lintian: no error; its warnings are shown.
lintian --fail-on error "$deb" 2>&1 | (grep -v "running with root privileges" || true) \
  | sed 's/^/lintian: /' || fail "lintian reports errors in $deb"
echo "lintian: no error"

dpkg-deb --info "$deb" > "$scratch/info"
for field in "Package: kolvar" "Section: electronics" "Depends: " "Maintainer: "; do
  grep -q "^ $field" "$scratch/info" || fail "the control file has no '$field'"
done

root="$scratch/root"
dpkg -x "$deb" "$root"
arch_lib="usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
expected=(
  usr/bin/kolvar
  usr/share/man/man1/kolvar.1.gz
  usr/share/bash-completion/completions/kolvar
  usr/include/kolvar/scale.h
  usr/include/kolvar/posix_host.h
  "$arch_lib/libkolvar.a"
  "$arch_lib/libkolvar_posix.a"
  "$arch_lib/cmake/Kolvar/KolvarConfig.cmake"
  "$arch_lib/pkgconfig/kolvar.pc"
  "$arch_lib/pkgconfig/kolvar-posix.pc"
  usr/lib/systemd/system/kolvar-gateway@.service
  usr/lib/sysusers.d/kolvar.conf
  usr/share/doc/kolvar/copyright
  usr/share/doc/kolvar/changelog.Debian.gz
  usr/share/doc/kolvar/examples/site.toml
)
for path in "${expected[@]}"; do
  [ -e "$root/$path" ] || fail "the package has no /$path"
done
# Nothing outside /usr, and nothing in /usr/local.
stray="$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)"
[ -z "$stray" ] || fail "files outside /usr: $stray"
[ ! -e "$root/usr/local" ] || fail "the package installs into /usr/local"
gzip -t "$root/usr/share/man/man1/kolvar.1.gz" || fail "the man page is no gzip file"
echo "dpkg -x: ${#expected[@]} files where Debian keeps them, nothing else outside /usr"

# The packaged command runs and checks a configuration with an [http] table.
"$root/usr/bin/kolvar" --version | grep -q '^kolvar ' || fail "the packaged kolvar does not run"
printf '[http]\nport = 8080\n\n[scale.lane-1]\nlink = "simulated"\n' > "$scratch/site.toml"
"$root/usr/bin/kolvar" gateway --check "$scratch/site.toml" > /dev/null \
  || fail "the packaged kolvar refuses a good configuration"
PKG_CONFIG_PATH="$root/$arch_lib/pkgconfig" pkg-config --exists kolvar \
  || fail "pkg-config cannot read the packaged kolvar.pc"

# The unit as installed, its command taken from the unpacked package (it is
# not installed on this machine), its man page from there too.
unit="$root/usr/lib/systemd/system/kolvar-gateway@.service"
for line in "User=kolvar" "SupplementaryGroups=dialout" "ProtectSystem=strict" \
    "NoNewPrivileges=yes" 'ExecReload=/bin/kill -HUP $MAINPID'; do
  grep -qxF "$line" "$unit" || fail "the unit has no $line"
done
sed "s#/usr/bin/kolvar#$root/usr/bin/kolvar#g" "$unit" > "$scratch/kolvar-gateway@site.service"
MANPATH="$root/usr/share/man" systemd-analyze verify "$scratch/kolvar-gateway@site.service" \
  || fail "systemd-analyze verify refuses the unit"
echo "systemd-analyze verify: kolvar-gateway@site.service accepted"
