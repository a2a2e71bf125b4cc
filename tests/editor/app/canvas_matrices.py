"""Recomputes the compositor's matrices from their definitions and compares them with
the raw data the C++ side wrote: one case a line, "name v0 v1 ... v15" (column-major),
followed by the parameters that the case was built from."""
import math
import sys

import numpy as np


def translate(x, y, z):
    m = np.identity(4)
    m[0:3, 3] = (x, y, z)
    return m


def scale(x, y, z):
    return np.diag([x, y, z, 1.0])


def rot_x(deg):
    a = math.radians(deg)
    c, s = math.cos(a), math.sin(a)
    return np.array([[1, 0, 0, 0], [0, c, -s, 0], [0, s, c, 0], [0, 0, 0, 1.0]])


def rot_y(deg):
    a = math.radians(deg)
    c, s = math.cos(a), math.sin(a)
    return np.array([[c, 0, s, 0], [0, 1, 0, 0], [-s, 0, c, 0], [0, 0, 0, 1.0]])


def world(p):
    w, h, zs, sx, sy, z, zo, rx, ry, px, py, x, y = p
    # Each step applied after the previous: later factors on the left.
    m = scale(w * zs * sx / 2, h * zs * sy / 2, 1)
    m = translate(0, 0, z + zo) @ m
    m = rot_x(rx) @ m
    m = rot_y(ry) @ m
    m = translate(px, py, 0) @ m
    return translate(w / 2 + x, h / 2 + y, 600) @ m


def perspective(w, h, a, b, c):
    k = 40 / (b - a)
    return np.array([[2 * c / w, 0, 0, 0], [0, 2 * c / h, 0, 0], [0, 0, k, k], [0, 0, 1, 0.0]])


def ortho(w, h):
    return np.diag([2 / w, 2 / h, 1, 1.0])


def layer(p, index, vw, vh):
    p = list(p)
    p[5] = -50.0 * index
    view = scale(1, -1, 1) @ translate(-vw / 2, -vh / 2, 0)
    return perspective(vw, vh, 1, 1000, 500) @ view @ world(p)


def expected(name, args):
    if name == "ortho":
        return ortho(*args)
    if name == "perspective":
        return perspective(*args)
    if name == "world":
        return world(args)
    if name == "model":
        bw, bh, sx, sy, px, py = args
        return translate(px, py, 0) @ scale(bw * sx, bh * sy, 1)
    if name == "layer":
        return layer(args[:13], int(args[13]), args[14], args[15])
    raise SystemExit("unknown case " + name)


bad = 0
for line in open(sys.argv[1]):
    parts = line.split()
    if not parts:
        continue
    name = parts[0]
    got = np.array([float(v) for v in parts[1:17]]).reshape(4, 4).T
    want = expected(name, [float(v) for v in parts[17:]])
    if not np.allclose(got, want, rtol=1e-9, atol=1e-9):
        bad += 1
        print(name, "differs:\n", got, "\n", want)
sys.exit(1 if bad else 0)
