"""Follows a pen stroke's pressure through the brush's size rule and compares the painted
widths the C++ side measured. Input: the first line "size strength"; then one line per
touch sample "x pressure d", d the step from the previous sample; then lines
"width x measured" for the probed columns. The size at a sample: the pressure p goes
through 3p^2 - 2p^3, is averaged with the previous value by the weight
u = min(d / 8 + 0.5, 0.95), and the size is max(1, round(1.6 s0 p + 0.2 s0)) at
strength 0.8 (round: halves up). A column shows the size of the last samples around it;
a hard tip's painted height there may differ by the anti-aliased rim and the stamps
beside it: within 3 px."""
import math
import sys

import numpy as np


def main():
    lines = [l.split() for l in open(sys.argv[1]) if l.strip()]
    s0, strength = float(lines[0][0]), float(lines[0][1])
    samples = [l for l in lines[1:] if l[0] != "width"]
    probes = [l for l in lines[1:] if l[0] == "width"]
    xs = np.array([float(s[0]) for s in samples])
    ps = np.array([float(s[1]) for s in samples])
    ds = np.array([float(s[2]) for s in samples])
    smooth = 3 * ps ** 2 - 2 * ps ** 3
    lo = s0 - strength * s0
    hi = s0 + (s0 - lo)
    last = smooth[0]
    sizes = []
    for p, d in zip(smooth, ds):
        u = min(d / 8 + 0.5, 0.95)
        v = p * (1 - u) + last * u
        sizes.append(max(1.0, math.floor((hi - lo) * v + lo + 0.5)))
        last = v
    sizes = np.array(sizes)
    worst = 0.0
    for _, x, measured in probes:
        x, measured = float(x), float(measured)
        near = np.abs(xs - x) <= 3
        want_lo, want_hi = sizes[near].min() - 3, sizes[near].max() + 3
        if not (want_lo <= measured <= want_hi):
            print(f"column {x}: width {measured}, expected {want_lo + 3} to {want_hi - 3} (+-3)")
            return 1
        worst = max(worst, abs(measured - sizes[near].mean()))
    print(f"ok, worst {worst:.2f}; sizes {sizes.min()} to {sizes.max()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
