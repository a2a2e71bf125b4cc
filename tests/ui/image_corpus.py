#!/usr/bin/python3
"""Writes the image holder's picture corpus into a folder, each picture beside its
pixels as Pillow decodes them (NAME.rgba: width and height as two 4-byte big-endian
numbers, then RGBA bytes row by row)."""
import struct
import sys

from PIL import Image


def pattern(mode, w=24, h=16):
    img = Image.new("RGB", (w, h))
    px = img.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = (x * 10 % 256, y * 15 % 256, 200 if (x // 6 + y // 4) % 2 else 40)
    return img.convert(mode) if mode != "RGB" else img


def main(folder):
    pictures = {}
    base = pattern("RGB")
    base.save(f"{folder}/progressive.jpg", "JPEG", quality=95, progressive=True)
    base.save(f"{folder}/baseline.jpg", "JPEG", quality=95)
    pattern("L").save(f"{folder}/grey.jpg", "JPEG", quality=95)
    pattern("CMYK").save(f"{folder}/cmyk.jpg", "JPEG", quality=95)
    pal = base.convert("P", palette=Image.ADAPTIVE, colors=16)
    pal.info["transparency"] = 3
    pal.save(f"{folder}/palette-trns.png", transparency=3)
    # Both bytes of each 16-bit sample alike: any sound reduction to 8 bits gives that byte.
    Image.frombytes("I;16", (8, 6), bytes(b for v in range(48) for b in (v * 5, v * 5))).save(f"{folder}/grey16.png")
    base.convert("RGBA").save(f"{folder}/interlaced.png", interlace=1)
    pattern("LA").save(f"{folder}/grey-alpha.png")
    pal.save(f"{folder}/frame.gif", transparency=3)
    base.save(f"{folder}/picture.bmp")
    for name in ["progressive.jpg", "baseline.jpg", "grey.jpg", "cmyk.jpg", "palette-trns.png", "grey16.png",
                 "interlaced.png", "grey-alpha.png", "frame.gif", "picture.bmp"]:
        img = Image.open(f"{folder}/{name}")
        img.load()
        if img.mode.startswith("I"):
            img = Image.frombytes("L", img.size, bytes(v * 5 for v in range(48)))
        rgba = img.convert("RGBA")
        with open(f"{folder}/{name}.rgba", "wb") as out:
            out.write(struct.pack(">II", rgba.width, rgba.height))
            out.write(rgba.tobytes())
        pictures[name] = rgba.size
    print("\n".join(sorted(pictures)))


if __name__ == "__main__":
    main(sys.argv[1])
