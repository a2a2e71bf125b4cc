#!/usr/bin/env bash
# scripts/setup stopped while it installs the tests' packages, by TERM to its own pid, HUP
# to its group (a closed terminal) or KILL, then run again: afterwards no policy keeps
# services from starting, and the servers the install brought are disabled, the units the
# machine had before left as they were. apt-get is a stand-in that reports one test
# package installed with a package of servers (tinyproxy and vsftpd beside a timer that is
# none) and waits for the test; dpkg and systemctl are stand-ins for that package and for
# the disabling; /usr is a private copy (a mount namespace with an overlay), so nothing of
# this machine changes. Needs root.
#   setup_stopped.sh SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/lib.sh"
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
[ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null || skip "needs root and a mount namespace"
if [ -z "${LUMORA_SETUP_PRIVATE:-}" ]; then
  LUMORA_SETUP_PRIVATE=1 exec unshare -m --propagation private "$0" "$@"
fi
work=$(mktemp -d)
trap 'umount -l /usr; umount -l "$work/layers"; rm -rf "$work"' EXIT
mkdir "$work/layers"
mount -t tmpfs tmpfs "$work/layers"
mkdir -p "$work/layers/upper" "$work/layers/work"
mount -t overlay overlay -o "lowerdir=/usr,upperdir=$work/layers/upper,workdir=$work/layers/work" /usr ||
  skip "no overlay here"
mkdir -p "$work/bin" "$work/copy" "$work/state"
cp -r "$src/scripts" "$work/copy/"
# The Node.js tools taken for installed: their lock files where the script keeps them.
ln -s "$src/tests" "$work/copy/tests"
sed -n 's/^  node_tool \([^ ]*\) \([^ ]*\) \([^ ]*\) .*/\1 \2 \3/p' "$src/scripts/setup" | while read -r from dir bin; do
  mkdir -p "$work/copy/$dir/node_modules/$(dirname "$bin")"
  cp "$src/$from/package-lock.json" "$work/copy/$dir/"
  touch "$work/copy/$dir/node_modules/$bin"
done
state=$work/state
cat >"$work/bin/apt-get" <<SH
#!/bin/sh
case "\$*" in *update*) exit 0 ;; esac
echo "apt-get \$*" >>$state/apt.log
touch $state/installed
# Until the test lets the install end (a TERM to the script waits for it).
while [ ! -e $state/release ]; do sleep 0.05; done
SH
# (dpkg -L is dpkg-query -L too.)
cat >"$work/bin/dpkg-query" <<SH
#!/bin/sh
case "\$*" in
  '-W -f=\${Status} lintian') [ -e $state/installed ] || exit 1 ;;
  '-W -f=\${Package}\n') /usr/bin/dpkg-query "\$@"; [ ! -e $state/installed ] || echo lumora-test-servers; exit 0 ;;
esac
exec /usr/bin/dpkg-query "\$@"
SH
cat >"$work/bin/dpkg" <<SH
#!/bin/sh
[ "\$1" = -L ] || exec /usr/bin/dpkg "\$@"
shift
for p in "\$@"; do
  shift
  if [ "\$p" = lumora-test-servers ]; then
    # At /usr/lib: this machine's own units of those names are at /lib.
    printf '%s\n' /usr/lib/systemd/system/tinyproxy.service /usr/lib/systemd/system/vsftpd.service /usr/lib/systemd/system/lumora-test.timer
  else
    set -- "\$@" "\$p"
  fi
done
[ \$# = 0 ] || exec /usr/bin/dpkg -L "\$@"
SH
cat >"$work/bin/systemctl" <<SH
#!/bin/sh
echo "\$*" >>$state/systemctl.log
SH
cat >"$work/bin/npm" <<'SH'
#!/bin/sh
echo "npm: the test's setup would fetch the Node.js tools" >&2
exit 1
SH
chmod +x "$work/bin/"*
setup() { PATH=$work/bin:$PATH "$work/copy/scripts/setup" test; }
disabled() { sort "$state/systemctl.log" 2>/dev/null | tr '\n' ';'; }
servers_disabled='disable --now tinyproxy.service;disable --now vsftpd.service;'
for stop in TERM-to-pid HUP-to-group KILL-to-group; do
  rm -f /usr/sbin/policy-rc.d "$state"/*
  setsid bash -c 'PATH=$0/bin:$PATH exec "$0/copy/scripts/setup" test' "$work" >"$work/setup.log" 2>&1 &
  pid=$!
  for _ in $(seq 1200); do [ -e /usr/sbin/policy-rc.d ] && [ -e "$state/installed" ] && break; sleep 0.05; done
  [ -e /usr/sbin/policy-rc.d ] || { cat "$work/setup.log"; fail "$stop: scripts/setup wrote no policy while it installs"; }
  [ -e "$state/installed" ] || { cat "$work/setup.log"; fail "$stop: scripts/setup did not install"; }
  case $stop in
    TERM-to-pid) kill -TERM "$pid"; sleep 0.2; touch "$state/release" ;;
    HUP-to-group) kill -HUP -- -"$pid" ;;
    KILL-to-group) kill -KILL -- -"$pid" ;;
  esac
  { wait "$pid"; } 2>/dev/null || true
  touch "$state/release"
  if [ "$stop" = KILL-to-group ]; then
    [ -e /usr/sbin/policy-rc.d ] || fail "$stop: the policy went without its script"
  else
    [ ! -e /usr/sbin/policy-rc.d ] || fail "$stop: scripts/setup, stopped, left /usr/sbin/policy-rc.d"
    [ "$(disabled)" = "$servers_disabled" ] || fail "$stop: scripts/setup, stopped, disabled '$(disabled)', not the two servers"
  fi
  setup >"$work/again.log" 2>&1 || { cat "$work/again.log"; fail "$stop: scripts/setup run again failed"; }
  [ ! -e /usr/sbin/policy-rc.d ] || fail "$stop: scripts/setup run again left /usr/sbin/policy-rc.d"
  [ "$(disabled)" = "$servers_disabled" ] || fail "$stop: after a second run, '$(disabled)' are disabled, not the two servers"
  [ "$(wc -l <"$state/apt.log")" = 1 ] || fail "$stop: the second run installed again: $(cat "$state/apt.log")"
  echo "scripts/setup stopped by $stop and run again: no policy-rc.d left, tinyproxy and vsftpd disabled"
done
