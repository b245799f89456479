#!/bin/sh
# The Debian package as CPack builds it from this build: its name, control data and files;
# installed with dpkg into a throwaway root (its maintainer scripts run against that root only:
# the service's user lands in that root's passwd); the installed gateway checking the installed
# configuration; systemd-analyze verify on the installed unit; removed and purged again; and
# lintian, whose errors fail the test and whose other findings are printed.
# Usage: package_test.sh BUILD_DIR WORK_DIR VERSION
set -eu
build=$1
work=$2
version=$3
arch=$(dpkg --print-architecture)
deb=$work/out/kalvera-gateway_${version}_${arch}.deb
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$work"
mkdir -p "$work/out"
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
[ -f "$deb" ] || fail "no $deb: $(ls "$work/out")"

[ "$(dpkg-deb -f "$deb" Package)" = kalvera-gateway ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version"
dpkg-deb -f "$deb" Depends | grep -q 'libsystemd0' || fail "Depends lacks libsystemd0: $(dpkg-deb -f "$deb" Depends)"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's#^\./#/#' >"$work/contents"
for path in /usr/bin/kalvera-gateway /usr/bin/kalvera-bench /usr/bin/kalvera-sim /usr/lib/kalvera/kalvera-gateway \
    /usr/lib/kalvera/libKALVERA.so /usr/lib/kalvera/libDrKernel.so /usr/lib/kalvera/libborlndmm.so \
    /usr/lib/kalvera/libStdWizard.so /lib/systemd/system/kalvera-gateway.service \
    /usr/lib/sysusers.d/kalvera-gateway.conf /etc/kalvera/gateway.json \
    /usr/share/kalvera/kalvera-gateway.schema.json /usr/share/man/man1/kalvera-gateway.1.gz \
    /usr/share/bash-completion/completions/kalvera-gateway /usr/share/doc/kalvera-gateway/copyright \
    /usr/share/doc/kalvera-gateway/changelog.gz; do
  grep -qx "$path" "$work/contents" || fail "the package lacks $path"
done
mkdir -p "$work/control"
dpkg-deb -e "$deb" "$work/control"
grep -qx /etc/kalvera/gateway.json "$work/control/conffiles" || fail "gateway.json is not a conffile"
for script in postinst prerm postrm; do sh -n "$work/control/$script" || fail "$script"; done

root=$work/root
if [ "$(id -u)" -eq 0 ]; then
  mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/triggers"
  touch "$root/var/lib/dpkg/status"
  # The root has no other package: its dependencies are the machine's.
  passwd_before=$(sha256sum </etc/passwd)
  dpkg --root="$root" --force-script-chrootless --force-depends -i "$deb" >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log"; fail "dpkg -i"; }
  grep -q '^kalvera:x:[0-9]*:[0-9]*:KALVERA gateway:/var/lib/kalvera:' "$root/etc/passwd" ||
    fail "no user kalvera in the root: $(cat "$root/etc/passwd")"
  grep -Eq '^dialout:x:[0-9]+:(.*,)?kalvera(,|$)' "$root/etc/group" || fail "kalvera is not in dialout"
  [ "$(sha256sum </etc/passwd)" = "$passwd_before" ] || fail "the machine's own /etc/passwd changed"
else
  echo "not root: the package is unpacked with dpkg-deb -x, its maintainer scripts are not run"
  dpkg-deb -x "$deb" "$root"
fi
"$root/usr/bin/kalvera-gateway" --version | grep -qx "kalvera-gateway $version" || fail "--version"
"$root/usr/bin/kalvera-gateway" --check "$root/etc/kalvera/gateway.json" || fail "--check of the installed example"

# The unit against the system's own units, as an installed system has them beside it.
mkdir -p "$root/bin"
cp -rn /lib/systemd/system/. "$root/lib/systemd/system/"
cp /bin/kill "$root/bin/kill"
systemd-analyze verify --man=no --root="$root" /lib/systemd/system/kalvera-gateway.service ||
  fail "systemd-analyze verify"

if [ "$(id -u)" -eq 0 ]; then
  dpkg --root="$root" --force-script-chrootless -r kalvera-gateway >>"$work/dpkg.log" 2>&1 || fail "dpkg -r"
  [ ! -e "$root/usr/lib/kalvera/kalvera-gateway" ] || fail "the program stays after dpkg -r"
  [ -e "$root/etc/kalvera/gateway.json" ] || fail "the configuration is gone after dpkg -r"
  dpkg --root="$root" --force-script-chrootless -P kalvera-gateway >>"$work/dpkg.log" 2>&1 || fail "dpkg -P"
  [ ! -e "$root/etc/kalvera/gateway.json" ] || fail "the configuration stays after dpkg -P"
fi

# Errors fail; warnings and notes are printed for the record.
if ! lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1; then
  cat "$work/lintian.log"
  fail "lintian"
fi
grep -v 'running with root privileges' "$work/lintian.log" || true
echo "the package $(basename "$deb") is good"
