#!/usr/bin/env bash
# The README's package installed with apt-get as a user installs it, over the package of
# the commit before: the new version installed, the edit of /etc/lumora kept, the program
# started from / with a fresh home; then reinstalled and removed, the edit still kept, and
# nothing of it left after a purge. The package of the commit before is this package's
# files re-packed at that commit's version: what the upgrade tests (dpkg's order of the
# versions, the conffile kept, every file replaced) is the same, and a second build of
# the older commit would double the time. Needs root; the install goes into a private copy
# of /etc, /usr and /var (a mount namespace with overlays) where the system allows one,
# else onto this machine.
#   install_upgrade.sh DEB PREVIOUS_VERSION
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "skipped: not root, so the package is not installed"; exit 77; }
deb=$(realpath "$1")
previous=$2
version=$(dpkg-deb -f "$deb" Version)
dpkg --compare-versions "$previous" lt "$version" || fail "the commit before's version $previous is not older than $version"
if [ -z "${LUMORA_PACKAGE_PRIVATE:-}" ] && unshare -m true 2>/dev/null; then
  LUMORA_PACKAGE_PRIVATE=1 exec unshare -m --propagation private "$0" "$@"
fi
work=$(mktemp -d)
private=""
if [ -n "${LUMORA_PACKAGE_PRIVATE:-}" ]; then
  mkdir "$work/layers"
  mount -t tmpfs tmpfs "$work/layers"
  private=1
  for dir in /etc /usr /var; do
    mkdir -p "$work/layers$dir/upper" "$work/layers$dir/work"
    mount -t overlay overlay -o "lowerdir=$dir,upperdir=$work/layers$dir/upper,workdir=$work/layers$dir/work" "$dir" ||
      { private=""; break; }
  done
  [ -n "$private" ] || { umount /etc /usr /var 2>/dev/null || true; echo "no overlay here: the package goes onto this machine"; }
fi
if [ -z "$private" ]; then
  ! dpkg-query -W -f='${Status}' lumora 2>/dev/null | grep -q 'ok installed' ||
    fail "lumora is installed on this machine already; this test would replace it"
fi
export DEBIAN_FRONTEND=noninteractive
apt() { apt-get -y -q --no-install-recommends "$@" >>"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get $*"; }; }
cleanup() {
  [ -n "$private" ] || ! dpkg-query -W -f='${Status}' lumora 2>/dev/null | grep -q 'installed' ||
    apt-get -y -q purge lumora >/dev/null 2>&1
  [ -z "$private" ] || { umount -l /etc /usr /var; umount -l "$work/layers"; }
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
installed() { dpkg-query -W -f='${Status} ${Version}' lumora 2>/dev/null; }

# The package of the commit before.
dpkg-deb -R "$deb" "$work/old"
sed -i "s/^Version: .*/Version: $previous/" "$work/old/DEBIAN/control"
dpkg-deb --root-owner-group -Zgzip -b "$work/old" "$work/lumora_previous.deb" >/dev/null
rm -rf "$work/old"

apt install "$work/lumora_previous.deb"
[ "$(installed)" = "install ok installed $previous" ] || fail "the commit before's package is not installed: $(installed)"
# A deployment's edit: an entry no other test reads.
sed -i 's|</config>|    <entry name="packageTestMark" value="edited"/>\n</config>|' /etc/lumora/NEBConfig.xml
apt install "$deb"
[ "$(installed)" = "install ok installed $version" ] || fail "the upgrade left $(installed), not $version"
grep -q 'packageTestMark" value="edited"' /etc/lumora/NEBConfig.xml || fail "the upgrade lost the edit of /etc/lumora/NEBConfig.xml"
fresh=$(mktemp -d)
(cd / && env -i PATH=/usr/bin:/bin HOME="$fresh" /usr/bin/lumora --headless --screenshot "$work/installed.png") \
  >"$work/installed.log" 2>&1 || { cat "$work/installed.log"; fail "the installed lumora did not start from /"; }
[ -s "$work/installed.png" ] || fail "the installed lumora wrote no screenshot"
[ "$(cd / && env -i PATH=/usr/bin:/bin HOME="$fresh" /usr/bin/lumora --version)" = "Lumora $version" ] ||
  fail "the installed lumora --version is not $version"
[ "$(cd / && env -i PATH=/usr/bin:/bin HOME="$fresh" /usr/bin/tandemsync --version)" = "tandemsync $version" ] ||
  fail "the installed tandemsync --version is not $version"
rm -rf "$fresh"
apt install --reinstall "$deb"
grep -q 'packageTestMark" value="edited"' /etc/lumora/NEBConfig.xml || fail "a reinstall lost the edit of /etc/lumora/NEBConfig.xml"
apt remove lumora
grep -q 'packageTestMark" value="edited"' /etc/lumora/NEBConfig.xml || fail "a removal lost the edit of /etc/lumora/NEBConfig.xml"
apt purge lumora
! dpkg-query -W -f='${Status}' lumora 2>/dev/null | grep -q 'installed' || fail "dpkg still knows lumora after the purge"
left=$(dpkg-deb -c "$deb" | awk '{print $6}' | while read -r f; do f=${f#.}; [ -n "$f" ] && [ "$f" != / ] || continue
  if [ -d "$f" ] && [ ! -L "$f" ]; then dpkg -S "$f" >/dev/null 2>&1 || echo "$f"; elif [ -e "$f" ] || [ -L "$f" ]; then echo "$f"; fi
done)
[ -z "$left" ] || fail "the purge left: $left"
echo "installed with apt-get over $previous as $version$([ -n "$private" ] && echo " (in a private copy of /etc, /usr and /var)"), started from /, settings kept across the upgrade, a reinstall and a removal, nothing left after the purge"
