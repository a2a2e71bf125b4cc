"""Recomputes brush tips from their definition and compares them with the tips the C++
side wrote. Each case is one line: "side size softness flow a0 a1 ... " with the tip's
alpha bytes row by row. A soft tip's alpha is flow from the centre out to the hardness
radius, falling linearly to 0 at the rim (pixel centres); a hard tip is a disc of the
size's diameter. Pixels within 1.5 px of an edge are anti-aliased and not compared."""
import sys

import numpy as np


def reference(side, size, softness, flow):
    ys, xs = np.mgrid[0:side, 0:side] + 0.5
    if softness > 0:
        c = side / 2.0
        r = np.hypot(xs - c, ys - c) / c
        inner = np.floor((1 - softness) * 255 + 0.5) / 255
        ramp = np.where(r <= inner, 1.0, (1 - r) / max(1 - inner, 1e-9))
        alpha = np.clip(ramp, 0, 1) * flow
        edge = np.abs(r * c - c) < 1.5
        alpha[r > 1] = 0
        return alpha * 255, edge
    c = size / 2.0
    r = np.hypot(xs - c, ys - c)
    alpha = np.where(r <= c, flow * 255, 0.0)
    return alpha, np.abs(r - c) < 1.5


def main():
    worst = 0.0
    for line in open(sys.argv[1]):
        parts = line.split()
        side, size, softness, flow = int(parts[0]), float(parts[1]), float(parts[2]), float(parts[3])
        got = np.array([float(v) for v in parts[4:]]).reshape(side, side)
        want, edge = reference(side, size, softness, flow)
        diff = np.abs(got - want)
        diff[edge] = 0
        d = float(diff.max())
        worst = max(worst, d)
        if d > 2:
            y, x = np.unravel_index(np.argmax(diff), diff.shape)
            print(f"tip side {side} size {size} softness {softness} flow {flow}: "
                  f"pixel ({x},{y}) {got[y, x]} vs {want[y, x]:.2f}")
            return 1
    print(f"worst {worst:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
