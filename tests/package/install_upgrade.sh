#!/usr/bin/env bash
# The README's package installed with apt-get as a user installs it, over the package of
# the commit before: the new version installed, a file only the old one shipped gone, the
# shipped settings of /etc/lumora taken where they were not edited and the edit kept where
# they were (the new ones beside it, as dpkg keeps a changed conffile), the program
# started from / with a fresh home; then reinstalled and removed, the edit still kept, and
# nothing of it left after a purge. The package of the commit before is this package's
# files re-packed at that commit's version, with shipped settings of its own and a file
# more: what the upgrade tests (dpkg's order of the versions, the conffile's handling,
# every file replaced and the obsolete one removed) is the same, and a second build of the
# older commit would double the time. Needs root; the install goes into a private copy
# of /etc, /usr and /var (a mount namespace with overlays) where the system allows one,
# else onto this machine.
#   install_upgrade.sh DEB PREVIOUS_VERSION
set -euo pipefail
. "$(dirname "$0")/lib.sh"
[ "$(id -u)" = 0 ] || skip "not root, so the package is not installed"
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

# The package of the commit before: its shipped settings differ (a comment more), and it
# ships a file this one does not.
conffile=/etc/lumora/NEBConfig.xml
obsolete=/usr/share/lumora/previous-release-only.txt
dpkg-deb -R "$deb" "$work/old"
sed -i "s/^Version: .*/Version: $previous/" "$work/old/DEBIAN/control"
sed -i 's|</config>|    <!-- the previous release'"'"'s settings -->\n</config>|' "$work/old$conffile"
echo "shipped by the previous release only" >"$work/old$obsolete"
(cd "$work/old" && find . -path ./DEBIAN -prune -o -path ./etc -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) \
  >"$work/old/DEBIAN/md5sums"
dpkg-deb --root-owner-group -Zgzip -b "$work/old" "$work/lumora_previous.deb" >/dev/null
rm -rf "$work/old"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ".$conffile" >"$work/shipped.xml"

upgrade() {
  apt install "$work/lumora_previous.deb"
  [ "$(installed)" = "install ok installed $previous" ] || fail "the commit before's package is not installed: $(installed)"
  [ -e "$obsolete" ] || fail "the commit before's package did not install $obsolete"
  ! cmp -s "$conffile" "$work/shipped.xml" || fail "the commit before's package ships this one's $conffile"
  [ -z "${1:-}" ] || "$1"
  # What a deployment's upgrade answers at dpkg's question about a changed conffile: keep it.
  apt -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold install "$deb"
  [ "$(installed)" = "install ok installed $version" ] || fail "the upgrade left $(installed), not $version"
  [ ! -e "$obsolete" ] || fail "the upgrade left $obsolete, which the new package does not ship"
}
# Settings as shipped: the new ones replace them.
upgrade
cmp -s "$conffile" "$work/shipped.xml" || fail "the upgrade kept the commit before's unedited $conffile, not the new one"
[ ! -e "$conffile.dpkg-dist" ] || fail "the upgrade wrote $conffile.dpkg-dist beside an unedited $conffile"
apt purge lumora
# A deployment's edit (an entry no other test reads): kept, the new shipped ones beside it.
edit() { sed -i 's|</config>|    <entry name="packageTestMark" value="edited"/>\n</config>|' "$conffile"; }
upgrade edit
grep -q 'packageTestMark" value="edited"' "$conffile" || fail "the upgrade lost the edit of $conffile"
cmp -s "$conffile.dpkg-dist" "$work/shipped.xml" || fail "the upgrade did not put the new $conffile beside the edited one"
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
grep -q 'packageTestMark" value="edited"' "$conffile" || fail "a reinstall lost the edit of $conffile"
apt remove lumora
grep -q 'packageTestMark" value="edited"' "$conffile" || fail "a removal lost the edit of $conffile"
apt purge lumora
! dpkg-query -W -f='${Status}' lumora 2>/dev/null | grep -q 'installed' || fail "dpkg still knows lumora after the purge"
[ ! -e "$conffile.dpkg-dist" ] || fail "the purge left $conffile.dpkg-dist"
left=$(dpkg-deb -c "$deb" | awk '{print $6}' | while read -r f; do f=${f#.}; [ -n "$f" ] && [ "$f" != / ] || continue
  if [ -d "$f" ] && [ ! -L "$f" ]; then dpkg -S "$f" >/dev/null 2>&1 || echo "$f"; elif [ -e "$f" ] || [ -L "$f" ]; then echo "$f"; fi
done)
[ -z "$left" ] || fail "the purge left: $left"
echo "installed with apt-get over $previous as $version (its shipped settings replaced, an edit of them kept, its obsolete file removed)$([ -n "$private" ] && echo " (in a private copy of /etc, /usr and /var)"), started from /, settings kept across the upgrade, a reinstall and a removal, nothing left after the purge"
