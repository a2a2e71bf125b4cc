#!/usr/bin/python3
"""Reads a PSD with psd-tools and checks it against what the test meant to write.

psd_check_psdtools.py PSD EXPECT.json [COMPOSITE_OUT]

EXPECT.json: {"width", "height", "rgba": raw file, "layers": [{"name", "blend" (the four-
letter key), "opacity" (0-255), "visible", "bounds" [left, top, right, bottom], "pixels"
(byte offset of its straight RGBA rows in the raw file), optional "pascal"}], optional
"icc" (a file holding the profile the PSD must carry), optional "mergedTolerance" {"max", "mean"}}.
The merged image is compared with a numpy composite of the expected layers over white;
that composite is written to COMPOSITE_OUT (raw RGB) for the second reader.
Prints one line per fault and exits 1 when there is any."""
import json
import sys

import numpy as np
from psd_tools import PSDImage
from psd_tools.constants import Resource

faults = []


def fault(text):
    faults.append(text)


def expected_pixels(raw, layer):
    left, top, right, bottom = layer["bounds"]
    w, h = max(0, right - left), max(0, bottom - top)
    at = layer["pixels"]
    return np.frombuffer(raw[at:at + w * h * 4], dtype=np.uint8).reshape(h, w, 4)


# The writer's blend modes over an opaque backdrop, on straight colours in [0, 1].
def blend(key, b, s):
    if key == "norm":
        return s
    if key == "dark":
        return np.minimum(b, s)
    if key == "mul ":
        return b * s
    if key == "lite":
        return np.maximum(b, s)
    if key == "scrn":
        return b + s - b * s
    if key == "lddg":
        return np.minimum(1, b + s)
    if key == "over":
        return np.where(b <= 0.5, 2 * s * b, 1 - 2 * (1 - s) * (1 - b))
    if key == "diff":
        return np.abs(b - s)
    if key == "fsub":
        return np.maximum(0, b - s)
    raise ValueError("no composite for blend key %r" % key)


def composite(expect, raw):
    out = np.ones((expect["height"], expect["width"], 3))
    for layer in expect["layers"]:
        pixels = expected_pixels(raw, layer)
        if not layer["visible"] or pixels.size == 0:
            continue
        left, top, right, bottom = layer["bounds"]
        # Only the part on the canvas.
        x0, y0 = max(0, left), max(0, top)
        x1, y1 = min(expect["width"], right), min(expect["height"], bottom)
        if x1 <= x0 or y1 <= y0:
            continue
        src = pixels[y0 - top:y1 - top, x0 - left:x1 - left].astype(np.float64) / 255
        under = out[y0:y1, x0:x1]
        a = src[:, :, 3:4] * layer["opacity"] / 255
        under[:] = (1 - a) * under + a * blend(layer["blend"], under, src[:, :, :3])
    return np.rint(out * 255).astype(np.uint8)


def main(path, expect_path, composite_out=None):
    expect = json.load(open(expect_path))
    raw = open(expect["rgba"], "rb").read()
    psd = PSDImage.open(path)
    if (psd.width, psd.height) != (expect["width"], expect["height"]):
        fault("size %dx%d, expected %dx%d" % (psd.width, psd.height, expect["width"], expect["height"]))
    if psd.channels != 3 or psd.depth != 8 or int(psd.color_mode) != 3:
        fault("not 8-bit RGB with three channels: %s %s %s" % (psd.channels, psd.depth, psd.color_mode))
    if "icc" in expect:
        icc = psd.image_resources.get_data(Resource.ICC_PROFILE)
        with open(expect["icc"], "rb") as f:
            want = f.read()
        if icc is None or bytes(icc) != want:
            fault("colour profile of %s bytes, not the %d bytes expected" % (None if icc is None else len(icc), len(want)))
    layers = list(psd)
    if len(layers) != len(expect["layers"]):
        fault("%d layers, expected %d" % (len(layers), len(expect["layers"])))
    for i, (got, want) in enumerate(zip(layers, expect["layers"])):
        where = "layer %d (%r)" % (i, want["name"])
        if got.name != want["name"]:
            fault("%s: name %r" % (where, got.name))
        if "pascal" in want and got._record.name != want["pascal"]:
            fault("%s: Pascal name %r, expected %r" % (where, got._record.name, want["pascal"]))
        if got.blend_mode.value.decode("latin-1") != want["blend"]:
            fault("%s: blend mode %s, expected %r" % (where, got.blend_mode, want["blend"]))
        if got.opacity != want["opacity"]:
            fault("%s: opacity %d, expected %d" % (where, got.opacity, want["opacity"]))
        if got.visible != want["visible"]:
            fault("%s: visible %s" % (where, got.visible))
        record = got._record
        bounds = [record.left, record.top, record.right, record.bottom]
        if bounds != want["bounds"]:
            fault("%s: bounds %s, expected %s" % (where, bounds, want["bounds"]))
        pixels = expected_pixels(raw, want)
        if pixels.size == 0:
            continue
        image = got.topil()
        read = None if image is None else np.asarray(image.convert("RGBA"))
        if read is None or read.shape != pixels.shape:
            fault("%s: pixels of shape %s, expected %s" % (where, None if read is None else read.shape, pixels.shape))
        elif not np.array_equal(read, pixels):
            y, x = np.argwhere(np.any(read != pixels, axis=2))[0]
            fault("%s: pixel x %d y %d is %s, expected %s" % (where, x, y, list(read[y, x]), list(pixels[y, x])))
    merged = np.asarray(psd.topil().convert("RGB"))
    want = composite(expect, raw)
    if merged.shape != want.shape:
        fault("merged image of shape %s, expected %s" % (merged.shape, want.shape))
    else:
        tolerance = expect.get("mergedTolerance", {"max": 2, "mean": 0.5})
        error = np.abs(merged.astype(np.int32) - want.astype(np.int32))
        if error.max() > tolerance["max"] or error.mean() > tolerance["mean"]:
            worst = np.unravel_index(np.argmax(error), error.shape)
            fault("merged image off the layers' composite by up to %d (mean %.3f), at x %d y %d: %s, composite %s"
                  % (error.max(), error.mean(), worst[1], worst[0], list(merged[worst[:2]]), list(want[worst[:2]])))
    if composite_out:
        want.tofile(composite_out)
    for text in faults:
        print(text)
    sys.exit(1 if faults else 0)


main(*sys.argv[1:])
