#!/usr/bin/python3
"""Generates the editor's control clips and small icons (resource/artwork/<clip>.svg), their
catalogue (resource/artwork/catalogue/editor.xml) and the image ids bound to them
(resource/ui/artwork-editor.xml). Run from anywhere; `--rows` prints the symbol table rows.

Sizes and child placements are the ones the editor's drivers rely on: the tool-options
bar's 100-high items, the colour preview's 110 x 55 pair split at 55, the wheel's origin at
its centre with a 400 wide wheel and a 240 wide inner wheel, the 80-high layer rows."""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from svgkit import (ACC, ACCL, ACCP, ART, BLACK, DEDGE, DFACE, EDGE, INK0, INK1, INK2, INK3, INK4, INK5,  # noqa: E402
                    INK6, PAPER, PAPERO, PAPERT, ROOT, TEXT, TEXTD, WHITE, Symbol, child, circle, document, f, g, hit,
                    path, rect, text, write)

S = []


def add(name, clip, ids, size, body, title, children=(), origin=(0, 0), kept=True, defs="", scale9=None,
        frames=None, labels=None):
    # Symbols drawn whole get a clear box of their natural size under everything, so that
    # they measure their grid; those with children measure what their children cover, as
    # the drivers size the children and read the clip's size back.
    box = "" if children else hit(size[0], size[1], -origin[0], -origin[1])
    frame_bodies = [box + b for b in (frames if frames is not None else [body])]
    svg = document(size[0], size[1], title, frame_bodies, defs=defs, scale9=scale9, labels=labels)
    S.append(Symbol(name, clip, ids, size, children, origin, kept, len(frame_bodies), svg))


def fade(gid, x0, x1):
    return (f'<linearGradient id="{gid}" x1="{x0}" y1="0" x2="{x1}" y2="0">'
            f'<stop offset="0" stop-color="{INK2}"/><stop offset="1" stop-color="{INK2}" stop-opacity="0"/>'
            "</linearGradient>")


def mark(d, sw=2, colour=TEXT, fill="none"):
    """An icon mark: round caps and joins, caption colour."""
    return path(d, fill=fill, stroke=colour, sw=sw)


def chevron(x, y, w, h, direction, colour=TEXT, sw=2):
    if direction == "left":
        d = f"M{f(x + w)} {f(y)} L{f(x)} {f(y + h / 2)} L{f(x + w)} {f(y + h)}"
    elif direction == "right":
        d = f"M{f(x)} {f(y)} L{f(x + w)} {f(y + h / 2)} L{f(x)} {f(y + h)}"
    elif direction == "up":
        d = f"M{f(x)} {f(y + h)} L{f(x + w / 2)} {f(y)} L{f(x + w)} {f(y + h)}"
    else:
        d = f"M{f(x)} {f(y)} L{f(x + w / 2)} {f(y + h)} L{f(x + w)} {f(y)}"
    return mark(d, sw, colour)


def plus(cx, cy, r, colour=WHITE, sw=2):
    return mark(f"M{f(cx - r)} {f(cy)} H{f(cx + r)} M{f(cx)} {f(cy - r)} V{f(cy + r)}", sw, colour)


def cross(cx, cy, r, colour=TEXT, sw=2):
    return mark(f"M{f(cx - r)} {f(cy - r)} L{f(cx + r)} {f(cy + r)} M{f(cx + r)} {f(cy - r)} L{f(cx - r)} {f(cy + r)}",
                sw, colour)


def ring_ticks(cx, cy, r0, r1, step, major, colour, sw=1):
    d = []
    for a in range(0, 360, step):
        rr = r0 - (4 if a % major == 0 else 0)
        t = math.radians(a)
        d.append(f"M{f(cx + rr * math.cos(t))} {f(cy + rr * math.sin(t))} "
                 f"L{f(cx + r1 * math.cos(t))} {f(cy + r1 * math.sin(t))}")
    return mark(" ".join(d), sw, colour)


def eye(cx, cy, colour, closed=False):
    if closed:
        return mark(f"M{cx - 10} {cy} Q{cx} {cy + 8} {cx + 10} {cy} M{cx - 6} {cy + 4} L{cx - 8} {cy + 8} "
                    f"M{cx} {cy + 6} V{cy + 10} M{cx + 6} {cy + 4} L{cx + 8} {cy + 8}", 2, colour)
    return (mark(f"M{cx - 11} {cy} Q{cx} {cy - 11} {cx + 11} {cy} Q{cx} {cy + 11} {cx - 11} {cy} Z", 2, colour)
            + circle(cx, cy, 3.5, colour))


# ---- tool-options bar and its heads-up displays -------------------------------------------

add("QKControlBarBackground", "controlBarBackground", ["controlBarBackground"], (120, 100),
    g("leftfade", rect(0, 0, 60, 100, "url(#leftFade)")) +
    g("rightfade", rect(0, 0, 60, 100, "url(#rightFade)"), at=(60, 0)),
    "Tool-options bar: the fades that show more items lie beyond an end of the bar; the driver sizes "
    "them to half an item and the bar's height",
    [child("leftfade"), child("rightfade")],
    defs=fade("leftFade", 0, 1) + fade("rightFade", 1, 0))

add("QKControlBarTopBackground", "controlBarTopBackground", ["controlBarTopBackground"], (120, 82),
    rect(0, 0, 120, 82, INK2) + rect(0, 81, 120, 1, INK0),
    "Top band of the tool-options bar: the bar's ground with its lower edge", scale9=(2, 2, 116, 78))

add("QKControlBarItemClip", "controlBarItemClip", ["controlBarItemClip"], (100, 100),
    g("back", hit(100, 100)) +
    g("select", rect(0, 0, 100, 100, ACC, extra=' fill-opacity="0.35"') + rect(0, 97, 100, 3, ACCL)) +
    text("title", 50, 83, 9, "Title", width=100, height=14, anchor="middle"),
    "Item of the tool-options bar: the clear touch area \"back\", the chosen face \"select\" (both made "
    "item width x bar height) and the \"title\" the driver moves to 27 above the bar's bottom",
    [child("title", "TextField"), child("select"), child("back")])

add("QKSliderHUDClip", "sliderHUDClip", ["sliderHUDClip"], (478, 40),
    g("back", rect(0.5, 0.5, 399, 11, INK1, rx=5.5, stroke=EDGE), at=(78, 14), scale9=(8, 0, 384, 12)) +
    g("textBack", rect(0, 0, 70, 40, INK1, rx=4)) +
    text("text", 35, 28, 20, "50", width=70, height=26, anchor="middle") +
    g("thumb", circle(0, 0, 12.5, TEXT, stroke=INK6), at=(104, 20)),
    "Heads-up display of a slider item: the value in \"text\" on \"textBack\", the track \"back\" from x 78 "
    "(stretched by the driver) and the \"thumb\" centred on its origin, 104 at the minimum",
    [child("thumb"), child("textBack"), child("text", "TextField"), child("back")])

add("QKIntensityIcon", "intensityIcon", ["intensityIcon"], (42, 42),
    hit(42, 42) + circle(21, 7, 5, "none", stroke=TEXT, sw=1.5) + path("M21 2 A5 5 0 0 1 21 12 Z", TEXT) +
    g("sliderback", mark("M11 35 H31", 3, INK6)) +
    g("thumb", circle(0, 0, 3.5, TEXT), at=(11, 35)) +
    text("text", 21, 25, 9, "50", width=42, height=14, anchor="middle", extra=' opacity="0.45"'),
    "Default icon of a slider item: a half-lit disc, the value \"text\" under it, the little track \"sliderback\" and its \"thumb\" "
    "(x 11 at the minimum, 31 at the maximum)",
    [child("sliderback"), child("thumb"), child("text", "TextField")])

add("QKAngleHUDClip", "angleHUDClip", ["angleHUDClip"], (200, 200),
    hit(200, 200) +
    g("back", circle(100, 100, 96, INK1, stroke=EDGE) + ring_ticks(100, 100, 84, 92, 15, 45, INK6, 1.5)) +
    g("textBack", circle(30, 30, 30, INK2, stroke=EDGE), at=(70, 70)) +
    text("text", 100, 107, 20, "45°", width=60, height=26, anchor="middle") +
    g("thumb", mark("M32 0 H80", 4, TEXT) + circle(86, 0, 6, TEXT), at=(100, 100)),
    "Heads-up display of an angle item: the dial \"back\", the angle \"text\" on \"textBack\" at the centre "
    "and the \"thumb\", a hand turning about the centre (its origin)",
    [child("thumb"), child("textBack"), child("text", "TextField"), child("back")])

add("QKAngleIcon", "angleIcon", ["angleIcon"], (42, 42),
    hit(42, 42) + circle(21, 21, 15, "none", stroke=TEXT, sw=1.5) + mark("M21 21 H35", 2) +
    mark("M21 21 L31.6 10.4", 2, ACCL) +
    path("M29 21 A8 8 0 0 0 26.7 15.3", stroke=TEXT, sw=1.5) +
    text("text", 21, 25, 12, "45°", width=42, height=16, anchor="middle", extra=' opacity="0"'),
    "Default icon of an angle item: a dial with the angle marked; the driver keeps its \"text\" invisible",
    [child("text", "TextField")])

# ---- angle dial ----------------------------------------------------------------------------

add("QKAngleControlClip", "angleControl", ["angleControl"], (60, 60),
    g("backknob", circle(30, 30, 29.5, INK1, stroke=EDGE)) +
    g("frontknob", circle(30, 30, 22, INK3, stroke=EDGE) + circle(30, 30, 3, INK6)) +
    g("indicator", mark("M6 0 H20", 3, ACCL) + circle(22, 0, 3, ACCL), at=(30, 30)),
    "Angle dial: the ring \"backknob\", the knob \"frontknob\" and the \"indicator\", which turns about the "
    "dial's centre (its origin)",
    [child("backknob"), child("frontknob"), child("indicator")])

add("QKAngleControlTicks", "angleControlTicks", ["angleControlTicks"], (160, 160),
    circle(80, 80, 80, BLACK, extra=' fill-opacity="0.3"') + ring_ticks(80, 80, 66, 76, 15, 45, TEXT, 1.5),
    "Ticks around a dragged angle dial: laid 50 around the 60 wide dial, every 15 degrees, longer every 45")

# ---- colour -------------------------------------------------------------------------------

DECOR = (rect(0.5, 0.5, 109, 54, "none", rx=6, stroke=EDGE) +
         path("M7 1.5 H103", stroke=WHITE, sw=1, extra=' stroke-opacity="0.18"') +
         rect(54.5, 1, 1, 53, INK0, extra=' fill-opacity="0.6"'))
add("QKColorPickerCompactDecorator", "colorPickerCompactDecorator", ["colorPickerCompactDecorator"], (110, 55),
    DECOR, "Frame over a colour pair or a black or white fill: outline, top light and the split at the middle; "
    "stretched over the fill", scale9=(8, 8, 94, 39))

add("QKColorPickerCompactPreviousCurrent", "colorPickerCompactPreviousCurrent", ["colorPickerCompactPreviousCurrent"],
    (110, 55),
    g("layer", "") + g("oldnew", "", clip="colorPickerCompactDecorator") +
    g("addOverlay", circle(27.5, 27.5, 12, BLACK, extra=' fill-opacity="0.45"') + plus(27.5, 27.5, 6)),
    "New and old colour: \"oldnew\" (the decorator, 110 x 55) sets the size and the split at 55; the driver "
    "fills \"layer\" with both colours; \"addOverlay\" marks the new colour as addable",
    [child("oldnew", "QKColorPickerCompactDecorator"), child("addOverlay"), child("layer")])

add("QKColorPickerCompactEyeDropper", "colorPickerCompactEyeDropper", ["colorPickerCompactEyeDropper"], (40, 40),
    path("M26.5 6.5 a4.95 4.95 0 0 1 7 7 L30 17 L32 19 L29 22 L18 11 L21 8 L23 10 Z", TEXT) +
    mark("M20 14 L9 25 Q7 27 7.5 30 L6 33 L7 34 L10 32.5 Q13 33 15 31 L26 20", 2),
    "Eyedropper of the colour picker, centred in its view")

add("QKColorPickerAddSwatch", "colorPickerAddSwatch", ["colorPickerAddSwatch"], (24, 24),
    rect(2.5, 2.5, 19, 19, "none", rx=4, stroke=TEXT, sw=1.5) + plus(12, 12, 5, TEXT),
    "Add-swatch mark of the colour picker", kept=False)

add("QKColorPickerViewBackground", "colorPickerViewBackground", ["colorPickerViewBackground"], (240, 80),
    rect(0.5, 0.5, 239, 79, INK2, rx=6, stroke=INK0) +
    g("layer", rect(0, 0, 110, 55, INK1, rx=6), at=(12, 12)) +
    g("addOverlay", circle(0, 0, 12, BLACK, extra=' fill-opacity="0.45"') + plus(0, 0, 6), at=(39.5, 39.5)),
    "Background of the colour picker with the colour pair's place \"layer\" and its add mark \"addOverlay\"",
    [child("addOverlay"), child("layer")], scale9=(8, 8, 224, 64))

add("QKColorPickerVerticalViewBackground", "colorPickerVerticalViewBackground",
    ["colorPickerVerticalViewBackground"], (80, 240),
    rect(0.5, 0.5, 79, 239, INK2, rx=6, stroke=INK0) +
    g("layer", rect(0, 0, 55, 110, INK1, rx=6), at=(12, 12)) +
    g("oldnew", rect(0.5, 0.5, 54, 109, "none", rx=6, stroke=EDGE) + rect(1, 54.5, 53, 1, INK0), at=(12, 12)) +
    g("addOverlay", circle(0, 0, 12, BLACK, extra=' fill-opacity="0.45"') + plus(0, 0, 6), at=(39.5, 39.5)) +
    g("blackwhite", rect(0, 0, 26, 26, BLACK, rx=4, stroke=EDGE) + rect(29, 0, 26, 26, WHITE, rx=4, stroke=EDGE),
      at=(12, 134)),
    "Upright colour picker background: the pair \"oldnew\" over \"layer\", \"addOverlay\" and the black and "
    "white wells \"blackwhite\"", [child("oldnew"), child("blackwhite"), child("addOverlay"), child("layer")],
    kept=False)

add("QKColorSwatches", "colorSwatches", ["colorSwatches"], (50, 210),
    g("frame", rect(0, 2, 50, 208, BLACK, rx=7, extra=' fill-opacity="0.3"') +
      rect(0.5, 0.5, 49, 209, INK2, rx=6, stroke=INK0), scale9=(8, 8, 34, 194)) +
    g("swatch", rect(0, 0, 40, 200, INK1, rx=4), at=(5, 5), scale9=(6, 6, 28, 188)) +
    g("swatchContent", "") +
    g("swatchSelect", rect(1, 1, 38, 38, "none", rx=6, stroke=ACCL, sw=2), at=(5, 5)),
    "Swatch column of a colour well (five cells of a 40 wide well): \"frame\" 5 around the column \"swatch\", "
    "the cells drawn into \"swatchContent\", the current one ringed by \"swatchSelect\"",
    [child("swatchContent"), child("swatch"), child("frame"), child("swatchSelect")])

add("QKColorBarIcon", "colorBarIcon", ["colorBarIcon"], (28, 28),
    circle(14, 14, 13, "none", stroke=TEXT, sw=2),
    "Ring over the colour of a colour item in the tool-options bar: the item draws its colour as a circle of 24 "
    "at (2, 2), which the ring frames")

add("QKSearchColorButton", "searchColorButton", ["searchColorButton"], (40, 30),
    g("back", rect(0.5, 0.5, 39, 29, INK3, rx=4, stroke=EDGE), scale9=(6, 6, 28, 18)) +
    g("color", path("M16 0 A16 12 0 1 1 16 24 A16 12 0 1 1 16 0 Z", INK6), at=(4, 3)) +
    g("selected", rect(1, 1, 38, 28, "none", rx=4, stroke=ACCL, sw=2)),
    "Colour button: \"back\" stretched to the button, the oval \"color\" inset by its own place (4, 3), "
    "\"selected\" ringing a chosen button", [child("selected"), child("color"), child("back")])


def wheel_segments(cx, cy, rx, ry, colours):
    out = []
    n = len(colours)
    for i, c in enumerate(colours):
        a0, a1 = 2 * math.pi * i / n, 2 * math.pi * (i + 1) / n
        out.append(path(f"M{f(cx)} {f(cy)} L{f(cx + rx * math.cos(a0))} {f(cy + ry * math.sin(a0))} "
                        f"A{f(rx)} {f(ry)} 0 0 1 {f(cx + rx * math.cos(a1))} {f(cy + ry * math.sin(a1))} Z", c))
    return "".join(out)


add("QKSearchColorButtonDefault", "searchColorButtonDefault", ["searchColorButtonDefault"], (40, 30),
    rect(0.5, 0.5, 39, 29, INK3, rx=4, stroke=EDGE) +
    wheel_segments(20, 15, 16, 12, ["#d04848", "#d89a3a", "#d8cf45", "#4fae54", "#3fa7c9", "#2f6fb8", "#7d55c0",
                                    "#c64f9e"]),
    "Colour search button before a colour is chosen: every hue")

add("QKColorPaletteIcon", "qkColorPaletteIcon", ["qkColorPaletteIcon"], (32, 32),
    path("M16 3 C8 3 3 9 3 16 C3 23.5 9 29 15 29 C17.5 29 18 27 17 25.5 C16 24 16.5 22 19 22 L23 22 "
         "C27 22 29 19.5 29 16 C29 8.5 23.5 3 16 3 Z", "none", stroke=TEXT, sw=2) +
    circle(10, 13, 2.2, TEXT) + circle(15.5, 8.5, 2.2, TEXT) + circle(21.5, 10, 2.2, TEXT) + circle(9, 19.5, 2.2, TEXT),
    "Colour palette: the gradient panel's switch to its list of gradients")

# ---- gradient and levels --------------------------------------------------------------------

STOP = "M17 2 A15 15 0 0 1 27.6 27.6 L17 42 L6.4 27.6 A15 15 0 0 1 17 2 Z"
add("QKGradientStop", "gradientStop", ["gradientStop"], (34, 44),
    hit(34, 44) + g("back", path(STOP, INK3, stroke=EDGE, sw=1)) +
    g("backH", path(STOP, ACC, stroke=ACCL, sw=1.5)) +
    g("layer", ""),
    "Gradient stop: a pin whose disc (centre 17, 17) shows the stop's colour drawn into \"layer\"; \"back\" "
    "unselected, \"backH\" selected", [child("backH"), child("layer"), child("back")])

add("QKGradientPreviewClip", "gradientPreviewClip", ["gradientPreviewClip"], (200, 40),
    g("layer", hit(200, 40)) +
    g("addGradient", circle(12, 12, 12, BLACK, extra=' fill-opacity="0.45"') + plus(12, 12, 6), at=(171, 8)),
    "Gradient swatch: the driver fills \"layer\"; \"addGradient\" is the add mark at the right end",
    [child("addGradient"), child("layer")])

TRACK = (0.5, 4.5, 199, 7)
add("QKLevelSlider", "levelSlider", ["levelSlider"], (200, 16),
    g("backdisabled", rect(*TRACK, DFACE, rx=3.5, stroke=DEDGE), scale9=(6, 4, 188, 8)) +
    g("back", rect(*TRACK, INK1, rx=3.5, stroke=EDGE), scale9=(6, 4, 188, 8)) +
    g("backDecor", rect(0, 0, 196, 1, WHITE, extra=' fill-opacity="0.1"'), at=(2, 5)) +
    g("gradient", rect(0, 0, 200, 8, "url(#levelRamp)", rx=4), at=(0, 4)) +
    g("thumbdisabled", circle(0, 0, 7.5, DFACE, stroke=DEDGE), at=(8, 8)) +
    g("thumb", circle(0, 0, 7.5, TEXT, stroke=INK6), at=(8, 8)),
    "Level slider: the tracks \"back\" and \"backdisabled\", the inner line \"backDecor\", the colour ramp "
    "\"gradient\" and the knobs \"thumb\" and \"thumbdisabled\", each centred on its origin",
    [child("thumb"), child("thumbdisabled"), child("backDecor"), child("backdisabled"), child("gradient"),
     child("back")],
    defs='<linearGradient id="levelRamp"><stop offset="0" stop-color="#000000"/>'
         '<stop offset="1" stop-color="#ffffff"/></linearGradient>')

# ---- panels, buttons and lists --------------------------------------------------------------


def panel_background(clip, name, face, line, shadow, title):
    arrow = [path("M0 10 L10 0 L10 20 Z", face), path("M10 10 L0 0 L0 20 Z", face),
             path("M10 0 L0 10 L20 10 Z", face), path("M10 10 L0 0 L20 0 Z", face)]
    add(name, clip, [clip], (110, 110),
        g("core", hit(110, 110) + rect(2, 3, 106, 106, "#000000", rx=8, extra=f' fill-opacity="{shadow}"') +
          rect(4.5, 4.5, 101, 101, face, rx=6, stroke=line), scale9=(12, 12, 86, 86)) +
        g("arrow", "".join(f"<g>{a}</g>" for a in arrow), frames=True),
        title, [child("core"), child("arrow", frames=4)])


# The panels, their buttons and rows were drawn first for the panel system; they keep its
# colours, which its screen tests probe.
panel_background("panelBackground", "QKPanelBackground", "#2b2f36", "#14161a", 0.25,
                 "Floating panel background: the body \"core\" (5 around the panel, nine slices) and the \"arrow\" at "
                 "the opener, one frame per direction (1 left, 2 right, 3 up, 4 down), its tip at its box's edge")
panel_background("panelBackgroundW", "QKPanelBackgroundW", "#f4f4f4", "#c8c8c8", 0.2,
                 "White floating panel background: \"core\" and the four-frame \"arrow\" as on the dark panel")

add("QKViewBarBackground", "viewBarBackground", ["viewBarBackground"], (100, 72),
    rect(0, 0, 100, 72, "#25292f") + rect(0, 0, 100, 1, "#4a505a"),
    "Bar background of the full and bottom bars: the bar's ground with a light line along its top edge "
    "(turned for upright bars)", scale9=(2, 2, 96, 68))

add("QKPanelButton", "panelButton", ["panelButton"], (44, 44),
    g("back", hit(44, 44)) +
    g("backHilite", rect(0, 0, 44, 44, "#3a3f48", rx=4)) +
    g("backSelect", rect(0, 0, 44, 44, "#4f8ff7", rx=4)) +
    g("settingsBack", circle(22, 22, 22, "#2b2f36")) +
    g("settingsBackHilite", circle(22, 22, 22, "#3a3f48")) +
    g("settingsBackSelect", circle(22, 22, 22, "#4f8ff7")) +
    g("layer", hit(1, 1)),
    "Panel-opening button: square faces idle (clear), lit and open, round faces for settings buttons, and the "
    "icon holder \"layer\"",
    [child("settingsBack"), child("backSelect"), child("backHilite"), child("settingsBackSelect"),
     child("settingsBackHilite"), child("layer"), child("back")])


def plain_back(face, line, suffix, sw=1):
    """Four frames: square (stretched), round wide, round narrow on the left, on the right."""
    frames = [rect(0.5, 0.5, 49, 49, face, rx=4, stroke=line, sw=sw),
              circle(25, 25, 24.5, face, stroke=line, sw=sw),
              circle(25, 25, 24.5, face, stroke=line, sw=sw) + path("M40 10 A20 20 0 0 1 40 40", stroke=line,
                                                                   sw=2),
              circle(25, 25, 24.5, face, stroke=line, sw=sw) + path("M10 10 A20 20 0 0 0 10 40", stroke=line,
                                                                   sw=2)]
    return "".join(f"<g>{x}</g>" for x in frames)


def plain_face(name, face, line, caption, selected=False):
    sfx = "" if name == "hilite" else "--" + name
    body = g("back" + sfx, plain_back(face, line, sfx), frames=True, scale9=(6, 6, 38, 38))
    if selected:
        body += g("backSelected" + sfx, plain_back(ACC, ACCL, sfx), frames=True, scale9=(6, 6, 38, 38))
    body += g("image" + sfx, "", at=(13, 13))
    body += text("title" + sfx, 50, 29, 9, "Button", width=100, height=14, anchor="middle", fill=caption)
    return g(name, body)


add("QKPlainButton", "plainButton", ["plainButton"], (100, 50),
    plain_face("disabled", DFACE, DEDGE, TEXTD) + plain_face("selected", INK5, INK6, WHITE) +
    plain_face("hilite", INK3, EDGE, TEXT, selected=True),
    "Plain button: faces \"hilite\", \"selected\" and \"disabled\", each with \"back\" (frame 1 square, 2 round, "
    "3 round on the left, 4 round on the right), the \"image\" holder and the \"title\"; \"hilite\" also has "
    "\"backSelected\" in the same four frames",
    [child("disabled"), child("selected"), child("hilite"),
     child("hilite.back", frames=4), child("hilite.backSelected", frames=4), child("hilite.title", "TextField"),
     child("hilite.image"),
     child("selected.back", frames=4), child("selected.title", "TextField"), child("selected.image"),
     child("disabled.back", frames=4), child("disabled.title", "TextField"), child("disabled.image")])

BAR_TABS = [
    (path("M0.5 22 L14 0.5 H59.5 V43.5 H14 Z", INK3, stroke=EDGE) + chevron(24, 15, 8, 14, "left")),
    (path("M59.5 22 L46 0.5 H0.5 V43.5 H46 Z", INK3, stroke=EDGE) + chevron(28, 15, 8, 14, "right")),
    (path("M0.5 43.5 V8 Q0.5 0.5 8 0.5 H52 Q59.5 0.5 59.5 8 V43.5 Z", INK3, stroke=EDGE) + chevron(23, 18, 14, 8, "up")),
]
add("QKBarButton", "barButton", ["barButton"], (60, 44),
    g("back", "".join(f"<g>{x}</g>" for x in BAR_TABS), frames=True),
    "Bar button: \"back\" in three frames, a tab for the left (1), the right (2) and the top (3) of a bar",
    [child("back", frames=3)])

add("QKBackButton", "backButton", ["backButton"], (30, 30),
    rect(0.5, 0.5, 29, 29, INK3, rx=4, stroke=EDGE) + chevron(11, 8, 7, 14, "left", sw=2.5),
    "Back arrow of the navigation bar and the gallery path")


def list_item(name, clip, line, title_fill, title):
    add(name, clip, [clip], (200, 60),
        g("subClip", g("back", hit(200, 60) + rect(0, 59, 200, 1, line)) +
          g("imageLayer", "", at=(15, 18)) +
          text("title", 40, 36, 12, "Title", width=150, height=20, fill=title_fill)),
        title, [child("subClip"), child("subClip.title", "TextField"), child("subClip.back"),
                child("subClip.imageLayer")])


list_item("QKPanelListItemClip", "panelListItemClip", "#454b55", WHITE,
          "Row of a list panel on the dark panel: \"subClip\" holds the separator \"back\" (stretched to the row), "
          "the \"imageLayer\" for the row's image and the \"title\"")
list_item("QKPanelListItemClipBlack", "panelListItemClipBlack", "#d0d3d8", "#000000",
          "Row of a list panel in the black style: \"subClip\" with \"back\", \"imageLayer\" and \"title\"")

add("QKColumnListItemClip", "columnListItemClip", ["columnListItemClip"], (128, 110),
    g("subClip", g("select", rect(1.5, 1.5, 121, 81, "none", rx=4, stroke="#4f8ff7", sw=3)) +
      g("imageLayer", hit(120, 80), at=(8, 8)) +
      g("textBack", rect(0, 0, 124, 30, "#1d2025")) +
      text("title", 8, 104, 9, "Title", width=120, height=16, bold=True, fill=WHITE)),
    "Cell of a grid panel: in \"subClip\" the picture box (120 x 80 at 8, 8) \"imageLayer\", its selection "
    "frame \"select\", the title band \"textBack\" and the \"title\"",
    [child("subClip"), child("subClip.title", "TextField"), child("subClip.imageLayer"), child("subClip.select"),
     child("subClip.textBack")])


def dot(k):
    sfx = f"--dot{k}"
    return g(f"dot{k}", g("back" + sfx, circle(4, 4, 3.25, "none", stroke=INK6, sw=1.5)) +
             g("select" + sfx, circle(4, 4, 4, ACCL)), at=(6, 70 + 16 * (k - 1)))


add("QKSwipeScroll", "swipeScrollClip", ["swipeScrollClip"], (20, 200),
    g("back", rect(0, 0, 20, 200, INK0, extra=' fill-opacity="0.6"')) +
    g("upArrow", chevron(1, 1, 10, 6, "up", TEXT, 2), at=(4, 8)) +
    g("downArrow", chevron(1, 1, 10, 6, "down", TEXT, 2), at=(4, 184)) +
    "".join(dot(k) for k in range(1, 5)),
    "Page marks of a paged view: the margin \"back\", the arrows \"upArrow\" and \"downArrow\", and four dots, "
    "each with \"back\" (another page) and \"select\" (the current page)",
    [child("dot1"), child("dot2"), child("dot3"), child("dot4"), child("upArrow"), child("downArrow"), child("back")] +
    [child(f"dot{k}.{n}") for k in range(1, 5) for n in ("select", "back")])

add("QKScrollTextClip", "qkScrollTextClip", ["qkScrollTextClip"], (400, 24),
    hit(400, 24) +
    text("leftText", 190, 16, 14, "Label", width=180, height=18, anchor="end", fill=WHITE) +
    text("rightText", 210, 16, 15, "Value", width=180, height=18, bold=True, fill=WHITE),
    "Line of the About credits: a label on the left, its value on the right; the clip is 24 high",
    [child("leftText", "TextField"), child("rightText", "TextField")])

add("QKTableControlClip", "tableControlClip", ["tableControlClip"], (128, 145),
    g("stroke", rect(0, 0, 100, 100, PAPERO, rx=3)) +
    g("back", rect(0, 0, 96, 96, PAPER)) +
    g("layer", "") +
    g("folderClip", path("M0 8 L0 56 L64 56 L64 12 L30 12 L24 4 L4 4 Z", ACC, extra=' fill-opacity="0.85"')) +
    g("selection", rect(2, 2, 96, 96, "none", rx=3, stroke=ACC, sw=4)) +
    g("selectionIcon", circle(14, 14, 14, ACC) + mark("M7 14 L12 20 L22 8", 3, WHITE)) +
    text("itemText", 2, 142, 12, "Name", width=128, height=16, fill=PAPERT),
    "Browser cell on paper: the thumbnail's \"back\" and \"stroke\", the \"folderClip\" badge, the selection "
    "frame \"selection\" and mark \"selectionIcon\", and the name \"itemText\"",
    [child("selection"), child("stroke"), child("folderClip"), child("selectionIcon"), child("itemText", "TextField"),
     child("back")])

add("QKTableControlScrollBarClip", "tableControlScrollBarClip", ["tableControlScrollBarClip"], (20, 40),
    rect(13, 0, 6, 40, INK6, rx=3),
    "Thumb of a table's scroll bar, drawn at the bar's right edge; stretched to the thumb's length",
    kept=False, scale9=(13, 4, 6, 32))

add("QKPickerControlClip", "pickerControlClip", ["pickerControlClip"], (200, 132),
    g("core", rect(0.5, 0.5, 199, 131, INK1, rx=4, stroke=EDGE) + rect(1, 51, 198, 30, INK3) +
      rect(1, 50.5, 198, 1, ACCL) + rect(1, 80.5, 198, 1, ACCL)),
    "Picker control: the wheel \"core\" with the band of the chosen item", [child("core")], kept=False)

add("QKPickerControlItem", "pickerControlItem", ["pickerControlItem"], (200, 30),
    hit(200, 30) + text("title", 100, 20, 12, "Item", width=200, height=18, anchor="middle"),
    "Item of the picker control: its \"title\"", [child("title", "TextField")], kept=False)

# ---- editor panels and canvas -------------------------------------------------------------

SHOW = [eye(15, 15, WHITE), eye(15, 15, WHITE, closed=True), eye(15, 15, TEXT), eye(15, 15, INK6, closed=True)]
add("QKLayerItem", "layerItem", ["layerItem"], (300, 80),
    g("back", rect(0, 0, 300, 80, INK2) + rect(0, 79, 300, 1, INK0)) +
    g("backSelect", rect(0, 0, 300, 80, ACC) + rect(0, 79, 300, 1, ACCP)) +
    g("thumbnail", rect(0, 0, 70, 50, INK1, rx=6), at=(10, 15)) +
    g("showButton", "".join(f"<g>{hit(30, 30)}{x}</g>" for x in SHOW), at=(258, 25), frames=True),
    "Row of the layers panel: \"back\" for other layers, \"backSelect\" for the current one, the \"thumbnail\" "
    "box (70 x 50) and the visibility toggle \"showButton\" (1 current shown, 2 current hidden, 3 other shown, "
    "4 other hidden)",
    [child("showButton", frames=4), child("thumbnail"), child("backSelect"), child("back")])

add("QKLayerItemLight", "layerItemLight", ["layerItemLight"], (70, 50),
    rect(0, 0, 70, 50, "url(#light)"),
    "Light over a layer thumbnail, stretched to it",
    defs='<linearGradient id="light" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#ffffff" '
         'stop-opacity="0.28"/><stop offset="0.5" stop-color="#ffffff" stop-opacity="0.06"/>'
         '<stop offset="1" stop-color="#ffffff" stop-opacity="0"/></linearGradient>')

ANNULUS = "M0 -199.5 A199.5 199.5 0 1 1 0 199.5 A199.5 199.5 0 1 1 0 -199.5 Z M0 -120 A120 120 0 1 0 0 120 " \
          "A120 120 0 1 0 0 -120 Z"
add("QKRoundButtonWheel", "roundButtonWheel", ["roundButtonWheel"], (400, 400),
    g("wheel", path(ANNULUS, INK2, extra=' fill-opacity="0.94" fill-rule="evenodd" stroke="#575757"')) +
    g("innerWheel", circle(0, 0, 119.5, INK1, stroke=EDGE)) +
    g("mainButton", circle(0, 0, 36, INK3, stroke=EDGE) + circle(0, 0, 9, ACCL) +
      "".join(circle(22 * math.cos(a * math.pi / 3), 22 * math.sin(a * math.pi / 3), 3, TEXT) for a in range(6))) +
    g("select", circle(0, 0, 18, ACC, extra=' fill-opacity="0.5"') + circle(0, 0, 18, "none", stroke=ACCL, sw=2),
      at=(160, 0)) +
    g("info", g("back--info", rect(0, 0, 120, 30, INK4, rx=15), scale9=(15, 0, 90, 30)) +
      text("text--info", 60, 20, 10, "Brush", width=100, height=16, anchor="middle"), at=(-60, 48)),
    "Wheel chooser, drawn about its centre (the origin): the ring \"wheel\" (400 across), \"innerWheel\" (240), "
    "the centre \"mainButton\", the item ring \"select\" and the name label \"info\" with its \"text\" on \"back\"",
    [child("mainButton"), child("innerWheel"), child("wheel"), child("info"), child("select"),
     child("info.text", "TextField"), child("info.back")], origin=(200, 200))

add("QKRoundButtonWheelMain", "roundButtonWheelMain", ["roundButtonWheelMain"], (60, 60),
    circle(0, 0, 29.5, INK3, stroke=EDGE) + circle(0, 0, 8, ACCL) +
    "".join(circle(18 * math.cos(a * math.pi / 3), 18 * math.sin(a * math.pi / 3), 3, TEXT) for a in range(6)),
    "Wheel button, drawn about its centre (the origin)", origin=(30, 30))

add("QKEditorViewInfo", "editorViewInfo", ["editorViewInfo"], (150, 30),
    g("back", rect(0, 0, 150, 30, BLACK, rx=15, extra=' fill-opacity="0.8"'), scale9=(15, 0, 120, 30)) +
    text("text", 75, 19, 9, "100%", width=150, height=14, anchor="middle"),
    "Info label of the canvas and the tool names: \"text\" on the pill \"back\"; both made as wide as asked",
    [child("text", "TextField"), child("back")])

add("QKEditorViewFrame", "editorViewFrame", ["editorViewFrame"], (200, 150),
    rect(1, 1, 198, 148, "none", stroke=INK0, sw=2) + rect(2.5, 2.5, 195, 145, "none", stroke=BLACK, sw=1,
                                                        extra=' stroke-opacity="0.35"'),
    "Frame of the canvas", scale9=(4, 4, 192, 142))

add("QKSelectionChecker", "selectionChecker", ["selectionChecker"], (8, 8),
    rect(0, 0, 8, 8, WHITE) + rect(0, 0, 4, 4, BLACK) + rect(4, 4, 4, 4, BLACK),
    "Tile of the selection checker, repeated over the selected area")

add("QKSelectionLaser", "selectionLaser", ["selectionLaser"], (8, 8),
    rect(0, 0, 8, 8, WHITE) + path("M0 4 L4 0 H8 L0 8 Z M8 4 V8 H4 Z", BLACK),
    "Marching stripes of a selection edge")

add("QKCloneToolTarget", "cloneToolTarget", ["cloneToolTarget"], (32, 32),
    circle(0, 0, 11, "none", stroke=BLACK, sw=3) + circle(0, 0, 11, "none", stroke=WHITE, sw=1.5) +
    mark("M-15 0 H-6 M6 0 H15 M0 -15 V-6 M0 6 V15", 3, BLACK) + mark("M-15 0 H-6 M6 0 H15 M0 -15 V-6 M0 6 V15", 1.5,
                                                                     WHITE),
    "Source mark of the clone tool, centred on the origin", origin=(16, 16))

# ---- small editor icons ---------------------------------------------------------------------

add("QKCheckMarkIcon", "qkCheckMarkIcon", ["qkCheckMarkIcon"], (24, 24),
    path("M2 12 L6 8 L10 12 L18 3 L22 7 L10 20 Z", "#4f8ff7"),
    "Check mark of the chosen entry of a pop-up list")

add("QKPopupIcon", "popupIcon", ["popupIcon"], (16, 16),
    hit(16, 16) + path("M3 6 H13 L8 11.5 Z", TEXT),
    "Pop-up mark of a bar item")

add("QKWrenchIcon", "qkWrenchIcon", ["qkWrenchIcon"], (32, 32),
    path("M20.5 3.5 A7.5 7.5 0 0 0 13.8 14.2 L4.5 23.5 A2.8 2.8 0 0 0 8.5 27.5 L17.8 18.2 A7.5 7.5 0 0 0 28.5 11.5 "
         "L24.5 15.5 L19.5 14.5 L17.5 12.5 L16.5 7.5 Z", TEXT),
    "Wrench: more tools")

FX_GLYPH = ("M9 27 L12.5 10 Q13.5 5.5 18 5.5 L20.5 5.5 M8.5 14 H17 M17 14 L26 27 M26 14 L17 27")
add("QKFxIcon", "qkFxIcon", ["qkFxIcon"], (32, 32),
    mark(FX_GLYPH, 2.5) + path("M26 3 L27 5.5 L29.5 6.5 L27 7.5 L26 10 L25 7.5 L22.5 6.5 L25 5.5 Z", ACCL),
    "Effects: the letters fx with a spark")

add("QKDeselectIcon", "qkDeselectIcon", ["qkDeselectIcon"], (32, 32),
    rect(4, 4, 24, 24, "none", stroke=TEXT, sw=2, extra=' stroke-dasharray="4 3"') + cross(16, 16, 5),
    "Deselect: a dashed selection crossed out")

add("QKShowExtendedIcon", "qkShowExtendedIcon", ["qkShowExtendedIcon"], (32, 32),
    rect(4, 5, 24, 8, "none", rx=2, stroke=TEXT, sw=2) + chevron(10, 17, 12, 5, "down") + chevron(10, 23, 12, 5, "down"),
    "Open the extended view")

add("QKHideExtendedIcon", "qkHideExtendedIcon", ["qkHideExtendedIcon"], (32, 32),
    rect(4, 5, 24, 8, "none", rx=2, stroke=TEXT, sw=2) + chevron(10, 17, 12, 5, "up") + chevron(10, 23, 12, 5, "up"),
    "Close the extended view")

add("QKRoundIcon", "roundIcon", ["roundIcon"], (40, 40),
    circle(20, 20, 16, "none", stroke=TEXT, sw=2) + circle(20, 20, 11, "none", stroke=TEXT, sw=1,
                                                         extra=' stroke-dasharray="2 3" stroke-opacity="0.7"'),
    "Round brush ring over the brush of a brush item")

add("QKHUDIconRedo", "hudIconRedo", ["hudIconRedo"], (32, 32),
    mark("M24 13 H12 A7 7 0 0 0 12 27 H18", 2.5) + path("M20 7 L27 13 L20 19 Z", TEXT),
    "Redo on a heads-up display")

add("QKHideBarIconLeft", "hideBarIconLeft", ["hideBarIconLeft"], (24, 24),
    chevron(6, 6, 5, 12, "left") + chevron(13, 6, 5, 12, "left"), "Hide the bar to the left")
add("QKHideBarIconRight", "hideBarIconRight", ["hideBarIconRight"], (24, 24),
    chevron(6, 6, 5, 12, "right") + chevron(13, 6, 5, 12, "right"), "Hide the bar to the right")

add("QKResetIcon", "qkResetIcon", ["qkResetIcon"], (32, 32),
    mark("M8.5 11 A9.5 9.5 0 1 1 6.5 17", 2.5) + path("M4 5 L11 5.5 L7.5 12 Z", TEXT), "Reset")
add("QKCancelIcon", "qkCancelIcon", ["qkCancelIcon"], (32, 32),
    circle(16, 16, 12.5, "none", stroke=TEXT, sw=2) + cross(16, 16, 5.5, sw=2.5), "Cancel")
add("QKOKIcon", "qkOKIcon", ["qkOKIcon"], (32, 32),
    circle(16, 16, 13, ACC) + mark("M10 16.5 L14.5 21 L22.5 11.5", 2.5, WHITE), "OK")
add("QKCloseSmIcon", "qkCloseSmIcon", ["qkCloseSmIcon"], (16, 16),
    circle(8, 8, 7, INK4) + cross(8, 8, 3, sw=1.5), "Small close mark")
add("QKCloseWindowIcon", "qkCloseWindowIcon", ["qkCloseWindowIcon"], (24, 24),
    rect(2.5, 2.5, 19, 19, INK4, rx=2, stroke=INK6) + cross(12, 12, 4.5, sw=2), "Close a window")
add("QKWarningIcon", "qkWarningIcon", ["qkWarningIcon"], (32, 32),
    path("M16 3.5 L29.5 27.5 H2.5 Z", INK3, stroke=TEXT, sw=2) + mark("M16 12 V19", 2.5) + circle(16, 23.5, 1.6, TEXT),
    "Warning")
add("QKKeyboardIcon", "qkKeyboardIcon", ["qkKeyboardIcon"], (32, 32),
    rect(2.5, 7.5, 27, 17, "none", rx=3, stroke=TEXT, sw=2) +
    "".join(rect(6 + 4 * i, 11, 2.5, 2.5, TEXT) for i in range(6)) +
    "".join(rect(8 + 4 * i, 15, 2.5, 2.5, TEXT) for i in range(5)) + rect(10, 19.5, 12, 2, TEXT), "Keyboard")


def main():
    assert len(S) == 66, len(S)
    assert len({s.clip for s in S}) == 66
    if "--rows" in sys.argv:
        from svgkit import cpp_rows
        print(cpp_rows("Editor control clips and small editor icons.", S))
        return
    from svgkit import write_catalogue, write_resources
    for s in S:
        write(s.clip, s.svg)
    os.makedirs(os.path.join(ART, "catalogue"), exist_ok=True)
    write_catalogue("editor", S, os.path.join(ART, "catalogue", "editor.xml"))
    write_resources("editorArtworkResources",
                    "Generated by tools/artwork/editor.py: the editor's control clips and small icons, each image id "
                    "bound to its symbol class.", S, os.path.join(ROOT, "resource", "ui", "artwork-editor.xml"))


if __name__ == "__main__":
    main()
