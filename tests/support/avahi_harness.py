#!/usr/bin/python3
"""A private local-network announcement daemon for tests: a system bus of its own
(dbus-daemon) and avahi-daemon in a network and mount namespace of its own, on a veth
pair, its run folder private. Prints "ready BUS_ADDRESS" once the daemon serves on the
bus; stops both when its standard input closes. Needs root (namespaces)."""
import os
import subprocess
import sys
import tempfile
import time

folder = tempfile.mkdtemp(prefix="lumora-avahi-")
bus_socket = os.path.join(folder, "system_bus_socket")
bus_config = os.path.join(folder, "bus.conf")
with open(bus_config, "w") as f:
    f.write("""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
""" % bus_socket)
daemon_config = os.path.join(folder, "avahi-daemon.conf")
with open(daemon_config, "w") as f:
    f.write("""[server]
host-name=lumora-test
use-ipv4=yes
use-ipv6=no
allow-interfaces=veth86a
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[publish]
publish-hinfo=no
publish-workstation=no
[rlimits]
""")
address = "unix:path=" + bus_socket
bus = subprocess.Popen(["dbus-daemon", "--config-file=" + bus_config, "--nofork", "--nopidfile"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
for _ in range(200):
    if os.path.exists(bus_socket):
        break
    time.sleep(0.02)
env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address)
script = """
set -e
mount -t tmpfs tmpfs /run
mkdir -p /run/avahi-daemon /run/dbus
ip link set lo up
ip link add veth86a type veth peer name veth86b
ip addr add 10.86.0.1/24 dev veth86a
ip addr add 10.86.0.2/24 dev veth86b
ip link set veth86a multicast on up
ip link set veth86b multicast on up
exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f %s
""" % daemon_config
log = open(os.path.join(folder, "avahi.log"), "w")
daemon = subprocess.Popen(["unshare", "--net", "--mount", "--propagation", "private", "sh", "-c", script],
                          env=env, stdout=log, stderr=log)
ready = False
for _ in range(250):
    probe = subprocess.run(["dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.Avahi", "/",
                            "org.freedesktop.Avahi.Server.GetState"], env=env, capture_output=True)
    if probe.returncode == 0 and b"int32 2" in probe.stdout:  # running
        ready = True
        break
    if daemon.poll() is not None:
        break
    time.sleep(0.04)
print("ready" if ready else "failed", address, flush=True)
try:
    sys.stdin.read()
finally:
    daemon.terminate()
    daemon.wait()
    bus.terminate()
    bus.wait()
    subprocess.run(["rm", "-rf", folder])
