"""Writes an update package (a ZIP archive) of one kind for the updater tests.

usage: update_package.py OUT KIND VERSION
"""
import io
import os
import stat
import subprocess
import sys
import tempfile
import warnings
import zipfile

# The duplicate-name package is made on purpose.
warnings.simplefilter("ignore")

out, kind, version = sys.argv[1], sys.argv[2], sys.argv[3]
descriptor = ('<application xmlns="urn:lumora:application"><id>lumora</id>'
              '<version>%s</version></application>' % version).encode()
program = b"#!/bin/sh\necho newer build\n"


def info(name, mode=0o644):
    i = zipfile.ZipInfo(name, date_time=(2026, 1, 2, 3, 4, 6))
    i.create_system = 3
    i.external_attr = (stat.S_IFREG | mode) << 16
    return i


def write(entries, method=zipfile.ZIP_DEFLATED, streamed=False):
    """entries: (ZipInfo or name, bytes)."""
    buf = io.BytesIO()

    class Unseekable(io.RawIOBase):
        def writable(self):
            return True

        def write(self, b):
            return buf.write(b)

    target = Unseekable() if streamed else buf
    with zipfile.ZipFile(target, "w", method) as z:
        for name, data in entries:
            z.writestr(name if isinstance(name, zipfile.ZipInfo) else info(name), data)
    return buf.getvalue()


base = [(info("META-INF/AERIS/application.xml"), descriptor),
        (info("bin/lumora", 0o755), program),
        (info("share/readme.txt"), b"read me\n" * 50)]

if kind == "deflated":
    data = write(base)
elif kind == "stored":
    data = write(base, zipfile.ZIP_STORED)
elif kind == "streamed":
    data = write(base, streamed=True)
elif kind == "zipcli":
    # The command-line archiver, with its own headers and a late directory entry.
    with tempfile.TemporaryDirectory() as d:
        os.makedirs(os.path.join(d, "META-INF/AERIS"))
        os.makedirs(os.path.join(d, "bin"))
        with open(os.path.join(d, "META-INF/AERIS/application.xml"), "wb") as f:
            f.write(descriptor)
        with open(os.path.join(d, "bin/lumora"), "wb") as f:
            f.write(program)
        os.chmod(os.path.join(d, "bin/lumora"), 0o755)
        subprocess.run(["zip", "-q", "-r", "-X", os.path.abspath(out) + ".zip", "bin", "META-INF"],
                       cwd=d, check=True)
    with open(out + ".zip", "rb") as f:
        data = f.read()
    os.remove(out + ".zip")
elif kind == "nodescriptor":
    data = write(base[1:])
elif kind in ("traversal", "absolute", "dot", "backslash"):
    name = {"traversal": "bin/../../escaped", "absolute": "/tmp/escaped", "dot": "./bin/x",
            "backslash": "..\\escaped"}[kind]
    data = write(base + [(info(name), b"x")])
elif kind == "link":
    i = info("bin/link")
    i.external_attr = (stat.S_IFLNK | 0o777) << 16
    data = write(base + [(i, b"/etc/passwd")])
elif kind == "duplicate":
    data = write(base + [(info("bin/lumora"), b"second")])
elif kind == "bomb":
    # Inflates far past the size its directory gives.
    data = bytearray(write(base + [(info("zeros"), b"\0" * (8 << 20))]))
    central = data.rfind(b"PK\x01\x02")
    data[central + 24:central + 28] = (1024).to_bytes(4, "little")
    data = bytes(data)
elif kind == "badzlib":
    data = bytearray(write(base))
    start = data.find(b"bin/lumora") + len("bin/lumora")
    data[start:start + 8] = b"\xff" * 8
    data = bytes(data)
elif kind == "truncated":
    data = write(base)[:-40]
else:
    sys.exit("unknown kind " + kind)

with open(out, "wb") as f:
    f.write(data)
