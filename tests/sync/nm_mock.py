#!/usr/bin/python3
"""NetworkManager on a private system bus, from python3-dbusmock's template, for the tests.
Prints the bus address, then takes commands on stdin, one a line, answering "ok" to each:
  connectivity N | metered N | state N
and ends (with the bus) when stdin closes."""
import os
import shutil
import subprocess
import sys
import tempfile

import dbus
from dbusmock import DBusTestCase

MOCK = "org.freedesktop.DBus.Mock"
NM = "org.freedesktop.NetworkManager"

# The template runs as sys.executable -m dbusmock: the system's python, which has the package.
sys.executable = "/usr/bin/python3"
# The bus keeps its files in a folder of this run's, gone when the run ends.
tempfile.tempdir = tempfile.mkdtemp(prefix="lumora-bus-")
DBusTestCase.start_system_bus()
server, obj = DBusTestCase.spawn_server_template("networkmanager", {}, stdout=subprocess.DEVNULL)
print(os.environ["DBUS_SYSTEM_BUS_ADDRESS"], flush=True)


manager = dbus.SystemBus().get_object(NM, "/org/freedesktop/NetworkManager")


def set_property(name, value):
    try:
        manager.AddProperty(NM, name, dbus.UInt32(value), dbus_interface=MOCK)
    except dbus.exceptions.DBusException:
        obj.SetProperty("/org/freedesktop/NetworkManager", NM, name, dbus.UInt32(value, variant_level=1),
                        dbus_interface=MOCK)


try:
    for line in sys.stdin:
        what, value = line.split()
        try:
            if what == "connectivity":
                obj.SetConnectivity(dbus.UInt32(int(value)), dbus_interface=MOCK)
            elif what == "metered":
                set_property("Metered", int(value))
            elif what == "state":
                obj.SetGlobalConnectionState(dbus.UInt32(int(value)), dbus_interface=MOCK)
            print("ok", flush=True)
        except dbus.exceptions.DBusException as e:
            print("failed", e, file=sys.stderr, flush=True)
            print("failed", flush=True)
finally:
    server.terminate()
    server.wait()
    DBusTestCase.stop_dbus(DBusTestCase.system_bus_pid)
    shutil.rmtree(tempfile.tempdir, ignore_errors=True)
