#!/usr/bin/env bash
# What `scripts/run` installs on a fresh Debian machine holds no server: apt's own plan for
# its list on a machine with nothing installed (an empty package status), less what every
# Debian system has (priority required, important, standard), is compared with the
# packages that start a service at boot once installed (a systemd unit with an [Install]
# section, or an init script without a unit that masks it), judged from their files on
# this machine, where scripts/setup has installed them all.
#   run_installs_no_server.sh SOURCE_DIR
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/lib.sh"

: >"$work/status"
mapfile -t run < <("$src/scripts/setup" --list run)
apt-get install --simulate --no-install-recommends -o Dir::State::status="$work/status" "${run[@]}" \
  >"$work/plan" 2>&1 || { cat "$work/plan"; fail "apt has no plan for the run list"; }
awk '/^Inst /{print $2}' "$work/plan" | sed 's/:.*//' | sort -u >"$work/planned"
apt-cache show --no-all-versions $(cat "$work/planned") 2>/dev/null |
  awk '/^Package:/{p=$2} /^Priority:/{if ($2=="required"||$2=="important"||$2=="standard") print p}' |
  sort -u >"$work/base"
comm -23 "$work/planned" "$work/base" >"$work/added"
echo "scripts/run installs $(wc -l <"$work/added") package(s) beyond a standard system"

# Every installed package's services that start at boot, as "package file" lines.
grep -E '^(/usr)?/lib/systemd/system/[^/]+\.(service|socket)$|^/etc/init\.d/[^/]+$' /var/lib/dpkg/info/*.list |
  sed -E 's|^/var/lib/dpkg/info/([^:]+)(:[^:]+)?\.list:|\1 |' | while read -r package file; do
    case "$file" in
      /etc/init.d/*)
        unit=/lib/systemd/system/$(basename "$file").service
        if [ -L "$unit" ] && [ "$(readlink "$unit")" = /dev/null ]; then continue; fi
        [ -e "$unit" ] || echo "$package $file" ;;
      *) if [ -f "$file" ] && grep -q '^\[Install\]' "$file"; then echo "$package $file"; fi ;;
    esac
  done | sort -u >"$work/services"
cut -d' ' -f1 "$work/services" | sort -u >"$work/servers"

found=$(comm -12 "$work/added" "$work/servers")
[ -z "$found" ] || fail "scripts/run installs servers: $(grep -F -w -f <(echo "$found") "$work/services")"

# The servers the tests bring (a test package or one it depends on) are not among them.
mapfile -t tests < <(comm -13 <(printf '%s\n' "${run[@]}" | sort -u) <("$src/scripts/setup" --list test | sort -u))
apt-cache depends --installed --no-recommends --no-suggests "${tests[@]}" 2>/dev/null |
  awk '/^[^ ]/{print $1} /^ *(Pre)?Depends:/{print $2}' | grep -v '^<' | sort -u | comm -12 - "$work/servers" >"$work/test-servers"
[ -s "$work/test-servers" ] || fail "no server among the tests' packages: the check above would see none either"
echo "the tests' servers, none installed by scripts/run: $(echo $(cat "$work/test-servers"))"
! comm -12 "$work/added" "$work/test-servers" | grep -q . || fail "scripts/run installs a test server"
