#!/usr/bin/env python3
"""Feather reference: three box passes of width r along x, then three along y, as the
runtime's blur defines them (reach R = ceil((r + 1) / 2) - 1, the two end samples weigh
(r - (2R - 1)) / 2, the sum over r; transparent beyond the mask), on the mask's alpha.

Usage: feather_reference.py MASK W H R OUT, MASK and OUT raw alpha bytes."""
import math
import sys

import numpy as np


def box(a, r, axis):
    R = int(math.ceil((r + 1) / 2)) - 1 if r > 1 else 0
    if R == 0:
        return a
    end = (r - (2 * R - 1)) / 2
    pad = [(0, 0), (0, 0)]
    pad[axis] = (R, R)
    p = np.pad(a, pad)
    n = a.shape[axis]
    out = np.zeros_like(a)
    for k in range(-R, R + 1):
        w = end if k in (-R, R) else 1.0
        out += w * np.take(p, range(R + k, R + k + n), axis=axis)
    return out / r


def main():
    path, w, h, r, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
    a = np.fromfile(path, dtype=np.uint8).reshape(h, w).astype(np.float64)
    for axis in (1, 0):
        for _ in range(3):
            a = box(a, r, axis)
    np.clip(np.rint(a), 0, 255).astype(np.uint8).tofile(out)


if __name__ == "__main__":
    main()
