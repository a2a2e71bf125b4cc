#!/usr/bin/python3
"""logind on a private system bus, from python3-dbusmock's template. Prints the bus
address, then answers each line "list" on stdin with the inhibitors as JSON; ends (with
the bus) when stdin closes."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

import dbus
from dbusmock import DBusTestCase

sys.executable = "/usr/bin/python3"
# The bus keeps its files in a folder of this run's, gone when the run ends.
tempfile.tempdir = tempfile.mkdtemp(prefix="lumora-bus-")
DBusTestCase.start_system_bus()
server, obj = DBusTestCase.spawn_server_template("logind", {}, stdout=subprocess.DEVNULL)
print(os.environ["DBUS_SYSTEM_BUS_ADDRESS"], flush=True)
manager = dbus.SystemBus().get_object("org.freedesktop.login1", "/org/freedesktop/login1")
try:
    for line in sys.stdin:
        held = manager.ListInhibitors(dbus_interface="org.freedesktop.login1.Manager")
        print(json.dumps([[str(i[0]), str(i[1]), str(i[2]), str(i[3])] for i in held]), flush=True)
finally:
    server.terminate()
    server.wait()
    DBusTestCase.stop_dbus(DBusTestCase.system_bus_pid)
    shutil.rmtree(tempfile.tempdir, ignore_errors=True)
