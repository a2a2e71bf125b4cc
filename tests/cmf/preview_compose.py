#!/usr/bin/python3
"""The opacity of an effect panel's preview, worked out apart from the program: the mask
artwork drawn by rsvg-convert at w / 150, mirrored for a flipped view, its red channel
taken as the opacity of a w x h picture. Writes that opacity as a grey PNG.

usage: preview_compose.py ARTWORK_DIR WIDTH HEIGHT flipped|straight OUT.png"""

import io
import subprocess
import sys

import numpy as np
from PIL import Image


def main():
    art, width, height, mode, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
    zoom = width / 150
    png = subprocess.run(["rsvg-convert", "-z", str(zoom), f"{art}/previewMask.svg"], capture_output=True,
                         check=True).stdout
    mask = np.asarray(Image.open(io.BytesIO(png)).convert("RGBA")).astype(np.float64)
    if mode == "flipped":
        mask = mask[:, ::-1]
    # The mask over a clear copy, read as straight red (PNG holds straight colours): its red
    # wherever it draws at all, nothing elsewhere.
    red = np.where(mask[..., 3] > 0, mask[..., 0], 0)
    alpha = np.zeros((height, width))
    h, w = min(height, red.shape[0]), min(width, red.shape[1])
    alpha[:h, :w] = red[:h, :w]
    Image.fromarray(np.round(alpha).astype(np.uint8), "L").convert("RGB").save(out)


if __name__ == "__main__":
    main()
