# Builds the pictures folder of the photo library tests and the upright pictures that
# Pillow makes of its oriented photos (exif_transpose, then thumbnail for the thumbnails).
#   photo_fixture.py PICTURES EXPECTED
# EXPECTED/<name>.thumb.raw and .image.raw hold RGBA rows; sizes.json their sizes.
import json, os, sys
from PIL import Image, ImageOps

pictures, expected = sys.argv[1], sys.argv[2]
os.makedirs(expected, exist_ok=True)
sizes = {}
T0 = 1700000000

def pattern(w, h, seed):
    img = Image.new("RGB", (w, h))
    px = img.load()
    for y in range(h):
        for x in range(w):
            # asymmetric and smooth: a turn or a mirror changes it everywhere
            px[x, y] = ((x * 255 // max(1, w - 1) + seed) % 256, y * 255 // max(1, h - 1), (x + 2 * y + seed) % 256)
    return img

def jpeg(path, img, orientation=None, when=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if orientation:
        exif = Image.Exif()
        exif[0x0112] = orientation
        img.save(path, quality=95, exif=exif.tobytes())
    else:
        img.save(path, quality=95)
    if when is not None:
        os.utime(path, (when, when))

def reference(name, path, full=True):
    upright = ImageOps.exif_transpose(Image.open(path)).convert("RGBA")
    full = upright.copy()
    full.thumbnail((4096, 4096))
    thumb = upright.copy()
    thumb.thumbnail((240, 240))
    for kind, img in (("image", full), ("thumb", thumb))[0 if full else 1:]:
        open(os.path.join(expected, name + "." + kind + ".raw"), "wb").write(img.tobytes())
        sizes[name + "." + kind] = list(img.size)

# 100 and 64 photos, one second apart: the newest is the last
for count, folder in ((100, "Hundred"), (64, "SixtyFour")):
    for i in range(count):
        jpeg(os.path.join(pictures, folder, "p%03d.jpg" % i), pattern(8, 6, i), when=T0 + i)

# EXIF orientations 1-8 of one asymmetric picture
for o in range(1, 9):
    path = os.path.join(pictures, "Oriented", "o%d.jpg" % o)
    jpeg(path, pattern(48, 32, 40), o, when=T0 + 200 + o)
    reference("o%d" % o, path)

# a tall photo tagged 6: 3000 x 4000 stored, shown 4000 x 3000
big = Image.linear_gradient("L").resize((3000, 4000)).convert("RGB")
path = os.path.join(pictures, "Oriented", "big6.jpg")
jpeg(path, Image.merge("RGB", (big.getchannel(0), big.getchannel(0).transpose(Image.FLIP_LEFT_RIGHT), big.getchannel(0))), 6, when=T0 + 300)
reference("big6", path, full=False)

# other formats, a damaged JPEG, a video and a link loop, in an album with an odd name
odd = os.path.join(pictures, 'Odd "name" \\ é')
os.makedirs(odd, exist_ok=True)
pattern(40, 30, 7).save(os.path.join(odd, "a.png"))
pattern(40, 30, 9).save(os.path.join(odd, "b.gif"))
pattern(40, 30, 11).save(os.path.join(odd, "c.bmp"))
for n in ("a.png", "b.gif", "c.bmp"):
    reference(n, os.path.join(odd, n))
open(os.path.join(odd, "broken.jpg"), "wb").write(b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xdb\x00\x43\x00")
open(os.path.join(odd, "clip.mp4"), "wb").write(b"\x00\x00\x00\x18ftypmp42\x00\x00\x00\x00mp42isom" + b"\x00" * 64)
os.symlink("..", os.path.join(odd, "loop"))
os.makedirs(os.path.join(pictures, "Lumora"), exist_ok=True)

json.dump(sizes, open(os.path.join(expected, "sizes.json"), "w"))
