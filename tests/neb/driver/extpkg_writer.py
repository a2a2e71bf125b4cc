"""Writes an extension package of one kind for the installation tests.

usage: extpkg_writer.py OUT KIND VERSION
"""
import struct
import sys
import zlib

out, kind, version = sys.argv[1], sys.argv[2], sys.argv[3]


def text(s):
    b = s.encode()
    return struct.pack(">H", len(b)) + b


def entry(path, data, compress=True, raw=None):
    body = raw if raw is not None else (zlib.compress(data) if compress else data)
    return text(path) + text("binary") + bytes([1 if compress else 0]) + struct.pack(">i", len(body)) + body


manifest = ("<plugin version='%s'><cmfs/><extensions><file url='ui.xml'/></extensions></plugin>" % version).encode()
entries = [entry("manifest.xml", manifest), entry("resource/ui.xml", b"<resources/>", compress=False)]
if kind == "traversal":
    entries.append(entry("resource/../../escaped", b"x"))
elif kind == "absolute":
    entries.append(entry("/tmp/escaped", b"x"))
elif kind == "duplicate":
    entries.append(entry("manifest.xml", b"<plugin version='9'/>"))
elif kind == "badzlib":
    entries.append(entry("resource/bad.bin", b"", raw=b"\x78\x9c\xff\xff\xff\xff"))
elif kind == "bomb":
    entries.append(entry("resource/zeros.bin", b"\0" * (8 << 20)))
data = text(version) + struct.pack(">i", len(entries)) + b"".join(entries)
if kind == "truncated":
    data = data[:-5]
with open(out, "wb") as f:
    f.write(data)
