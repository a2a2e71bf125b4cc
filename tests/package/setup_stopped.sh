#!/usr/bin/env bash
# scripts/setup stopped while it installs the tests' packages: the policy that keeps
# services from starting meanwhile goes with it, so that apt starts services again. apt is
# a stand-in that waits, one test package is reported missing, and /usr is a private copy
# (a mount namespace with an overlay), so nothing of this machine changes. Needs root.
#   setup_stopped.sh SOURCE_DIR
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
src=$(cd "$1" && pwd)
# What the install disables afterwards: the servers' units, never a timer or service that is
# none (a log rotation's timer came with the test packages once and was disabled with them).
servers=$(sed -n "s/^SERVER_UNITS='\(.*\)'$/\1/p" "$src/scripts/setup")
[ -n "$servers" ] || fail "scripts/setup names no server units"
for unit in logrotate.timer man-db.timer apt-daily.timer dbus.service cups-pk-helper.service; do
  [[ ! $unit =~ $servers ]] || fail "scripts/setup would disable $unit"
done
for unit in nginx.service vsftpd.service tinyproxy.service cups.service cups.socket cups-browsed.service avahi-daemon.socket; do
  [[ $unit =~ $servers ]] || fail "scripts/setup would leave $unit enabled"
done
[ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null || { echo "skipped: needs root and a mount namespace"; exit 77; }
if [ -z "${LUMORA_SETUP_PRIVATE:-}" ]; then
  LUMORA_SETUP_PRIVATE=1 exec unshare -m --propagation private "$0" "$@"
fi
work=$(mktemp -d)
trap 'umount -l /usr; umount -l "$work/layers"; rm -rf "$work"' EXIT
mkdir "$work/layers"
mount -t tmpfs tmpfs "$work/layers"
mkdir -p "$work/layers/upper" "$work/layers/work"
mount -t overlay overlay -o "lowerdir=/usr,upperdir=$work/layers/upper,workdir=$work/layers/work" /usr ||
  { echo "skipped: no overlay here"; exit 77; }
rm -f /usr/sbin/policy-rc.d
mkdir -p "$work/bin" "$work/copy"
cp -r "$src/scripts" "$work/copy/"
cat >"$work/bin/apt-get" <<'SH'
#!/bin/sh
case "$*" in *update*) exit 0 ;; esac
exec sleep 60
SH
cat >"$work/bin/dpkg-query" <<'SH'
#!/bin/sh
for a in "$@"; do [ "$a" = lintian ] && exit 1; done
exec /usr/bin/dpkg-query "$@"
SH
chmod +x "$work/bin/apt-get" "$work/bin/dpkg-query"
PATH=$work/bin:$PATH setsid "$work/copy/scripts/setup" test >"$work/setup.log" 2>&1 &
pid=$!
for _ in $(seq 100); do [ -e /usr/sbin/policy-rc.d ] && break; sleep 0.1; done
[ -e /usr/sbin/policy-rc.d ] || { cat "$work/setup.log"; fail "scripts/setup wrote no policy while it installs"; }
kill -TERM -- -"$pid"
wait "$pid" || true
[ ! -e /usr/sbin/policy-rc.d ] || fail "scripts/setup, stopped, left /usr/sbin/policy-rc.d: $(cat /usr/sbin/policy-rc.d)"
echo "scripts/setup stopped during an install leaves no policy-rc.d"
