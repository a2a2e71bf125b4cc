# The orientation fixtures: one 3000 x 2000 JPEG, copies tagged by exiftool (1-8, 0 and 9)
# one whose Orientation is the text "6" and a 6000 x 4000 one tagged 6 (big6.jpg).
#   exif_fixture.py FOLDER
# FOLDER/t<N>.jpg, none.jpg (untagged), text6.jpg.
import os, shutil, struct, subprocess, sys
from PIL import Image

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
w, h = 3000, 2000
# asymmetric in every direction: a turn or a mirror changes it everywhere
g = Image.linear_gradient("L")
r = g.resize((w, h))
gr = g.rotate(90).resize((w, h))
b = Image.radial_gradient("L").resize((w, h)).transpose(Image.FLIP_LEFT_RIGHT)
base = os.path.join(folder, "none.jpg")
Image.merge("RGB", (r, gr, b)).save(base, quality=92)

for n in range(0, 10):
    path = os.path.join(folder, "t%d.jpg" % n)
    shutil.copy(base, path)
    subprocess.run(["exiftool", "-q", "-n", "-overwrite_original", "-Orientation=%d" % n, path], check=True)

# larger than a bitmap may be (16,777,216 pixels), tagged 6
big = Image.merge("RGB", (g.resize((6000, 4000)), gr.resize((6000, 4000)), b.resize((6000, 4000))))
e = Image.Exif()
e[0x0112] = 6
big.save(os.path.join(folder, "big6.jpg"), quality=85, exif=e.tobytes())

# Orientation stored as ASCII "6": an APP1 block of its own after SOI
tiff = b"MM\x00\x2a" + struct.pack(">I", 8) + struct.pack(">H", 1)
tiff += struct.pack(">HHI", 0x0112, 2, 2) + b"6\x00\x00\x00" + struct.pack(">I", 0)
app1 = b"Exif\x00\x00" + tiff
data = open(base, "rb").read()
open(os.path.join(folder, "text6.jpg"), "wb").write(data[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + data[2:])
