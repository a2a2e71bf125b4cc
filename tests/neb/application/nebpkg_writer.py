#!/usr/bin/env python3
"""Writes a resource package from the files of a folder, independently of the reader
under test: big-endian integers, texts as a 16-bit byte count and UTF-8, entries as
path, type, compressed flag, size and data (zlib when compressed).

usage: nebpkg_writer.py FOLDER OUTPUT [--store PATH]...

Every file under FOLDER becomes an entry named by its path relative to FOLDER (with
"/"); entries are compressed unless named with --store. The header word holds 1.
"""
import os
import struct
import sys
import zlib


def text(value):
    data = value.encode("utf-8")
    return struct.pack(">H", len(data)) + data


def main(argv):
    folder, output = argv[1], argv[2]
    stored = {argv[i + 1] for i in range(3, len(argv) - 1) if argv[i] == "--store"}
    entries = []
    for root, _dirs, files in os.walk(folder):
        for name in sorted(files):
            full = os.path.join(root, name)
            path = os.path.relpath(full, folder).replace(os.sep, "/")
            entries.append(path)
    entries.sort()
    out = bytearray(struct.pack(">ii", 1, len(entries)))
    for path in entries:
        with open(os.path.join(folder, path), "rb") as f:
            data = f.read()
        compress = path not in stored
        if compress:
            data = zlib.compress(data)
        kind = "text/xml" if path.endswith((".xml", ".nebtoc")) else "application/octet-stream"
        out += text(path) + text(kind) + struct.pack(">B", 1 if compress else 0)
        out += struct.pack(">i", len(data)) + data
    with open(output, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv)
