#!/usr/bin/env bash
# The Debian package as a user gets it: built from this build folder with CPack, judged by
# lintian (no error, no warning), its dependencies resolvable by apt, unpacked into a
# scratch root, and both programs run from there in another folder with no checkout in
# sight. Also the starts a user's limits can break: a file-size limit and a full disk under
# the storage folder. As root, then installed on this machine with apt-get as a user
# installs it: started from / with a fresh home, its settings in /etc/lumora edited and kept
# across a reinstall and a removal, and nothing of it left after a purge.
#   install_and_run.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/pkg/lumora_*.deb)
echo "package: $(basename "$deb") ($(du -h "$deb" | cut -f1))"

# What the package declares and holds.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libcairo2 libpango-1.0-0 libsdl2 libcurl4 libmicrohttpd libwebkit2gtk-4.1 fonts-dejavu-core; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents"
for f in ./usr/bin/lumora ./usr/bin/tandemsync ./usr/lib/lumora/lumora-webkit.so ./usr/share/lumora/NEBConfig.xml \
         ./usr/share/lumora/resource/resources.nebtoc ./usr/share/lumora/resource/fonts/fontlist.xml \
         ./usr/share/applications/lumora.desktop ./usr/share/icons/hicolor/scalable/apps/lumora.svg \
         ./usr/share/mime/packages/lumora.xml ./usr/share/man/man1/lumora.1.gz \
         ./usr/share/man/man1/tandemsync.1.gz; do
  grep -qx "$f" "$work/contents" || fail "the package lacks $f"
done
for f in ./etc/lumora/NEBConfig.xml ./usr/share/doc/lumora/copyright ./usr/share/doc/lumora/changelog.gz; do
  grep -qx "$f" "$work/contents" || fail "the package lacks $f"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qx /etc/lumora/NEBConfig.xml ||
  fail "/etc/lumora/NEBConfig.xml is no conffile"
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup installs it)"
lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
! grep -E '^[EW]: ' "$work/lintian.log" || fail "lintian finds errors or warnings"
grep -q . "$work/lintian.log" && grep -v 'root privileges' "$work/lintian.log" || true
# Every dependency is one apt can satisfy on this machine (a simulation installs nothing).
if [ "$(id -u)" = 0 ]; then
  apt-get install --simulate --no-download "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt cannot install it"; }
fi

root=$work/root
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/lumora.desktop"
man -l "$root/usr/share/man/man1/tandemsync.1.gz" >/dev/null 2>&1 || fail "the tandemsync manual does not format"

# Run from elsewhere, with nothing pointing back at the checkout.
mkdir -p "$work/elsewhere" "$work/home"
cd "$work/elsewhere"
unset LUMORA_SOURCE_DIR LUMORA_APPLICATION_DIR
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_STATE_HOME=$work/home/state LUMORA_HEADLESS=1
"$root/usr/bin/lumora" --version | grep -Eq '^Lumora [0-9]+\.[0-9]+' || fail "lumora --version"
"$root/usr/bin/tandemsync" --version | grep -Eq '^tandemsync [0-9]+\.[0-9]+' || fail "tandemsync --version"

shot() {  # shot NAME: an installed start that ends with its screenshot
  "$root/usr/bin/lumora" --headless --screenshot "$work/$1.png" >"$work/$1.log" 2>&1
}
shot first || { cat "$work/first.log"; fail "the installed lumora did not start"; }
/usr/bin/python3 - "$work/first.png" <<'PY' || fail "the installed start showed a blank stage"
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
colours = len(set(im.resize((160, 100)).getdata()))
print(f"first start: {im.size[0]}x{im.size[1]}, {colours} colours")
sys.exit(0 if colours > 20 else 1)
PY

mkdir -p left right
echo one >left/a.txt
"$root/usr/bin/tandemsync" left right >"$work/sync.log" 2>&1 || { cat "$work/sync.log"; fail "tandemsync"; }
cmp left/a.txt right/a.txt || fail "tandemsync did not copy"

# An extra authority is added to a bundle in the storage folder: written once, not at
# every start; a file-size limit that the bundle passes is an error, not a signal.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ca.key" -out "$work/ca.pem" -days 2 \
  -subj "/CN=Lumora test authority" >/dev/null 2>&1
export LUMORA_EXTRA_CA=$work/ca.pem
shot extra1 || { cat "$work/extra1.log"; fail "a start with LUMORA_EXTRA_CA"; }
bundle=$XDG_DATA_HOME/lumora/trusted-authorities.pem
grep -q "$(sed -n 2p "$work/ca.pem")" "$bundle" || fail "the extra authority is not in the bundle"
before=$(stat -c %Y.%i "$bundle")
sleep 1.1
shot extra2 || { cat "$work/extra2.log"; fail "a second start with LUMORA_EXTRA_CA"; }
[ "$(stat -c %Y.%i "$bundle")" = "$before" ] || fail "an unchanged bundle was written again"
rm -rf "$XDG_DATA_HOME"
status=0
(ulimit -f 100; exec "$root/usr/bin/lumora" --headless --screenshot "$work/limit.png") >"$work/limit.log" 2>&1 || status=$?
[ "$status" -lt 128 ] || { cat "$work/limit.log"; fail "a start under ulimit -f 100 was killed by signal $((status - 128))"; }
grep -q "cannot write .*trusted-authorities.pem" "$work/limit.log" || { cat "$work/limit.log"; fail "the file-size limit went unsaid"; }

# A full disk under the storage folder: the start says so (the bundle first) and still
# shows its screen.
if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
  status=0
  unshare -m bash -c '
    set -e
    mkdir -p "$XDG_DATA_HOME"
    mount -t tmpfs -o size=64k tmpfs "$XDG_DATA_HOME"
    head -c 60000 /dev/zero >"$XDG_DATA_HOME/filler" 2>/dev/null || true
    head -c 8192 /dev/zero >"$XDG_DATA_HOME/filler2" 2>/dev/null || true
    exec "$0" --headless --screenshot "$1"' "$root/usr/bin/lumora" "$work/full.png" >"$work/full.log" 2>&1 || status=$?
  [ "$status" -lt 128 ] || { cat "$work/full.log"; fail "a start on a full disk was killed by signal $((status - 128))"; }
  [ -s "$work/full.png" ] || { cat "$work/full.log"; fail "a start on a full disk wrote no screenshot"; }
  grep -q "cannot write .*trusted-authorities.pem" "$work/full.log" || { cat "$work/full.log"; fail "the full disk went unsaid"; }
fi
unset LUMORA_EXTRA_CA

# An installation that lost its settings: the start fails, saying where it looked and what
# to set.
rm "$root/usr/share/lumora/NEBConfig.xml"
status=0
"$root/usr/bin/lumora" --headless --screenshot "$work/lost.png" >"$work/lost.log" 2>&1 || status=$?
[ "$status" = 1 ] || { cat "$work/lost.log"; fail "a start without NEBConfig.xml ended with $status, not 1"; }
grep -qF "looked in $(realpath "$root/usr/share/lumora")" "$work/lost.log" ||
  { cat "$work/lost.log"; fail "the failed start does not say where it looked"; }
grep -q "set LUMORA_APPLICATION_DIR" "$work/lost.log" || { cat "$work/lost.log"; fail "the failed start does not say what to set"; }
echo "the unpacked package starts and syncs from $work/elsewhere"

[ "$(id -u)" = 0 ] || { echo "not root: the package is not installed on this machine"; exit 0; }
! dpkg-query -W -f='${Status}' lumora 2>/dev/null | grep -q 'ok installed' ||
  fail "lumora is installed on this machine already; this test would replace it"
export DEBIAN_FRONTEND=noninteractive
apt() { apt-get -y -q --no-install-recommends "$@" >>"$work/apt-install.log" 2>&1 || { cat "$work/apt-install.log"; fail "apt-get $*"; }; }
cleanup_install() {
  dpkg-query -W -f='${Status}' lumora 2>/dev/null | grep -q 'installed' && apt-get -y -q purge lumora >/dev/null 2>&1
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup_install EXIT
apt install "$deb"
fresh=$(mktemp -d)
(cd / && env -i PATH=/usr/bin:/bin HOME="$fresh" LUMORA_HEADLESS=1 /usr/bin/lumora --headless \
   --screenshot "$work/installed.png") >"$work/installed.log" 2>&1 || { cat "$work/installed.log"; fail "the installed lumora did not start from /"; }
[ -s "$work/installed.png" ] || fail "the installed lumora wrote no screenshot"
(cd / && env -i PATH=/usr/bin:/bin HOME="$fresh" /usr/bin/tandemsync --version) | grep -Eq '^tandemsync [0-9]+\.[0-9]+' ||
  fail "the installed tandemsync --version"
rm -rf "$fresh"
# A deployment's edit: an entry no other test reads, in case one starts meanwhile.
sed -i 's|</config>|    <entry name="packageTestMark" value="edited"/>\n</config>|' /etc/lumora/NEBConfig.xml
apt install --reinstall "$deb"
grep -q 'packageTestMark" value="edited"' /etc/lumora/NEBConfig.xml || fail "a reinstall lost the edit of /etc/lumora/NEBConfig.xml"
apt remove lumora
grep -q 'packageTestMark" value="edited"' /etc/lumora/NEBConfig.xml || fail "a removal lost the edit of /etc/lumora/NEBConfig.xml"
apt purge lumora
! dpkg-query -W -f='${Status}' lumora 2>/dev/null | grep -q 'installed' || fail "dpkg still knows lumora after the purge"
left=$(while read -r f; do f=${f#.}; [ -n "$f" ] && [ "$f" != / ] || continue
  if [ -d "$f" ] && [ ! -L "$f" ]; then dpkg -S "$f" >/dev/null 2>&1 || echo "$f"; elif [ -e "$f" ] || [ -L "$f" ]; then echo "$f"; fi
done <"$work/contents")
[ -z "$left" ] || fail "the purge left: $left"
echo "installed with apt-get, started from /, settings kept across a reinstall and a removal, nothing left after the purge"
