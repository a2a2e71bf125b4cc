#!/usr/bin/env python3
"""The layers panel's thumbnail as it must be drawn: the layer's premultiplied ARGB words
reduced to the thumbnail's size by nearest sampling (target column i takes source column
lroundf(i * (w - 1) / (w' - 1)) in single precision, 0 for one column; rows alike), then laid over the 5-pixel checker (0x888888 squares on 0x999999,
dark at the top left).

usage: thumbnail_reference.py LAYER.raw WIDTH HEIGHT THUMB_WIDTH THUMB_HEIGHT OUT.raw
"""
import sys

import numpy as np


def nearest(source, count):
    if count < 2:
        return np.zeros(count, dtype=int)
    step = np.float32(source - 1) / np.float32(count - 1)
    at = np.arange(count, dtype=np.float32) * step
    return np.clip(np.floor(at.astype(np.float64) + 0.5).astype(int), 0, source - 1)


def main():
    source, width, height, tw, th, out = sys.argv[1:7]
    width, height, tw, th = int(width), int(height), int(tw), int(th)
    words = np.fromfile(source, dtype="<u4").reshape(height, width)
    columns = nearest(width, tw)
    rows = nearest(height, th)
    small = words[rows][:, columns].astype(np.int64)
    alpha = (small >> 24) & 255
    yy, xx = np.mgrid[0:th, 0:tw]
    ground = np.where(((xx // 5 + yy // 5) % 2) == 0, 0x88, 0x99)
    result = np.full((th, tw), 0xFF000000, dtype=np.int64)
    for shift in (16, 8, 0):
        channel = (small >> shift) & 255
        over = channel + np.floor(ground * (255 - alpha) / 255 + 0.5).astype(np.int64)
        result |= np.clip(over, 0, 255) << shift
    result.astype("<u4").tofile(out)


if __name__ == "__main__":
    main()
