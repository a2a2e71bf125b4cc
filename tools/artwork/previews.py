#!/usr/bin/python3
"""Generates the effect, adjustment and font previews, the preview mask and the effect
textures (resource/artwork/<clip>.svg), their catalogue (resource/artwork/catalogue/
previews.xml) and the image ids bound to them (resource/ui/artwork-previews.xml). Run from
anywhere; `--rows` prints the symbol table rows.

Layouts the effects cut the textures by:
  - previews and the mask in a frame 150 wide (and 100 high), from the top left;
  - torn paper: four 256 x 256 tiles stacked in 256 x 1024, tile i in rows 256 i .. 256 i + 255;
  - brush map: eight 128 x 128 tips in 2 columns x 4 rows (256 x 512), taken column by
    column, so tip 4 tops the right column; each tip is larger than the one before;
  - drop map: four drops, each inside its own rectangle of a 512 x 512 map;
  - scratch maps and shader textures: 512 x 512, cut off beyond.
The random shapes come from numpy's generator with fixed seeds: the files are reproducible."""

import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(__file__))
from svgkit import (ART, ROOT, Symbol, document, f, hit, outline, write)  # noqa: E402

S = []
PREVIEW_W, PREVIEW_H = 150, 100
DROP_RECTS = [(86, 56, 145, 139), (287, 54, 175, 137), (43, 286, 197, 177), (296, 293, 159, 178)]


def bake(size, body, defs, zoom, kind):
    """The drawing rendered by rsvg-convert at `zoom` and embedded as one picture of `size`:
    filters and clipping then look the same wherever the artwork is drawn, and the ink
    stays inside the frame. JPEG for opaque previews, PNG (alpha in 64 steps) for textures."""
    import base64
    import io
    import subprocess

    from PIL import Image

    svg = document(size[0], size[1], "", [body], defs=defs)
    png = subprocess.run(["rsvg-convert", "-z", str(zoom)], input=svg.encode(), capture_output=True, check=True).stdout
    image = Image.open(io.BytesIO(png)).convert("RGBA")
    out = io.BytesIO()
    if kind == "jpeg":
        image.convert("RGB").save(out, "JPEG", quality=85, optimize=True)
        mime = "image/jpeg"
    else:
        pixels = np.asarray(image).copy()
        pixels[..., 3] = (pixels[..., 3] // 4) * 4 + (pixels[..., 3] >= 252) * 3
        Image.fromarray(pixels, "RGBA").save(out, "PNG", optimize=True)
        mime = "image/png"
    data = base64.b64encode(out.getvalue()).decode()
    return f'<image width="{size[0]}" height="{size[1]}" href="data:{mime};base64,{data}"/>'


def add(name, clip, ids, size, body, title, defs="", kept=True, baked=None):
    if baked:
        body, defs = bake(size, body, defs, *baked), ""
    # A clear box of the natural size under everything: the size the effects cut by.
    svg = document(size[0], size[1], title, [hit(size[0], size[1]) + body], defs=defs)
    S.append(Symbol(name, clip, ids, size, (), (0, 0), kept, 1, svg))


# ---- the sample picture every preview starts from ------------------------------------------

SCENE = (
    '<linearGradient id="sky" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#5f9ad8"/>'
    '<stop offset="0.75" stop-color="#f1d2a0"/></linearGradient>'
    '<linearGradient id="lake" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#3f7fb0"/>'
    '<stop offset="1" stop-color="#1f4766"/></linearGradient>'
    '<clipPath id="frame"><rect width="150" height="100"/></clipPath>'
    '<g id="scene">'
    '<rect width="150" height="100" fill="url(#sky)"/>'
    '<circle cx="112" cy="30" r="13" fill="#fff1b8"/>'
    '<path d="M0 62 L28 34 L46 50 L70 22 L100 56 L122 42 L150 60 V100 H0 Z" fill="#5d6f86"/>'
    '<path d="M62 30 L70 22 L78 31 L73 29 L70 32 L66 29 Z" fill="#f4f6f8"/>'
    '<path d="M0 70 Q40 58 80 68 T150 66 V100 H0 Z" fill="#4e8a3e"/>'
    '<path d="M70 78 Q110 70 150 76 V100 H58 Z" fill="url(#lake)"/>'
    '<rect x="24" y="58" width="4" height="16" fill="#5a3b22"/>'
    '<circle cx="26" cy="52" r="11" fill="#2f6b2c"/><circle cx="20" cy="57" r="7" fill="#3a7d35"/>'
    '<path d="M40 86 l4 -8 l4 8 z" fill="#7a4a2a"/>'
    '<circle cx="44" cy="86" r="5" fill="#d94a3c"/><circle cx="44" cy="86" r="1.8" fill="#f6d04d"/>'
    '<circle cx="54" cy="91" r="3.5" fill="#e07bb0"/><circle cx="33" cy="92" r="3" fill="#f2f2f2"/>'
    '</g>')


def fx(fid, primitives):
    return (f'<filter id="{fid}" filterUnits="userSpaceOnUse" x="0" y="0" width="150" height="100" '
            f'color-interpolation-filters="sRGB">{primitives}</filter>')


def matrix(values):
    return f'<feColorMatrix type="matrix" values="{values}"/>'


GREY = '<feColorMatrix type="saturate" values="0"/>'
SEPIA = matrix(".393 .769 .189 0 0 .349 .686 .168 0 0 .272 .534 .131 0 0 0 0 0 1 0")


def transfer(kind, r, gg=None, b=None):
    funcs = "".join(f'<feFunc{c} type="{kind}" {v}/>' for c, v in (("R", r), ("G", gg or r), ("B", b or r)))
    return f"<feComponentTransfer>{funcs}</feComponentTransfer>"


def table(vals):
    return f'tableValues="{vals}"'


def linear(slope, intercept):
    return f'slope="{slope}" intercept="{intercept}"'


def noise(freq, octaves=2, seed=3, kind="fractalNoise", result="noise"):
    return (f'<feTurbulence type="{kind}" baseFrequency="{freq}" numOctaves="{octaves}" seed="{seed}" '
            f'result="{result}"/>')


def picture(fid, overlay="", under="", use_filter=True):
    """The scene through filter `fid`, then `overlay`, all cut to the 150 x 100 frame."""
    filt = f' filter="url(#{fid})"' if use_filter else ""
    return (f'<g clip-path="url(#frame)"><rect width="150" height="100" fill="#3d4a5c"/>{under}'
            f'<use href="#scene"{filt}/>{overlay}</g>')


def vignette(fid, strength=0.7):
    return (f'<radialGradient id="{fid}" cx="0.5" cy="0.5" r="0.75"><stop offset="0.45" stop-color="#000000" '
            f'stop-opacity="0"/><stop offset="1" stop-color="#000000" stop-opacity="{strength}"/></radialGradient>')


def lines(rng, n, length, angle, spread, colour, width, opacity, w=150, h=100):
    out = []
    for _ in range(n):
        x, y = rng.uniform(0, w), rng.uniform(0, h)
        a = math.radians(angle + rng.uniform(-spread, spread))
        ln = rng.uniform(length * 0.4, length)
        out.append(f"M{f(x)} {f(y)} L{f(x + ln * math.cos(a))} {f(y + ln * math.sin(a))}")
    return (f'<path d="{" ".join(out)}" fill="none" stroke="{colour}" stroke-width="{f(width)}" '
            f'stroke-opacity="{f(opacity)}" stroke-linecap="round"/>')


def dots_pattern(pid, step, r, colour, opacity=1):
    return (f'<pattern id="{pid}" width="{step}" height="{step}" patternUnits="userSpaceOnUse">'
            f'<circle cx="{step / 2}" cy="{step / 2}" r="{r}" fill="{colour}" fill-opacity="{opacity}"/></pattern>')


def hatch_pattern(pid, step, colour, width, angle):
    return (f'<pattern id="{pid}" width="{step}" height="{step}" patternUnits="userSpaceOnUse" '
            f'patternTransform="rotate({angle})"><rect width="{f(width)}" height="{step}" fill="{colour}"/></pattern>')


def drops_overlay(rng, n):
    out = []
    for _ in range(n):
        x, y, r = rng.uniform(8, 142), rng.uniform(8, 92), rng.uniform(3, 9)
        out.append(f'<circle cx="{f(x)}" cy="{f(y)}" r="{f(r)}" fill="url(#dropShine)" stroke="#1f3550" '
                   f'stroke-opacity="0.5" stroke-width="0.8"/>')
        out.append(f'<circle cx="{f(x - r / 3)}" cy="{f(y - r / 3)}" r="{f(r / 4)}" fill="#ffffff" '
                   f'fill-opacity="0.85"/>')
    return "".join(out)


def shred_strips(rng):
    out = []
    x = 2
    for i in range(6):
        w = 22
        pts = [(x, 2)]
        for yy in range(8, 100, 8):
            pts.append((x + rng.uniform(-1.5, 1.5), yy))
        right = [(x + w + rng.uniform(-1.5, 1.5), yy) for yy in range(96, 0, -8)]
        d = "M" + " L".join(f"{f(a)} {f(b)}" for a, b in pts + [(x, 98), (x + w, 98)] + right + [(x + w, 2)]) + " Z"
        dy = rng.uniform(-3, 3)
        out.append(f'<clipPath id="strip{i}"><path d="{d}"/></clipPath>'
                   f'<g transform="translate(0 {f(dy)})"><g clip-path="url(#strip{i})">'
                   f'<use href="#scene"/></g><path d="{d}" fill="none" stroke="#f4f1ea" stroke-width="1.2"/></g>')
        x += w + 2.6
    return "".join(out)


def curve_badge(d):
    return (f'<g transform="translate(112 6)"><rect width="32" height="32" rx="3" fill="#191919" '
            f'fill-opacity="0.75"/><path d="{d}" fill="none" stroke="#ececec" stroke-width="1.8" '
            'stroke-linecap="round"/></g>')


def previews():
    rng = np.random.default_rng(46106)
    # Each row: symbol, image id, filter primitives (or None for the plain scene), overlay, extra defs.
    effects = [
        ("QKFXLightingPreview", "fxLightingImage",
         matrix("0.55 0 0 0 0 0 0.55 0 0 0 0 0 0.6 0 0 0 0 0 1 0"),
         '<ellipse cx="60" cy="55" rx="55" ry="40" fill="url(#spot)"/>',
         '<radialGradient id="spot"><stop offset="0" stop-color="#fff6d0" stop-opacity="0.75"/>'
         '<stop offset="1" stop-color="#fff6d0" stop-opacity="0"/></radialGradient>'),
        ("QKFXBevelPreview", "fxBevelPreviewImage",
         '<feConvolveMatrix order="3" kernelMatrix="-2 -1 0 -1 1 1 0 1 2" preserveAlpha="true" result="e"/>'
         '<feComposite in="e" in2="SourceGraphic" operator="arithmetic" k2="0.6" k3="0.6"/>', "", ""),
        ("QKFXSharpenPreview", "fxSharpenPreviewImage",
         '<feConvolveMatrix order="3" kernelMatrix="0 -1 0 -1 5 -1 0 -1 0" preserveAlpha="true"/>', "", ""),
        ("QKFXTintPreview", "fxTintImage", matrix("0.6 0.3 0.1 0 0.18 0.3 0.5 0.1 0 0.08 0.2 0.2 0.3 0 0 0 0 0 1 0"),
         "", ""),
        ("QKFXGlowPreview", "fxGlowPreviewImage",
         '<feGaussianBlur stdDeviation="4" result="b"/>'
         '<feComposite in="SourceGraphic" in2="b" operator="arithmetic" k2="0.8" k3="0.7"/>', "", ""),
        ("QKFXDirectionalBlurPreview", "fxDirectionalBlurPreviewImage",
         '<feGaussianBlur stdDeviation="7 0" edgeMode="duplicate"/>', "", ""),
        ("QKFXEdgesPreview", "fxEdgesImage",
         '<feConvolveMatrix order="3" kernelMatrix="-1 -1 -1 -1 8 -1 -1 -1 -1" preserveAlpha="true"/>'
         + transfer("linear", linear(3, 0)), "", ""),
        ("QKFXDropShadowPreview", "fxDropshadowPreviewImage", None, "", ""),
        ("QKFXGaussianBlurPreview", "fxGaussianBlurPreviewImage",
         '<feGaussianBlur stdDeviation="3" edgeMode="duplicate"/>', "", ""),
        ("QKFXRipplePreview", "fxRippleImage",
         noise("0.02 0.14", 1, 7, "turbulence") +
         '<feDisplacementMap in="SourceGraphic" in2="noise" scale="12" xChannelSelector="R" yChannelSelector="G"/>',
         "", ""),
        ("QKFXOldPhotoPreview", "fxOldPhotoImage",
         GREY + transfer("linear", linear(1.8, -0.35)) + '<feComposite in2="SourceGraphic" operator="over" result="p"/>'
         + noise("0.9", 1, 11) + GREY + '<feComposite in="p" operator="arithmetic" k1="0" k2="0.35" k3="0.8" k4="-0.1"/>',
         "", ""),
        ("QKFXThresholdPreview", "fxThresholdImage", GREY + transfer("discrete", table("0 1")), "", ""),
        ("QKFXColorizePreview", "fxColorizeImage",
         GREY + matrix("0.9 0 0 0 0.1 0.35 0 0 0 0 0.6 0 0 0 0.15 0 0 0 1 0"), "", ""),
        ("QKFXPosterizeColorPreview", "fxPosterizeColorImage", transfer("discrete", table("0 0.5 1")), "", ""),
        ("QKFXHalftonePreview", "fxHalftoneImage", GREY + transfer("linear", linear(1.2, 0.1)),
         '<rect width="150" height="100" fill="url(#halftone)"/>', dots_pattern("halftone", 5, 1.7, "#111111", 0.8)),
        ("QKFXStampPreview", "fxStampImage",
         GREY + transfer("discrete", table("0 1")) + matrix("0 0 0 0 0.55 0 0 0 0 0.12 0 0 0 0 0.1 -1 0 0 1 0"),
         "", ""),
        ("QKFXGlassPreview", "fxGlassImage",
         noise("0.09", 2, 5) +
         '<feDisplacementMap in="SourceGraphic" in2="noise" scale="9" xChannelSelector="R" yChannelSelector="B"/>',
         '<rect width="150" height="100" fill="#ffffff" fill-opacity="0.08"/>', ""),
        ("QKFXMultiGradientMapPreview", "fxMultiGradientMapImage",
         GREY + transfer("table", table("0.15 0.9 1"), table("0 0.2 0.95"), table("0.45 0.2 0.3")), "", ""),
        ("QKFXShredPreview", "fxShredImage", None, "", ""),
        ("QKFXScratchesPreview", "fxScratchesImage", matrix("0.9 0 0 0 0 0 0.9 0 0 0 0 0 0.9 0 0 0 0 0 1 0"),
         lines(rng, 40, 60, 25, 20, "#ffffff", 0.7, 0.7) + lines(rng, 25, 30, -60, 30, "#2a2a2a", 0.6, 0.5), ""),
        ("QKFXPencilPreview", "fxPencilImage",
         GREY + '<feConvolveMatrix order="3" kernelMatrix="-1 -1 -1 -1 8 -1 -1 -1 -1" preserveAlpha="true"/>'
         + transfer("linear", linear(-4, 1)), '<rect width="150" height="100" fill="url(#pencilHatch)"/>',
         hatch_pattern("pencilHatch", 4, "#555555", 0.5, 35)),
        ("QKFXAcrylPreview", "fxAcrylicImage",
         noise("0.06", 2, 9) +
         '<feDisplacementMap in="SourceGraphic" in2="noise" scale="6" xChannelSelector="R" yChannelSelector="G"/>'
         '<feColorMatrix type="saturate" values="1.5"/>', "", ""),
        ("QKFXDropsPreview", "fxDropsImage", None, drops_overlay(rng, 16),
         '<radialGradient id="dropShine" cx="0.35" cy="0.35"><stop offset="0" stop-color="#ffffff" '
         'stop-opacity="0.55"/><stop offset="1" stop-color="#7fb6e8" stop-opacity="0.25"/></radialGradient>'),
        ("QKFXCharcoalPreview", "fxCharcoalImage",
         GREY + transfer("linear", linear(2.2, -0.6)) + '<feComposite in2="SourceGraphic" operator="over" result="p"/>'
         + noise("0.02 0.5", 2, 13) + GREY + '<feComposite in="p" operator="arithmetic" k2="1" k3="0.5" k4="-0.25"/>',
         "", ""),
        ("QKFXWatercolorPreview", "fxWatercolorImage",
         '<feGaussianBlur stdDeviation="1.6" edgeMode="duplicate"/>' + transfer("discrete", table("0.1 0.45 0.75 1"))
         + '<feComposite in2="SourceGraphic" operator="over" result="p"/>' + noise("0.05", 3, 17) + GREY
         + '<feComposite in="p" operator="arithmetic" k2="1" k3="0.25" k4="-0.05"/>', "", ""),
        ("QKFXComicPreview", "fxComicImage",
         '<feColorMatrix type="saturate" values="1.8"/>' + transfer("discrete", table("0 0.55 1")),
         '<rect width="150" height="100" fill="url(#comicDots)"/>', dots_pattern("comicDots", 4, 0.8, "#000000", 0.35)),
        ("QKFXGraphicPenPreview", "fxGraphicPenImage",
         GREY + transfer("discrete", table("0 0.6 1")),
         '<rect width="150" height="100" fill="url(#penHatch)"/>', hatch_pattern("penHatch", 3, "#000000", 0.6, -40)),
        ("QKFXSkinPreview", "fxSkinImage",
         '<feGaussianBlur stdDeviation="1.2" edgeMode="duplicate"/>' + transfer("linear", linear(0.9, 0.12)), "", ""),
        ("QKFXMoonlightPreview", "fxMoonlightImage",
         matrix("0.15 0.15 0.1 0 0 0.15 0.25 0.15 0 0.02 0.2 0.3 0.45 0 0.08 0 0 0 1 0"), "", ""),
        ("QKFXSunnyPreview", "fxSunnyImage",
         matrix("1.1 0.1 0 0 0.08 0.05 1 0 0 0.04 0 0 0.75 0 0 0 0 0 1 0"),
         '<rect width="150" height="100" fill="url(#sunGlow)"/>',
         '<radialGradient id="sunGlow" cx="0.75" cy="0.3" r="0.6"><stop offset="0" stop-color="#ffd27a" '
         'stop-opacity="0.55"/><stop offset="1" stop-color="#ffd27a" stop-opacity="0"/></radialGradient>'),
        ("QKFXSoftlightPreview", "fxSoftlightImage",
         '<feGaussianBlur stdDeviation="5" result="b"/>'
         '<feComposite in="SourceGraphic" in2="b" operator="arithmetic" k2="0.55" k3="0.55" k4="0.12"/>', "", ""),
        ("QKFXGrainyNightPreview", "fxGrainyNightImage",
         matrix("0.35 0 0 0 0 0 0.4 0 0 0 0 0 0.55 0 0.02 0 0 0 1 0") + '<feComposite in2="SourceGraphic" '
         'operator="over" result="p"/>' + noise("1.2", 1, 19) + GREY +
         '<feComposite in="p" operator="arithmetic" k2="0.25" k3="1" k4="-0.1"/>', "", ""),
        ("QKFXHollowPreview", "fxHollowImage",
         '<feColorMatrix type="saturate" values="0.25"/>' + matrix("0.8 0 0 0 0 0 0.95 0 0 0.03 0 0 0.8 0 0 0 0 0 1 0"),
         '<rect width="150" height="100" fill="url(#hollowVignette)"/>', vignette("hollowVignette", 0.85)),
        ("QKFXHDRPreview", "fxHDRImage",
         '<feColorMatrix type="saturate" values="1.9"/>' + transfer("linear", linear(1.45, -0.2)), "", ""),
        ("QKFXMonitorPreview", "fxMonitorImage",
         matrix("0.7 0.1 0.1 0 0 0.1 0.8 0.1 0 0.03 0.1 0.1 0.9 0 0.08 0 0 0 1 0"),
         '<rect width="150" height="100" fill="url(#scan)"/><rect width="150" height="100" fill="url(#tvVignette)"/>',
         '<pattern id="scan" width="3" height="3" patternUnits="userSpaceOnUse"><rect width="3" height="1.2" '
         'fill="#000000" fill-opacity="0.45"/></pattern>' + vignette("tvVignette", 0.6)),
        ("QKFXOldSepiaPreview", "fxOldSepiaImage", SEPIA,
         '<rect width="150" height="100" fill="url(#sepiaVignette)"/>', vignette("sepiaVignette", 0.7)),
        ("QKFXDodgeBurnPreview", "fxDodgeBurnImage", None,
         '<ellipse cx="40" cy="55" rx="32" ry="28" fill="url(#dodge)"/>'
         '<ellipse cx="112" cy="62" rx="32" ry="28" fill="url(#burn)"/>',
         '<radialGradient id="dodge"><stop offset="0" stop-color="#ffffff" stop-opacity="0.6"/><stop offset="1" '
         'stop-color="#ffffff" stop-opacity="0"/></radialGradient><radialGradient id="burn"><stop offset="0" '
         'stop-color="#000000" stop-opacity="0.6"/><stop offset="1" stop-color="#000000" stop-opacity="0"/>'
         '</radialGradient>'),
        ("QKFXReflectionPreview", "fxReflectionImage", None, "", ""),
    ]
    adjustments = [
        ("QKCurvesPreview", "curvePreviewImage", transfer("table", table("0 0.08 0.5 0.92 1")),
         curve_badge("M4 28 C14 28 18 4 28 4"), ""),
        ("QKDenoisePreview", "denoisePreviewImage", '<feGaussianBlur stdDeviation="0.6"/>',
         '<g clip-path="url(#leftHalf)"><rect width="150" height="100" fill="#808080" filter="url(#grain)" '
         'fill-opacity="0.5" style="mix-blend-mode:overlay"/></g><path d="M75 0 V100" stroke="#ffffff" '
         'stroke-width="1.5"/>',
         '<clipPath id="leftHalf"><rect width="75" height="100"/></clipPath>'
         + fx("grain", noise("1.1", 1, 23) + GREY + transfer("linear", linear(2, -0.5)))),
        ("QKReplaceColorPreview", "replaceColorPreviewImage", '<feColorMatrix type="hueRotate" values="130"/>', "", ""),
        ("QKAutoFixPreview", "autofixPreviewImage",
         '<feColorMatrix type="saturate" values="1.3"/>' + transfer("linear", linear(1.15, 0.02)),
         '<path d="M128 8 L130.5 14 L137 16.5 L130.5 19 L128 25 L125.5 19 L119 16.5 L125.5 14 Z" fill="#ffffff"/>', ""),
        ("QKLevelsPreview", "levelPreviewImage", transfer("linear", linear(1.35, -0.12)),
         '<g transform="translate(112 6)"><rect width="32" height="32" rx="3" fill="#191919" fill-opacity="0.75"/>'
         '<path d="M3 28 L7 20 L11 23 L15 10 L19 14 L23 6 L27 18 L29 28 Z" fill="#ececec"/></g>', ""),
        ("QKColorbalancePreview", "colorBalancePreviewImage",
         matrix("1.15 0 0 0 0.05 0 1 0 0 0 0 0 0.8 0 0 0 0 0 1 0"), "", ""),
        ("QKTemperaturePreview", "temperaturePreviewImage", matrix("0.85 0 0 0 0 0 0.95 0 0 0 0 0 1.15 0 0.06 0 0 0 1 0"),
         '<g clip-path="url(#rightHalf)"><use href="#scene" filter="url(#warm)"/></g>'
         '<path d="M75 0 V100" stroke="#ffffff" stroke-width="1.5"/>',
         '<clipPath id="rightHalf"><rect x="75" width="75" height="100"/></clipPath>'
         + fx("warm", matrix("1.15 0 0 0 0.06 0 1 0 0 0.02 0 0 0.8 0 0 0 0 0 1 0"))),
        ("QKSaturationPreview", "saturationPreviewImage", '<feColorMatrix type="saturate" values="2.2"/>', "", ""),
        ("QKInvertPreview", "invertPreviewImage", transfer("table", table("1 0")), "", ""),
        ("QKShadowHilitePreview", "shadowHilitePreviewImage", transfer("gamma", 'amplitude="1" exponent="0.6"'),
         "", ""),
        ("QKContrastBrightnessPreview", "brightnessPreviewImage", transfer("linear", linear(1.6, -0.18)), "", ""),
        ("QKBlackNWhitePreview", "blackNWhitePreviewImage", GREY, "", ""),
        ("QKMatchColorPreview", "matchColorPreviewImage", None,
         '<g clip-path="url(#rightPart)"><use href="#scene" filter="url(#dusk)"/></g>'
         '<path d="M75 0 V100" stroke="#ffffff" stroke-width="1.5"/>',
         '<clipPath id="rightPart"><rect x="75" width="75" height="100"/></clipPath>'
         + fx("dusk", matrix("0.9 0.2 0.1 0 0.1 0.2 0.55 0.1 0 0.02 0.1 0.1 0.45 0 0.05 0 0 0 1 0"))),
    ]
    rows = []
    for kind, table_ in (("effect", effects), ("adjustment", adjustments)):
        for name, image_id, prims, overlay, extra in table_:
            defs = SCENE
            defs += extra
            if name == "QKFXDropShadowPreview":
                body = ('<g clip-path="url(#frame)"><rect width="150" height="100" fill="#4b4b4b"/>'
                        '<rect x="24" y="20" width="112" height="72" fill="#000000" fill-opacity="0.55" '
                        'filter="url(#shadowBlur)"/><g transform="translate(14 10) scale(0.75)">'
                        '<use href="#scene"/></g></g>')
                defs += fx("shadowBlur", '<feGaussianBlur stdDeviation="4"/>')
            elif name == "QKFXShredPreview":
                body = ('<g clip-path="url(#frame)"><rect width="150" height="100" fill="#2b2b2b"/>'
                        + shred_strips(rng) + "</g>")
            elif name == "QKFXReflectionPreview":
                body = ('<g clip-path="url(#frame)"><rect width="150" height="100" fill="#1f4766"/>'
                        '<g transform="scale(1 0.6)"><use href="#scene"/></g>'
                        '<g transform="translate(0 120) scale(1 -0.6)" opacity="0.55"><use href="#scene"/></g>'
                        '<rect y="60" width="150" height="40" fill="url(#reflectFade)"/></g>')
                defs += ('<linearGradient id="reflectFade" x1="0" y1="0" x2="0" y2="1"><stop offset="0" '
                         'stop-color="#1f4766" stop-opacity="0"/><stop offset="1" stop-color="#1f4766"/>'
                         '</linearGradient>')
            elif prims is None:
                body = picture(None, overlay, use_filter=False)
            else:
                defs += fx("look", prims)
                body = picture("look", overlay)
            title = f"Preview of the {kind} {name[2:].replace('Preview', '')}: the sample picture in the 150 x 100 frame"
            rows.append((name, image_id, body, title, defs))
    for name, image_id, body, title, defs in rows:
        add(name, image_id, [image_id], (PREVIEW_W, PREVIEW_H), body, title, defs, baked=(2, "jpeg"))


# ---- font previews ---------------------------------------------------------------------------

DEJAVU = "/usr/share/fonts/truetype/dejavu/"
FACES = [
    ("MirellStd", "Mirell Std", "/usr/share/fonts/opentype/cabin/Cabin-Regular.otf"),
    ("TessaryPro", "Tessary Pro", DEJAVU + "DejaVuSans.ttf"),
    ("TessaryProBld", "Tessary Pro Bold", DEJAVU + "DejaVuSans-Bold.ttf"),
    ("TessaryProObl", "Tessary Pro Oblique", DEJAVU + "DejaVuSans-Oblique.ttf"),
    ("TessaryProBldObl", "Tessary Pro Bold Oblique", DEJAVU + "DejaVuSans-BoldOblique.ttf"),
    ("YorlithStd", "Yorlith Std", "/usr/share/fonts/opentype/ebgaramond/EBGaramond12-Regular.otf"),
    ("HestrelStdXBd", "Hestrel Std", "/usr/share/fonts/opentype/cantarell/Cantarell-ExtraBold.otf"),
    ("EbroloStd", "Ebrolo Std", "/usr/share/fonts/opentype/stix/STIXGeneral-Italic.otf"),
    ("OlvennStd", "Olvenn Std", DEJAVU + "DejaVuSerif.ttf"),
    ("PelgrinStdXBd", "Pelgrin Std", "/usr/share/fonts/opentype/cabin/Cabin-Bold.otf"),
    ("DravikStd", "Dravik Std", DEJAVU + "DejaVuSansMono.ttf"),
    ("KelvaroStdXBd", "Kelvaro Std", DEJAVU + "DejaVuSerif-Bold.ttf"),
    ("VaskinStdBld", "Vaskin Std", "/usr/share/fonts/opentype/ebgaramond/EBGaramond12-Bold.otf"),
]


def font_previews():
    for face, label, font_file in FACES:
        d, width = outline(font_file, label, 22, 1, 20)
        name = "QKFontPreview_" + face
        add(name, "qkFontPreview_" + face, [face + "-img"], (math.ceil(width) + 2, 26),
            f'<path d="{d}" fill="#ffffff"/>',
            f"Sample of the typeface {label} in the font list: its name set in it, white, 22 high "
            "(shown inverted over the row)")


# ---- the preview mask ----------------------------------------------------------------------

MASK = ('<rect width="150" height="100" fill="#000000"/>'
        '<path d="M8 0 H120 L150 30 V92 Q150 100 142 100 H8 Q0 100 0 92 V8 Q0 0 8 0 Z" fill="#ffffff"/>')


# ---- textures --------------------------------------------------------------------------------

def torn_edge(rng, x0, y0, x1, y1, step, amp):
    n = max(2, int(math.hypot(x1 - x0, y1 - y0) / step))
    nx, ny = -(y1 - y0), x1 - x0
    ln = math.hypot(nx, ny)
    nx, ny = nx / ln, ny / ln
    out = []
    off = 0.0
    for i in range(n):
        t = i / n
        off = max(-amp, min(amp, off * 0.6 + rng.uniform(-amp, amp) * 0.8))
        out.append((x0 + (x1 - x0) * t + nx * off, y0 + (y1 - y0) * t + ny * off))
    return out


def torn_paper():
    rng = np.random.default_rng(1024)
    pieces = []
    inset = 12
    shades = ["#f6f3ec", "#efe9dc", "#f3efe6", "#ebe4d4"]
    for i in range(4):
        top = 256 * i
        # Each tile one scrap: its corners pulled in by different amounts, its edges torn.
        c = [(inset + rng.uniform(0, 18), top + inset + rng.uniform(0, 14)),
             (256 - inset - rng.uniform(0, 18), top + inset + rng.uniform(0, 14)),
             (256 - inset - rng.uniform(0, 18), top + 256 - inset - rng.uniform(0, 14)),
             (inset + rng.uniform(0, 18), top + 256 - inset - rng.uniform(0, 14))]
        pts = []
        for k in range(4):
            a, b = c[k], c[(k + 1) % 4]
            pts += torn_edge(rng, a[0], a[1], b[0], b[1], 3 + i, 3 + i)
        d = "M" + " L".join(f"{f(x)} {f(y)}" for x, y in pts) + " Z"
        fibres = " ".join(f"M{f(rng.uniform(40, 216))} {f(top + rng.uniform(40, 216))} l{f(rng.uniform(-20, 20))} "
                          f"{f(rng.uniform(-6, 6))}" for _ in range(14))
        pieces.append(f'<path d="{d}" fill="{shades[i]}" stroke="#d9d1bf" stroke-width="1.5"/>'
                      f'<path d="{fibres}" stroke="#d6cdb8" stroke-width="0.8" fill="none"/>')
    add("QKTornPaperMap", "tornPaperMap", ["tornPaperMap"], (256, 1024), "".join(pieces),
        "Torn paper for the shred effect: four scraps, one in each 256 x 256 tile stacked top to bottom "
        "(tile i in rows 256 i to 256 i + 255), each inside its tile")


def brush_map():
    rng = np.random.default_rng(128)
    tips = []
    for n in range(8):
        col, row = divmod(n, 4)
        cx, cy = 128 * col + 64, 128 * row + 64
        r = 22 + 5 * n  # tips grow in the order the effect cuts them
        bristles = []
        for _ in range(60 + 14 * n):
            a = rng.uniform(0, 2 * math.pi)
            d = r * math.sqrt(rng.uniform(0, 1)) * 0.92
            br = rng.uniform(1.2, 2.6)
            bristles.append(f'<circle cx="{f(cx + d * math.cos(a))}" cy="{f(cy + d * math.sin(a))}" r="{f(br)}" '
                            f'fill-opacity="{f(rng.uniform(0.25, 0.8))}"/>')
        tips.append(f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="url(#tipCore)"/>'
                    f'<g fill="#ffffff">{"".join(bristles)}</g>')
    add("QKBrushMap", "brushMap", ["brushMap"], (256, 512), "".join(tips),
        "Brush tips for the acrylic paint effect: eight tips of 128 x 128 in 2 columns x 4 rows, taken column "
        "by column (tip 4 tops the right column), each larger than the one before",
        defs='<radialGradient id="tipCore"><stop offset="0" stop-color="#ffffff" stop-opacity="0.9"/>'
             '<stop offset="0.7" stop-color="#ffffff" stop-opacity="0.5"/><stop offset="1" stop-color="#ffffff" '
             'stop-opacity="0"/></radialGradient>')


def drop_map():
    rng = np.random.default_rng(4)
    drops = []
    for i, (x, y, w, h) in enumerate(DROP_RECTS):
        cx, cy = x + w / 2, y + h / 2
        rx, ry = w / 2 - 4, h / 2 - 4
        pts = []
        for k in range(48):
            a = 2 * math.pi * k / 48
            wob = 1 - 0.08 * rng.uniform(0, 1) - 0.1 * max(0.0, math.sin(a + i))
            pts.append((cx + rx * wob * math.cos(a), cy + ry * wob * math.sin(a)))
        d = "M" + " L".join(f"{f(px)} {f(py)}" for px, py in pts) + " Z"
        drops.append(f'<path d="{d}" fill="url(#drop)"/>'
                     f'<ellipse cx="{f(cx - rx * 0.35)}" cy="{f(cy - ry * 0.4)}" rx="{f(rx * 0.22)}" '
                     f'ry="{f(ry * 0.14)}" fill="#ffffff" fill-opacity="0.9"/>')
    add("QKDropMap", "dropMap", ["dropMap"], (512, 512), "".join(drops),
        "Drop shapes for the colour drops effect: four drops, each inside its rectangle "
        + ", ".join(f"({x}, {y}, {w}, {h})" for x, y, w, h in DROP_RECTS),
        defs='<radialGradient id="drop" cx="0.4" cy="0.4" r="0.6"><stop offset="0" stop-color="#ffffff" '
             'stop-opacity="0.35"/><stop offset="0.8" stop-color="#9ec6ea" stop-opacity="0.8"/>'
             '<stop offset="1" stop-color="#2a4f74"/></radialGradient>')


def polyline(points):
    return "M" + " L".join(f"{f(x)} {f(y)}" for x, y in points)


def walk(rng, x, y, angle, steps, step, turn):
    pts = [(x, y)]
    for _ in range(steps):
        angle += rng.uniform(-turn, turn)
        x, y = x + step * math.cos(angle), y + step * math.sin(angle)
        pts.append((x, y))
    return pts


def scratch_maps():
    cut = '<clipPath id="cut"><rect width="512" height="512"/></clipPath>'

    def sheet(body):
        return f'<g clip-path="url(#cut)">{body}</g>'

    def strokes(paths, colour, width, opacity):
        return (f'<path d="{" ".join(paths)}" fill="none" stroke="{colour}" stroke-width="{f(width)}" '
                f'stroke-opacity="{f(opacity)}" stroke-linecap="round" stroke-linejoin="round"/>')

    rng = np.random.default_rng(512)
    # Metal: many fine straight scratches, mostly along one direction.
    fine = [polyline(walk(rng, rng.uniform(-40, 512), rng.uniform(0, 512), math.radians(rng.normal(-12, 8)),
                          1, rng.uniform(20, 160), 0)) for _ in range(420)]
    deep = [polyline(walk(rng, rng.uniform(0, 512), rng.uniform(0, 512), math.radians(rng.uniform(0, 180)),
                          1, rng.uniform(60, 260), 0)) for _ in range(14)]
    metal = strokes(fine, "#ffffff", 0.7, 0.45) + strokes(deep, "#ffffff", 1.6, 0.8)
    # Floor: long boards' seams, long gentle scuffs and worn patches.
    seams = [f"M0 {y} H512" for y in range(0, 512, 64)]
    scuffs = [polyline(walk(rng, rng.uniform(0, 512), rng.uniform(0, 512), rng.uniform(-0.3, 0.3), 8, 30, 0.08))
              for _ in range(60)]
    floor = strokes(seams, "#ffffff", 2.5, 0.55) + strokes(scuffs, "#ffffff", 1.1, 0.5) + "".join(
        f'<ellipse cx="{f(rng.uniform(0, 512))}" cy="{f(rng.uniform(0, 512))}" rx="{f(rng.uniform(20, 60))}" '
        f'ry="{f(rng.uniform(6, 14))}" fill="#ffffff" fill-opacity="0.12"/>' for _ in range(18))
    # Concrete: pits and branching cracks.
    pits = "".join(f'<circle cx="{f(rng.uniform(0, 512))}" cy="{f(rng.uniform(0, 512))}" '
                   f'r="{f(rng.uniform(0.8, 3.5))}" fill="#ffffff" fill-opacity="{f(rng.uniform(0.3, 0.8))}"/>'
                   for _ in range(500))
    cracks = []
    for _ in range(10):
        trunk = walk(rng, rng.uniform(0, 512), rng.uniform(0, 512), rng.uniform(0, 6.28), 30, 9, 0.6)
        cracks.append(polyline(trunk))
        for p in trunk[5::6]:
            cracks.append(polyline(walk(rng, p[0], p[1], rng.uniform(0, 6.28), 8, 7, 0.7)))
    concrete = pits + strokes(cracks, "#ffffff", 1.3, 0.75)
    # Crumpled: a network of creases, light on one side and dark on the other.
    creases = [polyline(walk(rng, rng.uniform(-50, 560), rng.uniform(-50, 560), rng.uniform(0, 6.28), 6, 45, 0.35))
               for _ in range(70)]
    crumpled = (strokes(creases, "#ffffff", 2.2, 0.55) +
                f'<g transform="translate(2 2)">{strokes(creases, "#000000", 1.6, 0.45)}</g>')
    # The unnamed scratch map: a mix of short scratches in every direction.
    mixed = [polyline(walk(rng, rng.uniform(0, 512), rng.uniform(0, 512), rng.uniform(0, 6.28), 3, 15, 0.3))
             for _ in range(260)]
    general = strokes(mixed, "#ffffff", 0.9, 0.6)
    for name, idx, body, what in (("QKScratchesMetal", 1, metal, "fine parallel scratches of metal"),
                                  ("QKScratchesFloor", 2, floor, "seams, scuffs and worn patches of a floor"),
                                  ("QKScratchesConcrete", 3, concrete, "pits and branching cracks of concrete"),
                                  ("QKScratchesCrumble", 4, crumpled, "creases of crumpled paper")):
        add(name, f"scratchMap{idx}", [f"scratchMap{idx}"], (512, 512), sheet(body),
            f"Scratch pattern {idx} of the scratches effect, 512 x 512: {what}", defs=cut, baked=(1, "png"))
    add("QKScratchMap", "qkScratchMap", ["qkScratchMap"], (512, 512), sheet(general),
        "Scratch map for shader effects, 512 x 512: short scratches in every direction", defs=cut, baked=(1, "png"))


def noise_textures():
    def tex(fid, prims):
        return (f'<filter id="{fid}" filterUnits="userSpaceOnUse" x="0" y="0" width="512" height="512" '
                f'color-interpolation-filters="sRGB">{prims}</filter>')

    dirt = tex("dirt", noise("0.035", 4, 31) + '<feColorMatrix type="matrix" values="0 0 0 0 0.22 0 0 0 0 0.17 '
               '0 0 0 0 0.1 2.6 0 0 0 -1.25"/>')
    aquarell = tex("paper", noise("0.012", 3, 37, result="wash") + noise("0.45", 2, 41, result="grain") +
                   '<feComposite in="wash" in2="grain" operator="arithmetic" k2="0.8" k3="0.35" k4="-0.15"/>'
                   '<feColorMatrix type="matrix" values="0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 1.4 0.2 0 0 -0.35"/>')
    charcoal = tex("grain", noise("0.012 0.35", 3, 43, kind="turbulence") +
                   '<feColorMatrix type="matrix" values="0 0 0 0 0.1 0 0 0 0 0.1 0 0 0 0 0.1 2 1 0 0 -0.7"/>')
    for name, clip, fid, defs, what in (
            ("QKDirtMap", "qkDirtMap", "dirt", dirt, "brown blotches of dirt"),
            ("QKAquarellMap", "qkAquarellMap", "paper", aquarell, "soft washes on grained watercolour paper"),
            ("QKCharcoalMap", "qkCharcoalMap", "grain", charcoal, "the streaked grain of charcoal on paper")):
        add(name, clip, [clip], (512, 512), f'<rect width="512" height="512" fill="#ffffff" filter="url(#{fid})"/>',
            f"Texture for shader effects, 512 x 512: {what}", defs=defs, baked=(0.5, "png"))


def details():
    add("QKPreviewMask", "previewMask", ["previewMask"], (PREVIEW_W, PREVIEW_H), MASK,
        "Shape of the previews in an effect's settings panel, in their 150 x 100 frame: white shows the preview, "
        "black (the cut top right corner) hides it; mirrored in a flipped view")
    add("QKEffectDetails", "qkEffectDetails", ["qkEffectDetails"], (PREVIEW_W, PREVIEW_H),
        '<g clip-path="url(#frame)"><use href="#scene" filter="url(#dim)"/>'
        '<g clip-path="url(#lens)"><g transform="translate(-70 -52) scale(2)"><use href="#scene"/></g></g>'
        '<circle cx="70" cy="52" r="30" fill="none" stroke="#ececec" stroke-width="3"/>'
        '<path d="M91 73 L108 90" stroke="#ececec" stroke-width="6" stroke-linecap="round"/></g>',
        "Effect details: the sample picture with a loupe showing it closer", baked=(2, "jpeg"),
        defs=SCENE + '<clipPath id="lens"><circle cx="70" cy="52" r="30"/></clipPath>'
        + fx("dim", '<feColorMatrix type="matrix" values="0.5 0 0 0 0 0 0.5 0 0 0 0 0 0.5 0 0 0 0 0 1 0"/>'))


def main():
    previews()
    font_previews()
    torn_paper()
    brush_map()
    drop_map()
    scratch_maps()
    noise_textures()
    details()
    assert len(S) == 77, len(S)
    assert len({s.clip for s in S}) == 77
    if "--rows" in sys.argv:
        from svgkit import cpp_rows
        print(cpp_rows("Effect, adjustment and font previews and effect textures.", S))
        return
    from svgkit import write_catalogue, write_resources
    for s in S:
        write(s.clip, s.svg)
    os.makedirs(os.path.join(ART, "catalogue"), exist_ok=True)
    write_catalogue("previews", S, os.path.join(ART, "catalogue", "previews.xml"))
    write_resources("previewArtworkResources",
                    "Generated by tools/artwork/previews.py: the effect, adjustment and font previews, the preview "
                    "mask and the effect textures, each image id bound to its symbol class. A built-in font's "
                    "preview id is its font-list resource name followed by -img.",
                    S, os.path.join(ROOT, "resource", "ui", "artwork-previews.xml"))


if __name__ == "__main__":
    main()
