#!/usr/bin/python3
"""The brush effects re-derived with numpy: the grid, jitter, skips, colours and matrices
of the quads from the layer, direction and blur maps, compared with the recorded command
sequence; then the quads drawn (each atlas cell by cv2.warpAffine, trilinear where the
quad is shrunk, tinted, laid over) and compared with the engine's read-back.

Usage: brush_effects_reference.py FOLDER... (each with case.txt, *.raw, seq.bin); exit 0 when
every case is equal."""
import math
import struct
import sys

import cv2
import numpy as np


def words(folder, name, w, h):
    return np.fromfile(f"{folder}/{name}", dtype="<u4").reshape(h, w)


def straight(p):
    """The runtime's unpremultiplied read of a stored word; 0 outside or at alpha 0."""
    a = p >> 24
    if a == 255:
        return p
    if a == 0:
        return 0
    out = a << 24
    for s in (16, 8, 0):
        c = (p >> s) & 255
        out |= min(255, (c * 255 + a // 2) // a) << s
    return out


def pixel(img, x, y):
    x, y = int(x), int(y)
    if img is None or x < 0 or y < 0 or y >= img.shape[0] or x >= img.shape[1]:
        return 0
    return straight(int(img[y, x]))


class Random:
    def __init__(self, seed):
        self.s = seed

    def __call__(self):
        s = self.s
        low = ((s & 0xFFFF) * 16807) & 0xFFFFFFFF
        hi = (s >> 16) & 0xFFFF
        if hi >= 0x8000:
            hi -= 0x10000
        high = (hi * 16807) & 0xFFFFFFFF
        n = (high + ((low & 0x7FFF) << 16) + (low >> 15)) & 0xFFFFFFFF
        if n >= 0x80000000:
            n = (n - 0x7FFFFFFF) & 0xFFFFFFFF
        self.s = n
        return n / 2147483647.0


class Matrix:
    def __init__(self):
        self.a, self.b, self.c, self.d, self.tx, self.ty = 1.0, 0.0, 0.0, 1.0, 0.0, 0.0

    def translate(self, x, y):
        self.tx += x
        self.ty += y

    def scale(self, sx, sy):
        self.a, self.c, self.tx = self.a * sx, self.c * sx, self.tx * sx
        self.b, self.d, self.ty = self.b * sy, self.d * sy, self.ty * sy

    def rotate(self, t):
        cs, sn = math.cos(t), math.sin(t)
        for u, v in (("a", "b"), ("c", "d"), ("tx", "ty")):
            x, y = getattr(self, u), getattr(self, v)
            setattr(self, u, x * cs - y * sn)
            setattr(self, v, x * sn + y * cs)

    def values(self):
        return [self.a, self.b, 0, self.c, self.d, 0, self.tx, self.ty, 1]


def rgb(c):
    return (c >> 16) & 255, (c >> 8) & 255, c & 255


def tint(c, alpha):
    r, g, b = rgb(c)
    return [r / 255, g / 255, b / 255, alpha]


def acrylic(k, src, hint, blur, off, rect, intensity, size, length):
    spacing = int(math.floor(64 * size + 0.5))
    jitter = spacing * 4 * intensity
    rnd = Random(4391965)
    base, extra = (length, 0.0) if length < 1 else (1.0, length - 1)
    h, w = src.shape
    cx, cy = int(w / (spacing * k)), int(h / (spacing * k))
    quads = []
    for p in range(2):
        for j in range(cy + 1):
            for i in range(cx + 1):
                x = i * spacing + spacing / 2 + (rnd() - 0.5) * jitter + off[0]
                y = j * spacing + spacing / 2 + (rnd() - 0.5) * jitter + off[1]
                bc, c = pixel(blur, x / 2, y / 2), pixel(src, x * k, y * k)
                d = sum(abs(u - v) for u, v in zip(rgb(c), rgb(bc))) / 3
                a = (c >> 24) / 255
                if not a > 0 or (d >= 128 if p == 0 else d < 128):
                    continue
                hp = pixel(hint, x / 2, y / 2)
                g = ((hp >> 8) & 255) / 256
                index = [math.floor(4 * g), math.floor(3 * rnd() + 0.5)]
                r4 = rnd()
                x -= off[0] + rect[0]
                y -= off[1] + rect[1]
                m = Matrix()
                m.translate(-64, -64)
                e = size * (0.75 + 0.25 * r4)
                m.scale((e + g * base + extra) * k, e * k)
                m.rotate(2 * math.pi * (((hp >> 16) & 255) / 255 - 0.5))
                m.translate(x * k, y * k)
                quads.append((index, m.values(), tint(c, a)))
    return quads


def lut_of(quant):
    a = quant * 127
    b = 255 - a
    out = []
    for i in range(256):
        if i >= b:
            v = 255.5
        elif i <= a or b <= a:
            v = 0.5
        else:
            t = (i - a) / (b - a)
            v = (3 * t * t - 2 * t ** 3) * 255 + 0.5
        out.append(int(math.floor(v)))
    return out


def shred(k, src, hint, off, rect, size, quant):
    step = int(math.floor(size * 96 + 0.5))
    h, w = src.shape
    cols, rows = int(w / (step * k)), int(h / (step * k))
    lut = lut_of(quant)
    rnd = Random(4391965)
    quads = []
    for p in range(2):
        for row in range(rows + 1):
            for col in range(cols + 1):
                if (col + row) % 2 != p:
                    continue
                px, py = col * step + step / 2 + off[0], row * step + step / 2 + off[1]
                c = pixel(src, px * k, py * k)
                r, g, b = rgb(c)
                q = (c & 0xFF000000) | lut[r] << 16 | lut[g] << 8 | lut[b]
                alpha = (q >> 24) / 255
                if not alpha > 0:
                    continue
                theta = 2 * math.pi * (((pixel(hint, px / 2, py / 2) >> 16) & 255) / 255 - 0.5)
                index = [0, math.floor(rnd() * 3 + 0.5)]
                s = (0.75 + 0.25 * rnd()) * 2 * size * k
                m = Matrix()
                m.scale(s, s)
                m.translate(-128 * s, -128 * s)
                m.rotate(theta)
                m.translate((px - off[0] - rect[0]) * k, (py - off[1] - rect[1]) * k)
                quads.append((index, m.values(), tint(q, alpha)))
    return quads


def drops(k, src, off, rect, density, scale):
    h, w = src.shape
    cols, rows = int(w / (4 * k)), int(h / (4 * k))
    step = int(math.floor(((0.5 * density + 0.5) * -0.95 + 1) * (cols + rows) / 4 * scale + 0.5))
    jitter = 128 / (4 * density)
    rnd = Random(1741751555)
    quads = []
    for y in range(0, rows + 1, step + 1):
        for x in range(0, cols + 1, step + 1):
            r1, r2, r3 = rnd(), rnd(), rnd()
            index = [math.floor(r2 + 0.5), math.floor(r3 + 0.5)]
            cx = (rnd() - 0.5) * jitter + 4 * x
            cy = (rnd() - 0.5) * jitter + 4 * y
            f = (0.5 * r1 + 0.75) * scale * k
            m = Matrix()
            m.translate(-128, -128)
            m.scale(f, f)
            m.rotate((rnd() - 0.5) * math.pi)
            m.translate(cx * k, cy * k)
            sx, sy = max(0.0, m.tx), max(0.0, m.ty)
            sx = w - 1 if sx >= w else sx
            sy = h - 1 if sy >= h else sy
            c = pixel(src, sx, sy)
            m.translate(-(rect[0] + off[0]), -(rect[1] + off[1]))
            alpha = (c >> 24) / 255
            if alpha > 0:
                quads.append((index, m.values(), tint(c, alpha)))
    return quads


def recorded(data):
    """The quads of a sequence: each draw with the texIndex, quadMatrix and tintColor set before it."""
    at, state, quads, head = 0, {}, [], []

    def u32():
        nonlocal at
        v = struct.unpack_from("<I", data, at)[0]
        at += 4
        return v

    def name():
        nonlocal at
        end = data.index(b"\0", at)
        text = data[at:end].decode()
        at = (end + 4) // 4 * 4
        return text

    def floats():
        nonlocal at
        n = u32()
        v = list(struct.unpack_from(f"<{n}f", data, at))
        at += 4 * n
        return v

    while at < len(data):
        op = u32()
        if op == 2:
            key = name()
            u32()
            state[key] = floats()
        elif op == 3:
            key = name()
            u32()
            u32()
            state[key] = floats()
        elif op == 128:
            quads.append((state["texIndex"], state["quadMatrix"], state["tintColor"]))
        elif op == 129:
            head.append(("clear", u32()))
        elif op in (130, 132):
            head.append((op,))
        else:
            raise ValueError(f"opcode {op} at {at - 4}")
    return head, quads


def premultiplied_rgba(img):
    """Stored words as float RGBA, premultiplied, 0 to 1."""
    b = (img & 255).astype(np.float64)
    g = ((img >> 8) & 255).astype(np.float64)
    r = ((img >> 16) & 255).astype(np.float64)
    a = (img >> 24).astype(np.float64)
    return np.dstack([r, g, b, a]) / 255


def render(quads, atlas, columns, rows, side, w, h):
    cw, ch = atlas.shape[1] // columns, atlas.shape[0] // rows
    levels = [premultiplied_rgba(atlas)]
    while min(levels[-1].shape[:2]) > 1 and len(levels) < 4:
        p = levels[-1]
        levels.append((p[0::2, 0::2] + p[1::2, 0::2] + p[0::2, 1::2] + p[1::2, 1::2]) / 4)
    out = np.zeros((h, w, 4))
    for index, m, t in quads:
        n = int(math.floor(index[0] * rows + index[1] + 0.5)) % (columns * rows)
        col, row = n // rows, n % rows
        A = np.array([[m[0], m[3]], [m[1], m[4]]]) * (side / cw)  # cell texels to target pixels
        # Texels per target pixel along each target axis (the engine's level of detail).
        inv = np.linalg.inv(A)
        rho = max(math.hypot(inv[0, 0], inv[1, 0]), math.hypot(inv[0, 1], inv[1, 1]))
        lod = math.log2(rho) if rho > 0 else 0.0

        def warp(level):
            f = 2 ** level
            cell = levels[level][row * ch // f:(row + 1) * ch // f, col * cw // f:(col + 1) * cw // f]
            Al = A * f
            t0 = np.array([m[6], m[7]]) + Al @ np.array([0.5, 0.5]) - 0.5
            M = np.hstack([Al, t0[:, None]]).astype(np.float64)
            return cv2.warpAffine(cell, M, (w, h), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT,
                                  borderValue=(0, 0, 0, 0))

        if lod <= 0:
            tex = warp(0)
        else:
            lo = min(int(math.floor(lod)), len(levels) - 2)
            frac = min(1.0, lod - lo)
            tex = warp(lo) * (1 - frac) + warp(lo + 1) * frac
        ta = tex[..., 3]
        straight_rgb = np.where(ta[..., None] > 0, tex[..., :3] / np.maximum(ta, 1e-9)[..., None], 0)
        sa = ta * t[3]
        src = straight_rgb * np.array(t[:3])
        out[..., :3] = src * sa[..., None] + out[..., :3] * (1 - sa[..., None])
        out[..., 3] = sa + out[..., 3] * (1 - sa)
    return out


def main(folder):
    case = {}
    for line in open(f"{folder}/case.txt"):
        key, *values = line.split()
        case[key] = [float(v) for v in values]
    effect = int(case["effect"][0])
    w, h = (int(v) for v in case["source"])
    k = case["scale"][0]
    off, rect = case["offset"], case["rect"]
    settings = case["settings"]
    src = words(folder, "source.raw", w, h)
    hint = blur = None
    if "hint" in case:
        hint = words(folder, "hint.raw", *(int(v) for v in case["hint"]))
    if "blur" in case:
        blur = words(folder, "blur.raw", *(int(v) for v in case["blur"]))
    if effect == 0:
        want = acrylic(k, src, hint, blur, off, rect, *settings)
    elif effect == 1:
        want = shred(k, src, hint, off, rect, *settings)
    else:
        want = drops(k, src, off, rect, *settings)
    head, got = recorded(open(f"{folder}/seq.bin", "rb").read())
    errors = []
    if head[:2] != [(130,), ("clear", 7)]:
        errors.append(f"the sequence starts {head[:2]}")
    if len(got) != len(want):
        errors.append(f"{len(got)} quads recorded, {len(want)} derived")
    for i, (g, e) in enumerate(zip(got, want)):
        for part, a, b in zip(("texIndex", "quadMatrix", "tintColor"), g, e):
            if not np.allclose(np.array(a), np.array(b, dtype=np.float32), rtol=1e-5, atol=2e-3):
                errors.append(f"quad {i} {part}: recorded {a}, derived {b}")
                break
        if len(errors) > 5:
            break
    rw, rh = int(rect[2]), int(rect[3])
    aw, ah = (int(v) for v in case["atlas"])
    columns, rows, side = case["cells"]
    picture = render(want, words(folder, "atlas.raw", aw, ah), int(columns), int(rows), side, rw, rh)
    back = premultiplied_rgba(words(folder, "readback.raw", rw, rh))
    diff = np.abs(np.round(picture * 255) - np.round(back * 255))
    worst = diff.max() if diff.size else 0
    if worst > case["tolerance"][0]:
        y, x, c = np.unravel_index(np.argmax(diff), diff.shape)
        errors.append(f"the drawing differs by {worst:.0f} at ({x}, {y}) channel {'RGBA'[c]}")
    print(f"{folder}: {len(want)} quads, largest difference {worst:.0f}")
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(max(main(folder) for folder in sys.argv[1:]))
