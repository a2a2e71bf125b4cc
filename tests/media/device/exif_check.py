# Judges the upright pictures of the orientation test with Pillow.
#   exif_check.py FOLDER TAG...
# FOLDER/ours-none.raw is our decode of the untagged photo, FOLDER/ours-t<N>.raw our
# upright picture of the photo tagged N (BGRA rows, sizes in ours.json). Each must be
# exactly Pillow's exif_transpose of our untagged decode (a pure permutation of its
# pixels) and, within half a level on average, Pillow's own upright decode of the file.
import json, os, sys
from PIL import Image, ImageChops, ImageOps, ImageStat

folder, tags = sys.argv[1], sys.argv[2:]
sizes = json.load(open(os.path.join(folder, "ours.json")))

def ours(name):
    w, h = sizes[name]
    data = open(os.path.join(folder, "ours-%s.raw" % name), "rb").read()
    return Image.frombytes("RGBA", (w, h), data, "raw", "BGRA").convert("RGB")

plain = ours("none")
failures = []
for tag in tags:
    mine = ours("t" + tag)
    tagged = plain.copy()
    exif = tagged.getexif()
    exif[0x0112] = int(tag)
    tagged.info["exif"] = exif.tobytes()
    expected = ImageOps.exif_transpose(tagged)
    if expected.size != mine.size or ImageChops.difference(expected, mine).getbbox() is not None:
        failures.append("tag %s: not the permutation Pillow makes of the untagged decode" % tag)
    pillow = ImageOps.exif_transpose(Image.open(os.path.join(folder, "t%s.jpg" % tag))).convert("RGB")
    if pillow.size != mine.size:
        failures.append("tag %s: size %s, Pillow %s" % (tag, mine.size, pillow.size))
        continue
    mean = sum(ImageStat.Stat(ImageChops.difference(pillow, mine)).mean) / 3
    if mean > 0.5:
        failures.append("tag %s: mean difference %.3f from Pillow's upright decode" % (tag, mean))
print("\n".join(failures))
sys.exit(1 if failures else 0)
