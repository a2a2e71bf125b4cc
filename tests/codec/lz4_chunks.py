# Decodes every chunk of an LZ4 chunk container with python3-lz4 and prints
# "<chunks> <total> <sha256 of the data>"; exits non-zero on any mismatch.
import hashlib
import struct
import sys

import lz4.block

data = open(sys.argv[1], "rb").read()
magic, total = struct.unpack_from("<II", data, 0)
assert magic == 0x00C5A1E7, "magic"
at, chunks, out = 8, 0, bytearray()
while True:
    (r,) = struct.unpack_from("<I", data, at)
    if r == 0:
        break
    kind, u = struct.unpack_from("<II", data, at + 4)
    padded = (r & ~3) - 8
    payload = data[at + 12 : at + 12 + padded]
    if kind == 0:
        piece = payload[:u]
    else:
        # The block's exact length is not stored: one of the last four lengths is it.
        piece = None
        for trim in range(4):
            try:
                piece = lz4.block.decompress(payload[: padded - trim], uncompressed_size=u)
                break
            except lz4.block.LZ4BlockError:
                continue
        assert piece is not None, "chunk %d does not decode" % chunks
    assert len(piece) == u, "chunk %d gives %d bytes, not %d" % (chunks, len(piece), u)
    out += piece
    chunks += 1
    at += 4 + (r & ~3)
assert at + 4 == len(data), "terminator"
assert len(out) == total, "total"
print(chunks, total, hashlib.sha256(out).hexdigest())
