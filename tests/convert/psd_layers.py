#!/usr/bin/python3
"""Reads a layered PSD on its own (header, resources, layer records, channel data) and
prints it as JSON, with the composite as the imaging library decodes it."""
import json
import struct
import sys

from PIL import Image


def unpack_bits(data, size):
    out = bytearray()
    i = 0
    while len(out) < size:
        h = data[i]
        i += 1
        if h < 128:
            out += data[i:i + h + 1]
            i += h + 1
        elif h > 128:
            out += bytes([data[i]]) * (257 - h)
            i += 1
    return bytes(out)


def channel(data, w, h):
    code = struct.unpack(">H", data[:2])[0]
    if code == 0:
        return data[2:2 + w * h]
    counts = struct.unpack(">%dH" % h, data[2:2 + 2 * h])
    at = 2 + 2 * h
    rows = b""
    for n in counts:
        rows += unpack_bits(data[at:at + n], w)
        at += n
    return rows


def main(path):
    data = open(path, "rb").read()
    sig, version, _, _, channels, height, width, depth, mode = struct.unpack(">4sHHIHIIHH", data[:26])
    at = 26
    at += 4 + struct.unpack(">I", data[at:at + 4])[0]
    res_len = struct.unpack(">I", data[at:at + 4])[0]
    resources = []
    r = at + 4
    while r < at + 4 + res_len:
        rsig, rid = struct.unpack(">4sH", data[r:r + 6])
        r += 6
        nlen = data[r]
        r += (nlen + 2) & ~1
        size = struct.unpack(">I", data[r:r + 4])[0]
        r += 4
        resources.append({"id": rid, "size": size, "desc": data[r + 52:r + 200].hex()})
        r += (size + 1) & ~1
    at += 4 + res_len
    section_len, info_len = struct.unpack(">II", data[at:at + 8])
    section_end = at + 4 + section_len
    p = at + 8
    count = struct.unpack(">h", data[p:p + 2])[0]
    p += 2
    layers = []
    for _ in range(abs(count)):
        top, left, bottom, right, nch = struct.unpack(">iiiiH", data[p:p + 18])
        p += 18
        chans = [struct.unpack(">hI", data[p + 6 * k:p + 6 * k + 6]) for k in range(nch)]
        p += 6 * nch
        bsig, key, opacity, clipping, flags, _, extra = struct.unpack(">4s4sBBBBI", data[p:p + 16])
        p += 16
        e = p
        mask_len = struct.unpack(">I", data[e:e + 4])[0]
        e += 4 + mask_len
        ranges_len = struct.unpack(">I", data[e:e + 4])[0]
        e += 4 + ranges_len
        n = data[e]
        pascal = data[e + 1:e + 1 + n].decode("latin-1")
        e += (n + 4) & ~3
        unicode = None
        while e < p + extra:
            asig, akey, alen = struct.unpack(">4s4sI", data[e:e + 12])
            if akey == b"luni":
                c = struct.unpack(">I", data[e + 12:e + 16])[0]
                unicode = data[e + 16:e + 16 + 2 * c].decode("utf-16-be")
            e += 12 + alen
        p += extra
        layers.append({"bounds": [top, left, bottom, right], "channels": chans, "sig": bsig.decode(),
                       "key": key.decode(), "opacity": opacity, "flags": flags, "pascal": pascal,
                       "name": unicode})
    for layer in layers:
        top, left, bottom, right = layer["bounds"]
        w, h = right - left, bottom - top
        planes = []
        for cid, length in layer["channels"]:
            planes.append(channel(data[p:p + length], w, h))
            p += length
        argb = bytearray()
        for i in range(w * h):
            argb += bytes([planes[0][i], planes[1][i], planes[2][i], planes[3][i]])
        layer["argb"] = argb.hex()
    composite = Image.open(path).convert("RGB")
    print(json.dumps({"signature": sig.decode(), "version": version, "channels": channels, "width": width,
                      "height": height, "depth": depth, "mode": mode, "resources": resources,
                      "sectionLength": section_len, "infoLength": info_len, "count": count,
                      "layers": layers, "sectionEndsAtZero": data[section_end - 4:section_end] == b"\0\0\0\0",
                      "composite": composite.tobytes().hex(), "compositeSize": list(composite.size)}))


main(sys.argv[1])
