#!/usr/bin/env bash
# The Debian package as a user gets it (the README's Release package, release_package.sh
# makes it): judged by lintian (no error, warning or pedantic tag, and hardened), its
# dependencies resolvable by apt, unpacked into a scratch root, and both programs run from
# there in another folder with no checkout in sight. Also the starts a user's limits can
# break: a file-size limit and a full disk under the storage folder. Installing it on the
# machine is install_upgrade.sh's.
#   install_and_run.sh DEB
set -euo pipefail
deb=$(realpath "$1")
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
. "$(dirname "$0")/lib.sh"
echo "package: $(basename "$deb") ($(du -h "$deb" | cut -f1))"
version=$(dpkg-deb -f "$deb" Version)

# What the package declares and holds.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libcairo2 libpango-1.0-0 libsdl2 libcurl4 libmicrohttpd libwebkit2gtk-4.1 fonts-dejavu-core ca-certificates \
           gstreamer1.0-plugins-base gstreamer1.0-plugins-good; do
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
lintian --pedantic --display-info --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
! grep -E '^[EWP]: ' "$work/lintian.log" || fail "lintian finds errors, warnings or pedantic tags"
! grep -E 'hardening-no-(fortify-functions|bindnow|relro|pie)' "$work/lintian.log" || fail "the programs are not hardened"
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
# This machine's /etc/lumora is no part of it.
export LUMORA_SYSTEM_CONFIG_DIR=$work/no-system-settings
[ "$("$root/usr/bin/lumora" --version)" = "Lumora $version" ] || fail "lumora --version: $("$root/usr/bin/lumora" --version)"
[ "$("$root/usr/bin/tandemsync" --version)" = "tandemsync $version" ] || fail "tandemsync --version"
zcat "$root/usr/share/doc/lumora/changelog.gz" | head -1 | grep -qF "lumora ($version)" || fail "the changelog's entry is not $version's"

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
