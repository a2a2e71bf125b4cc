#!/usr/bin/env python3
"""A gradient or fade applied to a layer, as the editor must compute it.

usage: gradient_reference.py PARAMS.json LAYER.raw MASK.raw|- PREVIEW.raw APPLIED.raw

PARAMS: width, height, mode ("gradient" or "fade"), type ("linear" or "radial"), start
and end points, yScale, stops ([color, alpha, position] by position), rect (x, y, w, h).
Pixels are premultiplied ARGB words; a pixel's colour is taken at its centre. Linear: the
place along start-end, radial: the elliptical distance from start (len along, yScale x len
across), padded at 0 and 1; the stops at ratios floor(position x 255 + 0.5) / 255, channels
interpolated straight. The mask's alpha is the selection's coverage.
"""
import json
import math
import sys

import numpy as np


def main():
    params, layer_path, mask_path, preview_path, applied_path = sys.argv[1:6]
    with open(params) as f:
        p = json.load(f)
    w, h = p["width"], p["height"]
    layer = np.fromfile(layer_path, dtype="<u4").reshape(h, w).astype(np.int64)
    coverage = np.ones((h, w))
    if mask_path != "-":
        coverage = ((np.fromfile(mask_path, dtype="<u4").reshape(h, w) >> 24) & 255) / 255.0
    rx, ry, rw, rh = p["rect"]
    inside = np.zeros((h, w), dtype=bool)
    inside[int(ry):int(ry + rh), int(rx):int(rx + rw)] = True

    yy, xx = np.mgrid[0:h, 0:w] + 0.5
    sx, sy = p["start"]
    ex, ey = p["end"]
    dx, dy = ex - sx, ey - sy
    length = math.hypot(dx, dy)
    if p["type"] == "linear":
        t = ((xx - sx) * dx + (yy - sy) * dy) / (length * length)
    else:
        angle = math.atan2(dy, dx)
        u = (xx - sx) * math.cos(angle) + (yy - sy) * math.sin(angle)
        v = -(xx - sx) * math.sin(angle) + (yy - sy) * math.cos(angle)
        t = np.sqrt((u / length) ** 2 + (v / (p["yScale"] * length)) ** 2)
    t = np.clip(t, 0, 1)
    offsets = [math.floor(s[2] * 255 + 0.5) / 255 for s in p["stops"]]
    channel = lambda values: np.interp(t, offsets, values)
    red = channel([((s[0] >> 16) & 255) / 255 for s in p["stops"]])
    green = channel([((s[0] >> 8) & 255) / 255 for s in p["stops"]])
    blue = channel([(s[0] & 255) / 255 for s in p["stops"]])
    alpha = channel([s[1] for s in p["stops"]])

    la = (layer >> 24) & 255
    lc = [(layer >> s) & 255 for s in (16, 8, 0)]
    if p["mode"] == "gradient":
        pa = np.where(inside, alpha * coverage, 0.0)
        pc = [np.where(inside, c * alpha * coverage, 0.0) for c in (red, green, blue)]
        preview = [pa * 255] + [c * 255 for c in pc]
        applied = [pa * 255 + la * (1 - pa)] + [pc[i] * 255 + lc[i] * (1 - pa) for i in range(3)]
    else:
        factor = np.where(inside, 1 - coverage * (1 - alpha), 1.0)
        preview = [la * factor] + [c * factor for c in lc]
        applied = preview
    for planes, path in ((preview, preview_path), (applied, applied_path)):
        word = np.zeros((h, w), dtype=np.int64)
        for plane, shift in zip(planes, (24, 16, 8, 0)):
            word |= np.clip(np.floor(plane + 0.5), 0, 255).astype(np.int64) << shift
        word.astype("<u4").tofile(path)


if __name__ == "__main__":
    main()
