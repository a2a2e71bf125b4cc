"""Recomputes the retouching tools' pixel formulas with numpy and compares them with what
the C++ side wrote. Each case is a block of lines: a header, then arrays of premultiplied
0xAARRGGBB words (or alpha bytes) row by row, in decimal.

  heal W H RADIUS   S D M OUT: source patch, destination patch, mask alpha, committed
                    pixels. blur() is RADIUS-wide boxes (odd), three passes each way,
                    transparent around the patch (spread into it and back); per channel, saturating:
                    N = blur(S) - S, P = S - blur(S), R = blur(D) - N + P, masked by M,
                    laid over D.
  smudge W H DX DY STRENGTH   L W T OUT: the layer under the tip, the stroke there
                    before the stamp, tip alpha, the stroke after; what shows is W over L. The map is
                    (floor(128 - J.x), floor(128 - J.y)) through the tip over 136 grey,
                    J the movement scaled to 127; the output at p is the visible pixel at
                    p + floor((map - 128) * scale / 256), wrapping in the patch, scale
                    max(1, |movement| * strength); laid through the tip over the stroke.

Results round to nearest at each bitmap step; the comparison allows 2/255."""
import sys

import numpy as np


def words(line, h, w):
    v = np.array([int(t) for t in line.split()], dtype=np.uint64).reshape(h, w)
    return np.stack([(v >> s) & 255 for s in (16, 8, 0, 24)], axis=-1).astype(np.float64)  # R, G, B, A


def alphas(line, h, w):
    return np.array([float(t) for t in line.split()]).reshape(h, w)


def box(img, width, axis):
    reach = (width - 1) // 2
    pad = [(0, 0)] * img.ndim
    pad[axis] = (reach, reach)
    p = np.pad(img, pad)  # transparent beyond
    c = np.cumsum(p, axis=axis)
    c = np.concatenate([np.zeros_like(np.take(c, [0], axis=axis)), c], axis=axis)
    n = img.shape[axis]
    hi = np.take(c, np.arange(width, width + n), axis=axis)
    lo = np.take(c, np.arange(0, n), axis=axis)
    return (hi - lo) / width


def blur(img, width):
    """Three passes each way over the patch with room around it: what a pass spreads beyond
    the patch comes back in the next, and only the patch is kept."""
    m = 3 * ((width - 1) // 2)
    out = np.pad(img, [(m, m), (m, m), (0, 0)])
    for axis in (1, 0):
        for _ in range(3):
            out = box(out, width, axis)
    return np.floor(out[m:-m, m:-m] + 0.5)


def separable(dst, src, fn):
    """A separable blend mode on premultiplied pixels (src drawn over dst)."""
    sa = src[..., 3:] / 255
    da = dst[..., 3:] / 255
    with np.errstate(invalid="ignore", divide="ignore"):
        S = np.where(sa > 0, src[..., :3] / 255 / np.maximum(sa, 1e-9), 0)
        D = np.where(da > 0, dst[..., :3] / 255 / np.maximum(da, 1e-9), 0)
    o = src[..., :3] / 255 * (1 - da) + dst[..., :3] / 255 * (1 - sa) + sa * da * fn(D, S)
    a = sa + da - sa * da
    return np.floor(np.concatenate([np.minimum(o, a), a], axis=-1) * 255 + 0.5)


def subtract(dst, src):
    return separable(dst, src, lambda D, S: np.maximum(0, D - S))


def add(dst, src):
    return separable(dst, src, lambda D, S: np.minimum(1, S + D))


def through(src, mask):
    return np.floor(src * (mask[..., None] / 255) + 0.5)


def over(dst, src):
    return np.floor(src + dst * (1 - src[..., 3:] / 255) + 0.5)


def heal(header, lines):
    w, h, radius = int(header[1]), int(header[2]), int(header[3])
    S, D = words(lines[0], h, w), words(lines[1], h, w)
    M = alphas(lines[2], h, w)
    got = words(lines[3], h, w)
    bS, bD = blur(S, radius), blur(D, radius)
    N = subtract(bS, S)
    P = subtract(S, bS)
    R = add(subtract(bD, N), P)
    return got, over(D, through(R, M)), "heal"


def smudge(header, lines):
    w, h = int(header[1]), int(header[2])
    dx, dy, strength = float(header[3]), float(header[4]), float(header[5])
    L, W = words(lines[0], h, w), words(lines[1], h, w)
    V = over(L, W)
    T = alphas(lines[2], h, w)
    got = words(lines[3], h, w)
    length = np.hypot(dx, dy)
    scale = max(1.0, length * strength)
    jx, jy = (dx * 127 / length, dy * 127 / length) if length > 0 else (0.0, 0.0)
    r, g = np.floor(128 - jx), np.floor(128 - jy)
    mr = np.floor(r * T / 255 + 136 * (1 - T / 255) + 0.5)
    mg = np.floor(g * T / 255 + 136 * (1 - T / 255) + 0.5)
    ys, xs = np.mgrid[0:h, 0:w]
    sx = (xs + np.floor((mr - 128) * scale / 256).astype(int)) % w
    sy = (ys + np.floor((mg - 128) * scale / 256).astype(int)) % h
    moved = V[sy, sx]
    return got, over(W, through(moved, T)), "smudge"


def main():
    lines = [l for l in open(sys.argv[1]).read().split("\n") if l.strip()]
    i = 0
    worst = 0.0
    while i < len(lines):
        header = lines[i].split()
        fn, count = {"heal": (heal, 4), "smudge": (smudge, 4)}[header[0]]
        got, want, name = fn(header, lines[i + 1:i + 1 + count])
        i += 1 + count
        diff = np.abs(got - want)
        d = float(diff.max())
        worst = max(worst, d)
        if d > 2:
            y, x, c = np.unravel_index(np.argmax(diff), diff.shape)
            print(f"{name} {' '.join(header[1:])}: pixel ({x},{y}) channel {'RGBA'[c]}: {got[y, x]} vs {want[y, x]}")
            return 1
    print(f"worst {worst:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
