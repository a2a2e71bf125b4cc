#!/usr/bin/python3
"""BlueZ on a private system bus, from python3-dbusmock's bluez5 template, with pens of the
project's pen profile. Prints the bus address, then takes commands on stdin, one a line,
answering "ok" to each:
  pen ADDR ALIAS TYPE BUTTONS [fail]   a device offering the pen service (fail: its data
                                       characteristic refuses notifications)
  value ADDR THOUSANDTHS BUTTONS       the pen's data characteristic changes
  alias ADDR NAME                      the pen's name changes
  disconnect ADDR                      the device's connection drops
  headset ADDR ALIAS                   a hands-free headset
  connect ADDR                         the device connects
  notifying ADDR                       "ok" once the pen's data characteristic notifies,
                                       else "no"
Started with --no-adapter there is no adapter. Ends (with the bus) when stdin closes."""
import os
import shutil
import subprocess
import sys
import tempfile

import dbus
from dbusmock import DBusTestCase

MOCK = "org.freedesktop.DBus.Mock"
BLUEZ_MOCK = "org.bluez.Mock"
DEVICE = "org.bluez.Device1"
CHAR = "org.bluez.GattCharacteristic1"
SERVICE_UUID = "6c8a0001-3f1e-4b8e-9d5a-4c756d6f7261"
DATA_UUID = "6c8a0002-3f1e-4b8e-9d5a-4c756d6f7261"
DESCRIPTION_UUID = "6c8a0003-3f1e-4b8e-9d5a-4c756d6f7261"

sys.executable = "/usr/bin/python3"
# The bus keeps its files in a folder of this run's, gone when the run ends.
tempfile.tempdir = tempfile.mkdtemp(prefix="lumora-bus-")
DBusTestCase.start_system_bus()
server, obj = DBusTestCase.spawn_server_template("bluez5", {}, stdout=subprocess.DEVNULL)
bus = dbus.SystemBus()
if "--no-adapter" not in sys.argv:
    obj.AddAdapter("hci0", "lumora-test", dbus_interface=BLUEZ_MOCK)
print(os.environ["DBUS_SYSTEM_BUS_ADDRESS"], flush=True)

paths = {}


def mock_of(path):
    return dbus.Interface(bus.get_object("org.bluez", path), MOCK)


def add_pen(addr, alias, kind, buttons, fail):
    path = obj.AddDevice("hci0", addr, alias, dbus_interface=BLUEZ_MOCK)
    paths[addr] = path
    start = ("raise dbus.exceptions.DBusException('no', name='org.bluez.Error.Failed')" if fail
             else "self.props['%s']['Notifying'] = dbus.Boolean(True)" % CHAR)
    root = mock_of("/")
    root.AddObject(path + "/service0010", "org.bluez.GattService1",
                   {"UUID": SERVICE_UUID, "Device": dbus.ObjectPath(path), "Primary": True}, [])
    root.AddObject(path + "/service0010/char0011", CHAR,
                   {"UUID": DATA_UUID, "Service": dbus.ObjectPath(path + "/service0010"),
                    "Value": dbus.Array([], signature="y"), "Notifying": False},
                   [("StartNotify", "", "", start),
                    ("StopNotify", "", "", "self.props['%s']['Notifying'] = dbus.Boolean(False)" % CHAR)])
    root.AddObject(path + "/service0010/char0012", CHAR,
                   {"UUID": DESCRIPTION_UUID, "Service": dbus.ObjectPath(path + "/service0010"),
                    "Value": dbus.Array([], signature="y")},
                   [("ReadValue", "a{sv}", "ay", "ret = dbus.Array([%d, %d], signature='y')" % (kind, buttons))])
    mock_of(path).UpdateProperties(DEVICE, {"UUIDs": dbus.Array([SERVICE_UUID], signature="s")})


try:
    for line in sys.stdin:
        words = line.split()
        try:
            if words[0] == "pen":
                add_pen(words[1], words[2], int(words[3]), int(words[4]), len(words) > 5)
            elif words[0] == "value":
                thousandths, buttons = int(words[2]), int(words[3])
                mock_of(paths[words[1]] + "/service0010/char0011").UpdateProperties(CHAR, {
                    "Value": dbus.Array([thousandths & 255, thousandths >> 8, buttons], signature="y")})
            elif words[0] == "alias":
                mock_of(paths[words[1]]).UpdateProperties(DEVICE, {"Alias": words[2]})
            elif words[0] == "headset":
                path = obj.AddDevice("hci0", words[1], words[2], dbus_interface=BLUEZ_MOCK)
                paths[words[1]] = path
                mock_of(path).UpdateProperties(DEVICE, {"UUIDs": dbus.Array(
                    ["0000111e-0000-1000-8000-00805f9b34fb"], signature="s")})
            elif words[0] == "connect":
                obj.ConnectDevice("hci0", words[1], dbus_interface=BLUEZ_MOCK)
            elif words[0] == "notifying":
                data = bus.get_object("org.bluez", paths[words[1]] + "/service0010/char0011")
                if not data.Get(CHAR, "Notifying", dbus_interface="org.freedesktop.DBus.Properties"):
                    print("no", flush=True)
                    continue
            elif words[0] == "disconnect":
                obj.DisconnectDevice("hci0", words[1], dbus_interface=BLUEZ_MOCK)
            print("ok", flush=True)
        except dbus.exceptions.DBusException as e:
            print("failed", e, file=sys.stderr, flush=True)
            print("failed", flush=True)
finally:
    server.terminate()
    server.wait()
    DBusTestCase.stop_dbus(DBusTestCase.system_bus_pid)
    shutil.rmtree(tempfile.tempdir, ignore_errors=True)
