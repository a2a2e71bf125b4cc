#!/usr/bin/python3
# An independent reader of ".kldx" projects for the tests: checks the chunk layout and the
# description, writes the thumbnail as PNG and the description text beside the file, and
# prints one summary line per layer ("name|w|h|first pixel bytes hex").
import struct
import sys
import zlib
import xml.etree.ElementTree as ET

from PIL import Image


def fail(text):
    print("kldx_check: " + text, file=sys.stderr)
    sys.exit(1)


def main():
    path, png_out, info_out = sys.argv[1:4]
    data = open(path, "rb").read()
    chunks = []
    pos = 0
    while pos < len(data):
        if pos + 8 > len(data):
            fail("chunk header cut at %d" % pos)
        tag = data[pos:pos + 4].decode("ascii")
        (length,) = struct.unpack(">I", data[pos + 4:pos + 8])
        if pos + 8 + length > len(data):
            fail("chunk %s runs past the end" % tag)
        chunks.append((tag, data[pos + 8:pos + 8 + length]))
        pos += 8 + length

    tags = [t for t, _ in chunks]
    if tags[:3] != ["PRVL", "THMB", "INFO"]:
        fail("order " + ",".join(tags))
    rest = tags[3:]
    if rest and rest[-1] == "SELE":
        rest = rest[:-1]
    if any(t != "LAYR" for t in rest):
        fail("unexpected chunks " + ",".join(tags))

    header = chunks[0][1]
    if len(header) != 16:
        fail("header length %d" % len(header))
    version, width, height, last = struct.unpack(">IIII", header)
    if version != 1 or last != 1:
        fail("header words %d %d" % (version, last))

    thumb = chunks[1][1]
    tw, th = struct.unpack(">II", thumb[:8])
    s = min(max(200.0 / width, 200.0 / height), 1.0)
    if (tw, th) != (int(width * s), int(height * s)):
        fail("thumbnail size %dx%d" % (tw, th))
    if len(thumb) != 8 + tw * th * 4:
        fail("thumbnail length %d" % len(thumb))
    argb = thumb[8:]
    rgba = bytearray(len(argb))
    rgba[0::4] = argb[1::4]
    rgba[1::4] = argb[2::4]
    rgba[2::4] = argb[3::4]
    rgba[3::4] = argb[0::4]
    if any(a != 255 for a in argb[0::4]):
        fail("thumbnail not opaque")
    Image.frombytes("RGBA", (tw, th), bytes(rgba)).save(png_out)

    info = chunks[2][1]
    if info.startswith(b"\xef\xbb\xbf") or info.startswith(b"<?xml") or info.endswith(b"\0"):
        fail("description framing")
    open(info_out, "wb").write(info)
    image = ET.fromstring(info.decode("utf-8"))
    if image.tag != "image" or [c.tag for c in image] != ["layers", "selection"]:
        fail("description structure")
    if int(image.get("width", "100")) != width or int(image.get("height", "100")) != height:
        fail("description size differs from the header")

    layrs = [c for t, c in chunks if t == "LAYR"]
    k = 0
    for layer in image.find("layers"):
        w = int(layer.get("width", str(width)))
        h = int(layer.get("height", str(height)))
        x = int(layer.get("x", "0"))
        y = int(layer.get("y", "0"))
        if layer.get("visible") not in (None, "false"):
            fail("visible written as " + layer.get("visible"))
        if layer.get("alpha") == "1" or layer.get("blendmode") == "0":
            fail("default written")
        if layer.get("quickMask") not in (None, "true"):
            fail("quickMask written as " + layer.get("quickMask"))
        first = ""
        if w > 0 and h > 0:
            if k >= len(layrs):
                fail("missing LAYR for layer %d" % k)
            pixels = zlib.decompress(layrs[k])
            if len(pixels) != w * h * 4 or x + w > width or y + h > height:
                fail("LAYR %d holds %d bytes for %dx%d" % (k, len(pixels), w, h))
            first = pixels[:4].hex()
            k += 1
        elif layer.get("width") != "0" or layer.get("height") != "0" or "x" in layer.attrib:
            fail("empty layer attributes")
        print("%s|%d|%d|%s" % (layer.get("name", "Layer"), w, h, first))
    if k != len(layrs):
        fail("%d LAYR chunks for %d non-empty layers" % (len(layrs), k))
    sele = [c for t, c in chunks if t == "SELE"]
    if sele:
        if len(zlib.decompress(sele[0])) != width * height * 4:
            fail("selection size")
        if image.find("selection").get("empty") != "false":
            fail("selection element")


main()
