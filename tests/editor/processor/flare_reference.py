"""A lens flare screened over a picture, as the editor must draw it (numpy).

Called from the oracle script with P, a dict: width, height (the destination), image
(W, H), light (the light point), setScale, shapeScale, intensity, scale (k), offset, and
features (each with the flare set's fields: t, st, ra, ro, of, yS, gr, ex, ey, co, al, an).
The destination's words come as bytes B, G, R, A (premultiplied). Gives the expected bytes
and a mask of the pixels near the edge of a fill area (anti-aliasing is free there).
"""
import math

import numpy as np


def location(P, f):
    W, H = P["image"]
    lx, ly = P["light"]
    mx, my = W - lx, H - ly
    t = f.get("st", 0)
    x, y = lx * (1 - t) + mx * t, ly * (1 - t) + my * t
    if f["t"] == "d" and f.get("of", 0) != 0:
        nx, ny = my - ly, lx - mx
        n = math.hypot(nx, ny)
        if n > 0:
            k = f["of"] * P["setScale"] * P["shapeScale"] / n
            x, y = x + nx * k, y + ny * k
    return x, y


def smoothstep(e0, e1, x):
    if x >= e1:
        return 1.0
    if x <= e0 or e1 <= e0:
        return 0.0
    u = (x - e0) / (e1 - e0)
    return 3 * u * u - 2 * u * u * u


def paint(t, stops):
    """Premultiplied planes (a, r, g, b) of a padded gradient; stops (ratio, rgb, alpha)."""
    t = np.clip(t, 0, 1)
    offsets = [s[0] / 255 for s in stops]
    ch = lambda values: np.interp(t, offsets, values)
    a = ch([s[2] for s in stops])
    rgb = [ch([((s[1] >> shift) & 255) / 255 for s in stops]) for shift in (16, 8, 0)]
    return [a] + [c * a for c in rgb]


def byte(c):
    return max(0, int(math.trunc(c * 255)))


def rgb(r, g, b):
    return byte(r) << 16 | byte(g) << 8 | byte(b)


def edge_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    L2 = dx * dx + dy * dy
    u = np.clip(((px - ax) * dx + (py - ay) * dy) / L2, 0, 1)
    return np.hypot(px - ax - u * dx, py - ay - u * dy)


def flare(P, dest):
    h, w = P["height"], P["width"]
    I, k = P["intensity"], P["scale"]
    ox, oy = P["offset"]
    W, H = P["image"]
    yy, xx = np.mgrid[0:h, 0:w] + 0.5
    layer = [np.zeros((h, w)) for _ in range(4)]
    near = np.zeros((h, w), dtype=bool)

    def over(planes, area):
        src = [np.where(area, p, 0.0) for p in planes]
        for i in range(4):
            layer[i] = src[i] + layer[i] * (1 - src[0])

    order = [f for f in P["features"] if f["t"] in ("d", "r")] + [f for f in P["features"] if f["t"] == "l"]
    for f in order:
        x, y = location(P, f)
        px, py = x * k - ox, y * k - oy
        if f["t"] == "l":
            a = smoothstep(0, 0.1, I)
            g = f["gr"]
            stops = [(min(max(I - 0.5, 0) + g[i] * math.sqrt(I), 1) * 255, rgb(*g[i + 1:i + 4]), g[i + 4] * a)
                     for i in range(0, len(g) - 4, 5)]
            R = max(W, H) * f["ra"] * k
            t = np.hypot(xx - px, yy - py) / R
            over(paint(t, stops), (xx < W) & (yy < H))
        elif f["t"] == "d":
            g = f["gr"]
            stops = [(g[i] * 255, rgb(*g[i + 1:i + 4]), g[i + 4] * math.sqrt(I)) for i in range(0, len(g) - 4, 5)]
            u = f["ra"] * P["setScale"] * P["shapeScale"] * k
            hs = f.get("yS", 1)
            th = f.get("ro", 0) * math.pi / 180
            dx, dy = xx - px, yy - py
            ex = dx * math.cos(th) + dy * math.sin(th)
            ey = -dx * math.sin(th) + dy * math.cos(th)
            t = np.hypot(ex / u, ey / (u * hs))
            area = (np.abs(dx) < u) & (np.abs(dy) < u)
            near |= np.abs(np.maximum(np.abs(dx), np.abs(dy)) - u) < 1.5
            over(paint(t, stops), area)
        else:
            s = P["setScale"] * P["shapeScale"] * k
            vx, vy = f["ex"] * s, f["ey"] * s
            R = math.hypot(f["ex"], f["ey"]) * s
            an = f["an"] * math.pi / 180
            wx, wy = vx * math.cos(an) - vy * math.sin(an), vx * math.sin(an) + vy * math.cos(an)
            color = rgb(*f["co"])
            stops = [(0, color, f["al"] * math.sqrt(I)), (math.sqrt(I) * 255, color, 0)]
            t = np.hypot(xx - px, yy - py) / R
            corners = [(px, py), (px + vx, py + vy), (px + wx, py + wy)]
            cross = lambda a, b: (b[0] - a[0]) * (yy - a[1]) - (b[1] - a[1]) * (xx - a[0])
            c = [cross(corners[i], corners[(i + 1) % 3]) for i in range(3)]
            area = ((c[0] >= 0) & (c[1] >= 0) & (c[2] >= 0)) | ((c[0] <= 0) & (c[1] <= 0) & (c[2] <= 0))
            for i in range(3):
                a, b = corners[i], corners[(i + 1) % 3]
                near |= edge_distance(xx, yy, a[0], a[1], b[0], b[1]) < 1.5
            over(paint(t, stops), area)

    d = dest.reshape(h, w, 4).astype(np.float64) / 255
    planes = {3: layer[0], 2: layer[1], 1: layer[2], 0: layer[3]}
    out = np.zeros((h, w, 4))
    for i in range(4):
        out[:, :, i] = planes[i] + d[:, :, i] - planes[i] * d[:, :, i]
    return np.clip(np.floor(out * 255 + 0.5), 0, 255), near


def features_of(xml_text):
    """The features of the first set of a flare-set document (values well formed)."""
    import xml.etree.ElementTree as ET

    out = []
    for e in list(list(ET.fromstring(xml_text))[0]):
        f = {"t": e.get("t", "")}
        for key, value in e.attrib.items():
            if key in ("gr", "co"):
                f[key] = [float(v) for v in value.split(",")]
            elif key not in ("t", "ds"):
                f[key] = float(value)
        out.append(f)
    return out
