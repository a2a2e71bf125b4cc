#!/usr/bin/env python3
"""Writes the artwork of the gallery, sync and cloud family and of the media, publishing,
tutorial and coach-mark family: one SVG clip per symbol in resource/artwork, the tutorial
pictures in resource/artwork/bitmaps, the catalogue files the checker reads and the
image-resource tables, and prints the symbol rows for src/cmf/QKCMFSymbols.cpp.

Run from the repository root:  python3 tools/artwork/gallery_media.py [--rows]

Every drawing comes from the small glyph vocabulary below so that icons share one grid
(32 x 32, 2 px clear, 2 px round strokes in the caption colour) and one palette (the
visual language in resource/artwork/README.md).
"""

import os
import sys
from xml.sax.saxutils import escape

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
ART = os.path.join(ROOT, "resource", "artwork")
PACKAGE = "com.orvane.lumora.cmf"

# Palette (resource/artwork/README.md).
INK0, INK1, INK2, INK3, INK4, INK5, INK6 = "#191919", "#232323", "#323232", "#3d3d3d", "#4b4b4b", "#5a5a5a", "#7a7a7a"
EDGE, TEXT, WHITE = "#575757", "#ececec", "#ffffff"
ACC, ACCP, ACCL = "#2f6fb8", "#1d5591", "#5b9be0"
PAPER, PAPERTEXT = "#f2f2f2", "#1e1e1e"
# Status colours beside the palette: a failure must not read like success.
RED, AMBER, GREEN = "#d04848", "#d9a23a", "#3f9a5a"
FONT = 'font-family="DejaVu Sans"'


# ---- glyphs: SVG fragments on the 32 x 32 icon grid ---------------------------------

def st(color=TEXT, width=2):
    return f'fill="none" stroke="{color}" stroke-width="{width}" stroke-linecap="round" stroke-linejoin="round"'


CLOUD = "M9.5,25 H23 A5,5 0 0 0 23.6,15.05 A7.5,7.5 0 0 0 9.3,14.2 A5.4,5.4 0 0 0 9.5,25 Z"


def cloud(color=TEXT, fill="none"):
    if fill == "none":
        return f'<path d="{CLOUD}" {st(color)}/>'
    return f'<path d="{CLOUD}" fill="{fill}" stroke="{color}" stroke-width="2" stroke-linejoin="round"/>'


def check(color=TEXT, x=0, y=0, s=1):
    return f'<path transform="translate({x},{y}) scale({s})" d="M11,17 L14.5,20.5 L21.5,13.5" {st(color, 2 / s)}/>'


def arrows_round(color=TEXT, cx=16, cy=16, r=6):
    # Two arrows chasing each other round a circle: "synchronizing".
    return (f'<path d="M{cx - r},{cy} A{r},{r} 0 0 1 {cx + r * 0.7},{cy - r * 0.7}" {st(color)}/>'
            f'<path d="M{cx + r * 0.7 - 3},{cy - r * 0.7 - 1} L{cx + r * 0.7},{cy - r * 0.7} L{cx + r * 0.7 + 0.5},{cy - r * 0.7 - 3.2}" {st(color)}/>'
            f'<path d="M{cx + r},{cy} A{r},{r} 0 0 1 {cx - r * 0.7},{cy + r * 0.7}" {st(color)}/>'
            f'<path d="M{cx - r * 0.7 + 3},{cy + r * 0.7 + 1} L{cx - r * 0.7},{cy + r * 0.7} L{cx - r * 0.7 - 0.5},{cy + r * 0.7 + 3.2}" {st(color)}/>')


def bang(color=TEXT, cx=16, top=11, bottom=18):
    return (f'<path d="M{cx},{top} V{bottom}" {st(color, 2.4)}/>'
            f'<circle cx="{cx}" cy="{bottom + 3.5}" r="1.4" fill="{color}"/>')


def cross(color=TEXT, cx=16, cy=16, r=4, w=2):
    return f'<path d="M{cx - r},{cy - r} L{cx + r},{cy + r} M{cx + r},{cy - r} L{cx - r},{cy + r}" {st(color, w)}/>'


def plus(color=TEXT, cx=16, cy=16, r=5, w=2):
    return f'<path d="M{cx - r},{cy} H{cx + r} M{cx},{cy - r} V{cy + r}" {st(color, w)}/>'


def arrow_up(color=TEXT, cx=16, top=10, bottom=22):
    return f'<path d="M{cx},{bottom} V{top} M{cx - 4},{top + 4} L{cx},{top} L{cx + 4},{top + 4}" {st(color)}/>'


def arrow_down(color=TEXT, cx=16, top=10, bottom=22):
    return f'<path d="M{cx},{top} V{bottom} M{cx - 4},{bottom - 4} L{cx},{bottom} L{cx + 4},{bottom - 4}" {st(color)}/>'


def folder(color=TEXT, extra=""):
    return f'<path d="M4,9 V25 H28 V11.5 H15 L12.5,8 H5 Z" {st(color)}/>' + extra


def page(color=TEXT, x=0, y=0):
    return f'<path transform="translate({x},{y})" d="M8,4 H19 L25,10 V28 H8 Z M19,4 V10 H25" {st(color)}/>'


def picture(color=TEXT, x=0, y=0, w=24, h=20):
    return (f'<rect x="{x + 4}" y="{y + 6}" width="{w}" height="{h}" rx="2" {st(color)}/>'
            f'<path d="M{x + 6},{y + h + 3} L{x + 13},{y + 15} L{x + 18},{y + 20} L{x + 21},{y + 17} L{x + 26},{y + h + 3}" {st(color)}/>'
            f'<circle cx="{x + 21}" cy="{y + 11}" r="2" fill="{color}"/>')


def circle(color=TEXT, cx=16, cy=16, r=12, w=2):
    return f'<circle cx="{cx}" cy="{cy}" r="{r}" {st(color, w)}/>'


def gear(color=TEXT, cx=16, cy=16):
    import math
    d = " ".join(f"M{cx + 8.5 * math.sin(a):.2f},{cy - 8.5 * math.cos(a):.2f} L{cx + 12 * math.sin(a):.2f},{cy - 12 * math.cos(a):.2f}"
                 for a in (i * math.pi / 4 for i in range(8)))
    spokes = f'<path d="{d}" {st(color, 3)}/>'
    return spokes + circle(color, cx, cy, 8) + circle(color, cx, cy, 3)


def person(color=TEXT, cx=16, cy=16):
    return (f'<circle cx="{cx}" cy="{cy - 5}" r="5" {st(color)}/>'
            f'<path d="M{cx - 10},{cy + 12} A10,9 0 0 1 {cx + 10},{cy + 12}" {st(color)}/>')


def people(color=TEXT):
    return (f'<circle cx="12" cy="11" r="4" {st(color)}/><path d="M4,26 A8,7.5 0 0 1 20,26" {st(color)}/>'
            f'<circle cx="22" cy="12" r="3.2" {st(color)}/><path d="M22.5,19 A6.5,6 0 0 1 28,25" {st(color)}/>')


def share(color=TEXT):
    # Three linked dots: a generic "share with others".
    return (f'<path d="M10,16 L22,9 M10,16 L22,23" {st(color)}/>'
            f'<circle cx="9" cy="16" r="3.5" fill="{color}"/><circle cx="23" cy="8.5" r="3.5" fill="{color}"/>'
            f'<circle cx="23" cy="23.5" r="3.5" fill="{color}"/>')


def export(color=TEXT):
    return f'<path d="M11,13 H8 V28 H24 V13 H21" {st(color)}/>' + arrow_up(color, 16, 4, 20)


def trash(color=TEXT):
    return (f'<path d="M6,9 H26 M13,9 V6 H19 V9 M9,9 L10.5,28 H21.5 L23,9" {st(color)}/>'
            f'<path d="M14,14 V23 M18,14 V23" {st(color, 1.5)}/>')


def duplicate(color=TEXT):
    return (f'<rect x="11" y="11" width="16" height="17" rx="2" {st(color)}/>'
            f'<path d="M7,22 H5 V4 H21 V7" {st(color)}/>')


def camera(color=TEXT):
    return (f'<path d="M4,11 H9 L11.5,7.5 H20.5 L23,11 H28 V26 H4 Z" {st(color)}/>'
            f'<circle cx="16" cy="18" r="5" {st(color)}/>')


def envelope(color=TEXT):
    return f'<rect x="4" y="8" width="24" height="17" rx="2" {st(color)}/><path d="M5,9.5 L16,18 L27,9.5" {st(color)}/>'


def printer(color=TEXT):
    return (f'<path d="M10,12 V5 H22 V12" {st(color)}/><path d="M9,22 H5 V12 H27 V22 H23" {st(color)}/>'
            f'<rect x="10" y="18" width="12" height="9" {st(color)}/><circle cx="23" cy="15.5" r="1.2" fill="{color}"/>')


def note(color=TEXT):
    return (f'<path d="M13,23 V8 L25,5 V20" {st(color)}/>'
            f'<ellipse cx="10" cy="23" rx="3.5" ry="2.8" fill="{color}"/><ellipse cx="22" cy="20" rx="3.5" ry="2.8" fill="{color}"/>')


def bubble(color=TEXT):
    return f'<path d="M5,7 H27 V21 H14 L9,26 V21 H5 Z" {st(color)}/><path d="M10,12 H22 M10,16 H18" {st(color, 1.5)}/>'


def magnifier(color=TEXT, cx=14, cy=14, r=7):
    return f'<circle cx="{cx}" cy="{cy}" r="{r}" {st(color)}/><path d="M{cx + r * 0.72},{cy + r * 0.72} L27,27" {st(color, 3)}/>'


def shield(color=TEXT):
    return (f'<path d="M16,4 L26,8 V15 C26,21 21.5,25.5 16,28 C10.5,25.5 6,21 6,15 V8 Z" {st(color)}/>'
            f'<rect x="12" y="14" width="8" height="7" rx="1" fill="{color}"/><path d="M13.5,14 V12 A2.5,2.5 0 0 1 18.5,12 V14" {st(color, 1.5)}/>')


def sliders(color=TEXT):
    return (f'<path d="M5,9 H27 M5,16 H27 M5,23 H27" {st(color, 1.5)}/>'
            f'<circle cx="11" cy="9" r="2.6" fill="{color}"/><circle cx="21" cy="16" r="2.6" fill="{color}"/>'
            f'<circle cx="14" cy="23" r="2.6" fill="{color}"/>')


def question(color=TEXT):
    return (circle(color) + f'<path d="M12.5,12.5 A3.6,3.6 0 1 1 17,16 C16,16.5 16,17.2 16,18.5" {st(color)}/>'
            f'<circle cx="16" cy="22.3" r="1.4" fill="{color}"/>')


def info(color=TEXT):
    return circle(color) + f'<circle cx="16" cy="10.5" r="1.5" fill="{color}"/><path d="M16,15 V23" {st(color, 2.4)}/>'


def play(color=TEXT):
    return f'<rect x="4" y="7" width="24" height="18" rx="2" {st(color)}/><path d="M13.5,11.5 V20.5 L21,16 Z" fill="{color}"/>'


def book(color=TEXT):
    return (f'<path d="M16,9 C12,6 8,6 4,7 V25 C8,24 12,24 16,27 C20,24 24,24 28,25 V7 C24,6 20,6 16,9 Z" {st(color)}/>'
            f'<path d="M16,9 V27" {st(color, 1.5)}/>')


def dots3(color=TEXT, cy=16):
    return "".join(f'<circle cx="{x}" cy="{cy}" r="2" fill="{color}"/>' for x in (9, 16, 23))


def ring(color=TEXT, frac=0.7):
    import math
    a = 2 * math.pi * frac
    x, y = 16 + 11 * math.sin(a), 16 - 11 * math.cos(a)
    large = 1 if frac > 0.5 else 0
    return (circle(INK6, 16, 16, 11, 3) +
            f'<path d="M16,5 A11,11 0 {large} 1 {x:.2f},{y:.2f}" {st(color, 3)}/>')


def globe(color=TEXT, cx=16, cy=16, r=11):
    return (circle(color, cx, cy, r) + f'<ellipse cx="{cx}" cy="{cy}" rx="{r * 0.45}" ry="{r}" {st(color, 1.5)}/>'
            f'<path d="M{cx - r},{cy} H{cx + r}" {st(color, 1.5)}/>')


def bulb(color=TEXT):
    return (f'<path d="M12,21 C12,18 8,16.5 8,12 A8,8 0 0 1 24,12 C24,16.5 20,18 20,21 Z" {st(color)}/>'
            f'<path d="M12.5,24.5 H19.5 M13.5,28 H18.5" {st(color)}/>')


def refresh(color=TEXT):
    return (f'<path d="M25,16 A9,9 0 1 1 22,9.3" {st(color)}/>'
            f'<path d="M22.5,4 L22.5,9.8 L16.8,9.8" {st(color)}/>')


def layers(color=TEXT):
    return (f'<path d="M16,6 L28,12 L16,18 L4,12 Z" {st(color)}/>'
            f'<path d="M4,17 L16,23 L28,17" {st(color)}/><path d="M4,22 L16,28 L28,22" {st(color)}/>')


def undo(color=TEXT):
    return f'<path d="M8,12 H19 A6,6 0 0 1 19,24 H11" {st(color)}/><path d="M12,7 L7,12 L12,17" {st(color)}/>'


def marquee(color=TEXT):
    return f'<rect x="5" y="7" width="22" height="18" {st(color)} stroke-dasharray="3 2.5"/>'


def brush(color=TEXT):
    return (f'<path d="M26,5 L14,17" {st(color, 3)}/>'
            f'<path d="M13,18 C9,18 8,21 8,23 C8,25 6,26 5,27 C9,28 15,27 15,21 Z" fill="{color}"/>')


def transform(color=TEXT):
    return (f'<rect x="7" y="7" width="18" height="18" {st(color, 1.5)}/>' +
            "".join(f'<rect x="{x - 2.5}" y="{y - 2.5}" width="5" height="5" fill="{color}"/>'
                    for x, y in ((7, 7), (25, 7), (7, 25), (25, 25))))


def slides(color=TEXT):
    return (f'<rect x="8" y="8" width="16" height="16" rx="1.5" {st(color)}/>'
            f'<path d="M4,11 V21 M28,11 V21" {st(color)}/><path d="M14,12.5 V19.5 L20,16 Z" fill="{color}"/>')


def key(color=TEXT):
    return (f'<circle cx="11" cy="16" r="5" {st(color)}/>'
            f'<path d="M16,16 H27 M23,16 V20 M27,16 V19" {st(color)}/>')


def stack(color=TEXT):
    return (f'<path d="M8,8 H26 V22" {st(color, 1.5)}/>' +
            picture(color, 0, 4, 20, 16))


def scaled(fragment, s, x=0, y=0):
    return f'<g transform="translate({x},{y}) scale({s})">{fragment}</g>'


# ---- symbols ---------------------------------------------------------------------------

class Symbol:
    def __init__(self, family, name, clip=None, ids=None, size=None, origin="0,0", frames=None, children=(),
                 kept=True, title="", bitmap=False, root="", extra_ids=()):
        self.family, self.name, self.bitmap = family, name, bitmap
        self.clip = None if bitmap else (clip or default_clip(family, name))
        self.ids = list(ids) if ids is not None else ([] if bitmap else [self.clip])
        self.ids += list(extra_ids)
        self.size, self.origin, self.kept, self.title, self.root = size, origin, kept, title, root
        self.frames = frames or []          # [(label, svg fragment)]
        self.children = list(children)     # [(name, type, frames or None)]


def default_clip(family, name):
    bare = name[2:] if name.startswith("QK") else name
    return bare[0].lower() + bare[1:]


SYMBOLS = []


def add(*args, **kwargs):
    s = Symbol(*args, **kwargs)
    SYMBOLS.append(s)
    return s


def icon(family, name, glyph, size=32, clip=None, ids=None, kept=True, title="", back=None, frames=None):
    w = h = size
    s = size / 32
    base = "" if back is None else back
    body = base + (glyph if s == 1 else scaled(glyph, s))
    fr = frames or [("icon", body)]
    return add(family, name, clip=clip, ids=ids, size=f"{w}x{h}", frames=fr, kept=kept, title=title or name)


def text(id_, x, y, w, h, content="", size=10, color=TEXT, anchor=None, bold=False, opacity=None):
    a = f' text-anchor="{anchor}"' if anchor else ""
    b = ' font-weight="bold"' if bold else ""
    o = f' opacity="{opacity}"' if opacity is not None else ""
    return (f'<text id="{id_}" x="{x}" y="{y}" data-width="{w}" data-height="{h}" {FONT} font-size="{size}" '
            f'fill="{color}"{a}{b}{o}>{escape(content)}</text>')


def holder(id_, w=1, h=1):
    # An empty container the driver fills; a clear rect gives it a size to place by.
    return f'<g id="{id_}"><rect x="0" y="0" width="{w}" height="{h}" fill="#000000" fill-opacity="0"/></g>'


def framed_clip(id_, frames, attrs=""):
    inner = "".join(f'<g data-label="{label}">{body}</g>' for label, body in frames)
    return f'<g id="{id_}" data-frames=""{attrs}>{inner}</g>'


def tile(color, size=64, r=14):
    return f'<rect x="0" y="0" width="{size}" height="{size}" rx="{r}" fill="{color}"/>'


# ---- 46.108: gallery, sync and cloud -----------------------------------------------------

G = "gallery"

# Sync state of the project store: the gallery's sync button icon, shown at natural size.
icon(G, "QKSyncStateNormalClip", cloud(INK6) + f'<path d="M11,20 H21" {st(INK6)}/>', title="Sync off or offline: a grey cloud")
icon(G, "QKSyncStateSyncedClip", cloud(TEXT) + check(ACCL, 0, 0.5), title="Synced: a cloud with a check")
icon(G, "QKSyncStateInProgressClip", cloud(TEXT) + arrows_round(ACCL, 16, 19, 3.6), title="Synchronizing: a cloud with turning arrows")
add(G, "QKSyncStateWarningClip", size="32x32", title="Cloud storage full (frame 1), sync failed (frame 2 \"error\")", frames=[
    ("storageFull", cloud(TEXT) + f'<path d="M16,12.5 L21,21.5 H11 Z" fill="{AMBER}" stroke="{AMBER}" stroke-width="1.5" stroke-linejoin="round"/>'
     f'<path d="M16,15.5 V18.3" {st(INK0, 1.5)}/><circle cx="16" cy="20.2" r="0.8" fill="{INK0}"/>'),
    ("error", cloud(TEXT) + f'<circle cx="16" cy="18.5" r="5" fill="{RED}"/>' + cross(WHITE, 16, 18.5, 2.2, 1.8)),
])

# Sync badges of a project cell (20 x 20, at the item text's left margin).
add(G, "QKSyncFileStatusSyncedClip", size="20x20", title="Badge: synced", frames=[
    ("synced", f'<circle cx="10" cy="10" r="8" fill="{ACC}"/><path d="M6,10.2 L8.8,13 L14,7.6" {st(WHITE, 2)}/>')])
add(G, "QKSyncFileStatusErrorClip", size="20x20",
    title="Badge: sync failed (frame 1); conflicting versions (frame 2 \"conflict\")", frames=[
        ("error", f'<circle cx="10" cy="10" r="8" fill="{RED}"/><path d="M10,5.5 V11" {st(WHITE, 2.2)}/>'
                  f'<circle cx="10" cy="14.2" r="1.3" fill="{WHITE}"/>'),
        ("conflict", f'<path d="M10,1.8 L18.2,10 L10,18.2 L1.8,10 Z" fill="{AMBER}"/>'
                     f'<path d="M6,8.5 H13 M11.2,6.5 L13.2,8.5 L11.2,10.5 M14,11.5 H7 M8.8,9.5 L6.8,11.5 L8.8,13.5" {st(INK0, 1.4)}/>'),
    ])
add(G, "QKSyncFileStatusProgressQueuedClip", size="100x6", title="Badge: transferring or queued; stretched under the thumbnail",
    children=[("back", "MovieClip", None)], frames=[
        ("progress", f'<g id="back" data-scale9-grid="3 1 94 4"><rect x="0" y="0" width="100" height="6" rx="3" fill="{INK1}" stroke="{INK6}" stroke-width="1"/>'
                     f'<rect x="1" y="1" width="40" height="4" rx="2" fill="{ACCL}"/></g>')])

# Process icons of the sync panel, drawn with the blend mode "invert": shapes differ, not colours.
icon(G, "QKGallerySyncProcessOffClip", cloud(WHITE) + f'<path d="M6,6 L26,26" {st(WHITE)}/>', title="Sync panel: off")
icon(G, "QKGallerySyncProcessCompleteClip", cloud(WHITE) + check(WHITE, 0, 0.5), title="Sync panel: complete")
icon(G, "QKGallerySyncProcessProgressClip", cloud(WHITE) + arrows_round(WHITE, 16, 19, 3.6), title="Sync panel: in progress")
# Inverted, only coverage shows: the mark is strokes, never a dark mark on a light disc.
icon(G, "QKGallerySyncProcessErrorClip", cloud(WHITE) + bang(WHITE, 16, 13.5, 18.5).replace('r="1.4"', 'r="1.5"'),
     title="Sync panel: error")

# The folder-progress stripe, drawn into 256 x 12: diagonal bands every 16 px so the
# texture repeats seamlessly as the grid scrolls it.
bands = "".join(f'<path d="M{x},12 L{x + 8},0 L{x + 16},0 L{x + 8},12 Z" fill="{ACCL}" fill-opacity="0.55"/>'
                for x in range(0, 256, 16))
add(G, "QKGallery3DProgressClip", size="256x12", title="Folder operation: a moving striped band, 256 x 12",
    frames=[("stripe", f'<rect x="0" y="0" width="256" height="12" fill="{ACC}" fill-opacity="0.35"/>{bands}'
                       f'<rect x="0" y="0" width="256" height="1" fill="{WHITE}" fill-opacity="0.25"/>')])

add(G, "QKGalleryTopBarBackground", size="100x44", root=' data-scale9-grid="1 1 98 41"', title="Gallery top bar, stretched",
    frames=[("bar", f'<rect x="0" y="0" width="100" height="44" fill="{INK2}"/><rect x="0" y="43" width="100" height="1" fill="{INK0}"/>')])
add(G, "QKGalleryBottomBarBackground", size="100x44", root=' data-scale9-grid="1 2 98 41"', title="Gallery bottom bar, stretched",
    frames=[("bar", f'<rect x="0" y="0" width="100" height="44" fill="{INK2}"/><rect x="0" y="0" width="100" height="1" fill="{INK0}"/>')])

add(G, "QKGalleryListItemClip", size="320x50", title="Row of the gallery's list panels: back (1 normal, 2 selected), title, image layer",
    children=[("subClip", "MovieClip", None), ("subClip.back", "MovieClip", 2), ("subClip.title", "TextField", None),
              ("subClip.imageLayer", "MovieClip", None)],
    frames=[("row", '<g id="subClip">'
             + framed_clip("back", [("normal", f'<rect x="0" y="0" width="320" height="50" fill="{INK2}"/><rect x="0" y="49" width="320" height="1" fill="{INK0}"/>'),
                                    ("selected", f'<rect x="0" y="0" width="320" height="50" fill="{ACC}"/>')])
             + holder("imageLayer", 32, 32).replace('<g id="imageLayer">', '<g id="imageLayer" transform="translate(10,9)">')
             + text("title", 56, 31, 250, 22, "Title", 12) + '</g>')])

add(G, "QKGalleryPathControlItemClip", size="320x32", title="Title of the gallery's path control",
    children=[("itemText", "TextField", None)],
    frames=[("title", f'<rect x="0" y="0" width="320" height="32" fill="#000000" fill-opacity="0"/>'
             + text("itemText", 2, 25, 316, 28, "Projects", 23, TEXT, bold=True))])
SYMBOLS[-1].catalogue_size = None

add(G, "QKGalleryNumberedButtonClip", size="24x20", title="Count badge of a button",
    children=[("itemText", "TextField", None)],
    frames=[("badge", f'<rect x="0" y="0" width="24" height="20" rx="10" fill="{ACC}"/>'
             + text("itemText", 12, 14, 24, 16, "3", 9, WHITE, anchor="middle"))])

add(G, "QKGalleryInvalidFileClip", size="64x64", title="Placeholder for a thumbnail that cannot be made",
    frames=[("invalid", f'<rect x="0.5" y="0.5" width="63" height="63" rx="4" fill="{INK1}" stroke="{EDGE}"/>'
             + scaled(page(INK6) + cross(RED, 16.5, 18, 3.5, 2), 1.5, 8, 6))])

for name, glyph, title in [
    ("QKGalleryDeleteButton", trash(), "Delete"),
    ("QKGalleryDuplicateClip", duplicate(), "Duplicate"),
    ("QKGalleryMoveClip", folder(TEXT, f'<path d="M10,18 H21 M18,15 L21,18 L18,21" {st(TEXT)}/>'), "Move"),
    ("QKGalleryAddFolderButton", folder(TEXT, plus(TEXT, 16, 18, 4)), "Create folder"),
    ("QKGalleryUploadToCloudIcon", cloud(TEXT) + arrow_up(ACCL, 16, 14, 23), "Upload to the cloud"),
    ("QKGalleryExportButtonIcon", export(), "Share (open in)"),
    ("QKGallerySettingsAboutClip", info(), "About"),
    ("QKGallerySettingsHelpClip", question(), "Help"),
    ("QKGallerySettingsPrivacyClip", shield(), "Privacy policy"),
    ("QKGallerySettingsImageClip", picture(), "Image import"),
    ("QKGallerySettingsPreferencesClip", sliders(), "General preferences"),
    ("QKGallerySettingsMyAccountClip", person(), "My account"),
    ("QKGallerySyncClip", cloud(TEXT) + arrows_round(TEXT, 16, 19, 3.6), "Project store handler: sync"),
]:
    icon(G, name, glyph, title=title)

add(G, "QKGalleryWelcomeTeaserClip", size="160x120", title="Welcome page handler: intro teaser",
    frames=[("teaser", f'<rect x="0.5" y="0.5" width="159" height="119" rx="4" fill="{INK3}" stroke="{EDGE}"/>'
             f'<rect x="10" y="10" width="140" height="70" rx="3" fill="{ACC}"/>'
             + scaled(f'<path d="M16,4 L19,12.5 L28,13 L21,18.5 L23.5,27 L16,22 L8.5,27 L11,18.5 L4,13 L13,12.5 Z" fill="{WHITE}"/>', 1.5, 56, 21)
             + f'<text x="80" y="104" text-anchor="middle" {FONT} font-size="14" fill="{TEXT}">Intro</text>')])

# Named by no code; three with declared children.
add(G, "QKGalleryItem", size="132x150", kept=False, title="A gallery item: core and name",
    children=[("core", "MovieClip", None), ("itemText", "TextField", None)],
    frames=[("item", f'<g id="core"><rect x="0.5" y="0.5" width="131" height="119" rx="3" fill="{INK1}" stroke="{EDGE}"/>'
             + scaled(picture(INK6), 2.5, 26, 12) + '</g>' + text("itemText", 66, 140, 132, 16, "Untitled", 10, anchor="middle"))])
add(G, "QKGallerySyncProgressClip", size="200x8", title="Sync progress: a bar over its track",
    children=[("progress", "MovieClip", None), ("back", "MovieClip", None)],
    frames=[("bar", f'<g id="back"><rect x="0" y="0" width="200" height="8" rx="4" fill="{INK1}" stroke="{INK6}"/></g>'
             f'<g id="progress"><rect x="1" y="1" width="120" height="6" rx="3" fill="{ACCL}"/></g>')])
add(G, "QKGalleryInfinitProgressClip", size="200x8", title="Endless progress over a track",
    children=[("back", "MovieClip", None)],
    frames=[(f"step{i}", f'<g id="back{"" if i == 1 else "--" + str(i)}"><rect x="0" y="0" width="200" height="8" rx="4" fill="{INK1}" stroke="{INK6}"/></g>'
             f'<rect x="{1 + (i - 1) * 40}" y="1" width="40" height="6" rx="3" fill="{ACCL}"/>') for i in range(1, 5)])

for name, size, glyph, title in [
    ("QKGalleryTextBoxDeleteIcon", 16, f'<circle cx="16" cy="16" r="14" fill="{INK6}"/>' + cross(INK0, 16, 16, 6, 4), "Clear a text box"),
    ("QKGallerySlideIcon", 32, slides(), "Slide show"),
    ("QKGalleryFolderMenuClip", 32, folder(TEXT, dots3(TEXT, 18)), "Folder menu"),
    ("QKGallerySettingsClip", 32, gear(), "Settings"),
    ("QKGalleryFolderIconClip", 32, folder(), "Folder"),
    ("QKGalleryTutorialIcon", 32, book(), "Tutorials"),
    ("QKGalleryAddButton", 32, circle() + plus(), "Add"),
    ("QKGalleryAddFolderButtonLg", 64, folder(TEXT, plus(TEXT, 16, 18, 4)), "Add folder, large"),
    ("QKGalleryPlusClip", 48, plus(TEXT, 16, 16, 10, 3), "Plus"),
    ("QKGalleryNewBlankIcon", 48, page() + plus(ACCL, 16.5, 18, 4), "New blank project"),
    ("QKGalleryBlankIcon", 48, page(), "Blank project"),
    ("QKGalleryCameraIcon", 48, camera(), "New from the camera"),
    ("QKGalleryOpenLibraryIcon", 48, stack(), "Open the photo library"),
    ("QKGalleryNewFromExistingClip", 48, picture() + f'<circle cx="25" cy="24" r="6" fill="{ACC}"/>' + plus(WHITE, 25, 24, 3), "New from an existing picture"),
    ("QKGalleryNewFromCloudClip", 48, cloud() + arrow_down(ACCL, 16, 13, 23), "New from the cloud"),
    ("QKGalleryNewInfoButton", 24, info(), "New project: more information"),
    ("QKGalleryShareButtonIcon", 32, share(), "Share"),
    ("QKGalleryUploadToIcon", 32, f'<path d="M5,20 V27 H27 V20" {st()}/>' + arrow_up(TEXT, 16, 5, 21), "Upload to"),
    ("QKGalleryCloudWebsiteIcon", 32, cloud() + globe(ACCL, 16, 19, 4.5), "The cloud's website"),
    ("QKGallerySettingsCloudClip", 32, cloud() + scaled(gear(ACCL), 0.3, 11.2, 14.2), "Cloud settings"),
    ("QKGalleryNewProgressClip", 32, ring(ACCL, 0.7), "A new project is being made"),
    ("QKSyncActiveClip", 24, arrows_round(ACCL, 16, 16, 8), "Sync active"),
    ("QKSyncClip", 24, cloud() + arrows_round(TEXT, 16, 19, 3.6), "Sync"),
]:
    icon(G, name, glyph, size, kept=name not in ("QKGalleryNewBlankIcon", "QKGalleryNewInfoButton"), title=title)


def card(w, h, glyph, label, accent=INK3):
    return (f'<rect x="0.5" y="0.5" width="{w - 1}" height="{h - 1}" rx="4" fill="{accent}" stroke="{EDGE}"/>'
            + scaled(glyph, 2, w / 2 - 32, 10)
            + f'<text x="{w / 2}" y="{h - 12}" text-anchor="middle" {FONT} font-size="12" fill="{TEXT}">{escape(label)}</text>')


add(G, "QKGalleryBackground", size="200x200", root=' data-scale9-grid="1 1 198 198"', title="Gallery ground",
    frames=[("ground", f'<defs><linearGradient id="gbg" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="{INK2}"/>'
             f'<stop offset="1" stop-color="{INK0}"/></linearGradient></defs><rect x="0" y="0" width="200" height="200" fill="url(#gbg)"/>')])
add(G, "QKGalleryInfoDialogClip", size="280x180", root=' data-scale9-grid="8 8 264 164"', title="Info dialog body",
    frames=[("dialog", f'<rect x="0.5" y="0.5" width="279" height="179" rx="3" fill="{INK2}" stroke="{EDGE}"/>'
             f'<rect x="1" y="1" width="278" height="28" rx="3" fill="{INK3}"/>' + scaled(info(), 0.75, 8, 3))])
for name, glyph, label in [("QKGalleryFolderClip", folder(), "Folder"),
                           ("QKGalleryImageFolderClip", folder(TEXT, scaled(picture(ACCL), 0.45, 8.8, 9)), "Pictures"),
                           ("QKGalleryHelpFolderClipCore", folder(TEXT, f'<text x="16" y="23" text-anchor="middle" {FONT} font-size="10" font-weight="bold" fill="{ACCL}">?</text>'), "Help"),
                           ("QKGalleryWelcomeClipCore", f'<path d="M16,4 L19,12.5 L28,13 L21,18.5 L23.5,27 L16,22 L8.5,27 L11,18.5 L4,13 L13,12.5 Z" {st()}/>', "Welcome")]:
    add(G, name, size="120x100", title=label, frames=[("card", card(120, 100, glyph, label))])
add(G, "QKGalleryTutorialTeaserClip", size="160x120", title="Tutorial teaser",
    frames=[("teaser", card(160, 120, book(WHITE), "Tutorials", ACC))])
add(G, "QKCloudMarketingClip", size="240x140", title="Cloud: keep projects on every device",
    frames=[("panel", f'<rect x="0.5" y="0.5" width="239" height="139" rx="4" fill="{INK3}" stroke="{EDGE}"/>'
             + scaled(cloud(ACCL), 2.5, 80, -6)
             + f'<rect x="40" y="80" width="50" height="34" rx="2" {st()}/><rect x="150" y="76" width="26" height="42" rx="3" {st()}/>'
             f'<path d="M95,97 H145" {st(INK6, 1.5)} stroke-dasharray="3 3"/>')])
add(G, "QKCloudTitleImage", size="200x48", title="Title of the cloud screens",
    frames=[("title", cloud(ACCL) + f'<text x="42" y="31" {FONT} font-size="20" font-weight="bold" fill="{TEXT}">Sky Vault</text>')])

# Sibling apps of the product family and the maker's banner: invented names, own marks.
for name, color, glyph in [
    ("QKGalleryChromatixClip", "#7a4fb8", f'<circle cx="12" cy="13" r="7" fill="{RED}" fill-opacity="0.8"/><circle cx="20" cy="13" r="7" fill="{ACCL}" fill-opacity="0.8"/><circle cx="16" cy="20" r="7" fill="{AMBER}" fill-opacity="0.8"/>'),
    ("QKGalleryNotivaClip", "#2f8f7a", f'<path d="M7,5 H20 L25,10 V27 H7 Z" {st(WHITE)}/><path d="M11,14 H21 M11,18 H21 M11,22 H17" {st(WHITE, 1.5)}/>'),
    ("QKGalleryShowcastClip", "#b8542f", play(WHITE)),
    ("QKGalleryWirefoxClip", "#3d5a8f", f'<path d="M4,24 L10,10 L16,20 L22,8 L28,24" {st(WHITE)}/><circle cx="10" cy="10" r="2" fill="{WHITE}"/><circle cx="22" cy="8" r="2" fill="{WHITE}"/>'),
    ("QKGalleryMontagioClip", "#8f3d6e", f'<rect x="5" y="5" width="10" height="10" fill="{WHITE}"/><rect x="17" y="5" width="10" height="14" {st(WHITE)}/><rect x="5" y="17" width="10" height="10" {st(WHITE)}/><rect x="17" y="21" width="10" height="6" fill="{WHITE}"/>'),
    ("QKGalleryPictogoClip", "#4f8f2f", camera(WHITE)),
    ("QKGalleryZendryClip", "#5a5a8f", f'<circle cx="16" cy="16" r="10" {st(WHITE)}/><path d="M16,6 A5,5 0 0 1 16,16 A5,5 0 0 0 16,26" {st(WHITE)}/>'),
]:
    add(G, name, size="64x64", title=f"Sibling app tile: {name[9:-4]}",
        frames=[("tile", tile(color) + scaled(glyph, 1.5, 8, 8))])
add(G, "QKGalleryOrvaneBannerClip", size="240x48", title="The maker's banner",
    frames=[("banner", f'<rect x="0" y="0" width="240" height="48" rx="4" fill="{INK3}"/>'
             f'<path d="M14,34 L24,12 L34,34 Z" fill="{ACCL}"/><circle cx="24" cy="27" r="4" fill="{INK3}"/>'
             f'<text x="46" y="32" {FONT} font-size="20" font-weight="bold" fill="{TEXT}">Orvane</text>')])


# ---- 46.109: media sources, publishing, tutorials and coach marks -------------------------

M = "media"

PHOTOS = (f'<rect x="4" y="6" width="24" height="20" rx="3" fill="{ACC}"/>'
          f'<path d="M6,24 L13,15 L18,20 L21,17 L26,24 Z" fill="{WHITE}"/><circle cx="21.5" cy="11.5" r="2.2" fill="{AMBER}"/>')
SOCIAL = people()
for name, glyph, lg, mid, title in [
    ("QKMediaCameraClip", camera(), True, "mediaCameraClip", "Camera"),
    ("QKMediaPhotosClip", PHOTOS, True, "mediaPhotosClip", "Photo library"),
    ("QKMediaSkyvaultClip", cloud(TEXT, ACC), True, "mediaSkyvaultClip", "The project's cloud"),
    ("QKFacebookPublishIcon", f'<rect x="3" y="3" width="26" height="26" rx="5" fill="{INK4}"/>' + SOCIAL, True, "facebookPublishIcon",
     "Social network (generic people mark)"),
]:
    icon(M, name, glyph, 32, clip=mid, title=title)
    icon(M, name + "Lg", glyph, 64, title=title + ", large")

for name, glyph, mid, title in [
    ("QKMediaMailClip", envelope(), "mediaMailClip", "Mail"),
    ("QKMediaPrinterClip", printer(), "mediaPrinterClip", "Printer"),
    ("QKMediaITunesClip", f'<rect x="3" y="5" width="20" height="14" rx="1.5" {st()}/><path d="M9,23 H17" {st()}/>'
                          + scaled(note(ACCL), 0.55, 15, 13), "mediaITunesClip", "Copy to a music library on a computer"),
    ("QKMediaCommentsClip", bubble(), "mediaCommentsClip", "Comments"),
    ("QKFacebPublishIconOnWhite", f'<rect x="1" y="1" width="30" height="30" rx="6" fill="{PAPER}"/>' + people(PAPERTEXT),
     "facebPublishIconOnWhite", "Share to a social network, on white"),
    ("QKGoogleIcon", scaled(picture(TEXT), 0.8, 0, 0) + magnifier(ACCL, 21, 21, 5), "googleIcon", "Image search"),
    ("QKMediaFlickrIcon", stack() + f'<circle cx="25" cy="25" r="5" fill="{ACC}"/>' + arrow_up(WHITE, 25, 22, 28).replace(st(WHITE), st(WHITE, 1.6)),
     None, "Photo-sharing service (generic)"),
]:
    icon(M, name, glyph, 32, clip=mid, title=title)
# The social publish target asks for an id no symbol is called: a generic share icon.
next(s for s in SYMBOLS if s.name == "QKGalleryShareButtonIcon").ids.append("mediaFacebookPublishIcon")

# The media text field's skin: well (frame 2: blue style with focus), focus rings, clear buttons.
clear_btn = lambda fill, mark: f'<circle cx="10" cy="10" r="8" fill="{fill}"/>' + cross(mark, 10, 10, 3.5, 1.8)
add(M, "QKMediaTextField", size="200x30", title="Text field skin: well, focus rings and clear buttons per style",
    children=[("normal", "MovieClip", 2), ("clearGrey", "MovieClip", None), ("clear", "MovieClip", None),
              ("focus", "MovieClip", None), ("focusGrey", "MovieClip", None)],
    frames=[("field", framed_clip("normal", [("plain", f'<rect x="0.5" y="0.5" width="199" height="29" rx="4" fill="{INK1}" stroke="{EDGE}"/>'),
                                             ("blueFocus", f'<rect x="0.5" y="0.5" width="199" height="29" rx="4" fill="{ACCP}" stroke="{ACCL}"/>')],
                                  ' data-scale9-grid="5 5 190 20"')
             + f'<g id="focus" data-scale9-grid="5 5 190 20"><rect x="1" y="1" width="198" height="28" rx="4" fill="none" stroke="{ACCL}" stroke-width="2"/></g>'
             + f'<g id="focusGrey" data-scale9-grid="5 5 190 20"><rect x="1" y="1" width="198" height="28" rx="4" fill="none" stroke="{INK6}" stroke-width="2"/></g>'
             + f'<g id="clear" transform="translate(179,5)">{clear_btn(INK6, INK0)}</g>'
             + f'<g id="clearGrey" transform="translate(179,5)">{clear_btn(INK4, TEXT)}</g>')])

add(M, "QKMediaTabBarControlClip", size="120x44", title="One tab: back (1 other, 2 current) and title",
    children=[("itemText", "TextField", None), ("back", "MovieClip", 2)],
    frames=[("tab", framed_clip("back", [("other", f'<rect x="0" y="0" width="120" height="44" fill="{INK2}"/><rect x="119" y="8" width="1" height="28" fill="{INK0}"/>'),
                                         ("current", f'<rect x="0" y="0" width="120" height="44" fill="{INK3}"/><rect x="0" y="41" width="120" height="3" fill="{ACCL}"/>')])
             + text("itemText", 60, 27, 110, 20, "Photos", 12, anchor="middle"))])
add(M, "QKMediaTabBarControlBackground", size="120x44", root=' data-scale9-grid="1 1 118 41"', title="Tab bar ground, stretched",
    frames=[("bar", f'<rect x="0" y="0" width="120" height="44" fill="{INK2}"/><rect x="0" y="43" width="120" height="1" fill="{INK0}"/>')])
add(M, "QKMediaListItemClip", size="320x70", title="Media list row: back (1 normal, 2 selected), title, image layer",
    children=[("subClip", "MovieClip", None), ("subClip.back", "MovieClip", 2), ("subClip.title", "TextField", None),
              ("subClip.imageLayer", "MovieClip", None)],
    frames=[("row", '<g id="subClip">'
             + framed_clip("back", [("normal", f'<rect x="0" y="0" width="320" height="70" fill="{INK2}"/><rect x="0" y="69" width="320" height="1" fill="{INK0}"/>'),
                                    ("selected", f'<rect x="0" y="0" width="320" height="70" fill="{ACC}"/>')])
             + holder("imageLayer", 40, 40).replace('<g id="imageLayer">', '<g id="imageLayer" transform="translate(15,15)">')
             + text("title", 70, 41, 240, 22, "Source", 12) + '</g>')])
add(M, "QKMediaCurtainClip", size="160x48", title="The curtain: a pull tab",
    frames=[("curtain", f'<path d="M0,0 H160 V36 A12,12 0 0 1 148,48 H12 A12,12 0 0 1 0,36 Z" fill="{INK3}"/>'
             f'<path d="M64,30 H96 M68,36 H92" {st(INK6, 2)}/>')])

add(M, "QKMultiImageClip", size="85x85", title="Media item cell, 85 x 85",
    children=[("folderClip", "MovieClip", None), ("selectionIcon", "MovieClip", None), ("drawContainer", "MovieClip", None),
              ("selectionBorder", "MovieClip", None), ("layer", "MovieClip", None), ("itemText", "TextField", None),
              ("layerMask", "MovieClip", None), ("back", "MultiImageBack", None)],
    # The mask lies under the opaque back: it only shows its shape once it masks `layer`.
    frames=[("cell", f'<g id="layerMask" transform="translate(3,3)"><rect x="0" y="0" width="79" height="79" fill="{WHITE}"/></g>'
             + '<g id="back" data-clip="multiImageBack"/>'
             + '<g id="layer" transform="translate(3,3)"><rect x="0" y="0" width="79" height="79" fill="#000000" fill-opacity="0"/></g>'
             + f'<g id="folderClip" transform="translate(18.5,22.5)">{scaled(folder(WHITE), 1.5)}</g>'
             + f'<g id="selectionBorder"><rect x="1.5" y="1.5" width="82" height="82" rx="3" fill="none" stroke="{ACCL}" stroke-width="3"/></g>'
             + f'<g id="selectionIcon" transform="translate(28.5,28.5)"><circle cx="14" cy="14" r="14" fill="{ACC}"/><path d="M7,14.5 L12,19.5 L21,9.5" {st(WHITE, 3)}/></g>'
             + holder("drawContainer")
             + text("itemText", 2, 100, 81, 16, "Name", 10))])
SYMBOLS[-1].catalogue_size = None  # the cell is `back`, 85 x 85; the caption lies under it
add(M, "MultiImageBack", clip="multiImageBack", ids=[], size="85x85", title="Back of a media item cell",
    frames=[("back", f'<rect x="0.5" y="0.5" width="84" height="84" rx="3" fill="{INK1}" stroke="{EDGE}"/>')])
# The top-level package: no row of the table, no entry of its own in the catalogue, and
# no id (drivers make it only as the `back` of a media cell).
SYMBOLS[-1].outside = True

add(M, "QKMultiCommentClip", size="320x80", title="Comment row: picture, author, message",
    children=[("photoBack", "MovieClip", None), ("msgText", "TextField", None), ("selectionBorder", "MovieClip", None),
              ("layer", "MovieClip", None), ("itemText", "TextField", None), ("layerMask", "MovieClip", None), ("back", "MovieClip", None)],
    frames=[("row", f'<g id="layerMask" transform="translate(3,3)"><rect x="0" y="0" width="48" height="48" fill="{WHITE}"/></g>'
             + f'<g id="back" data-scale9-grid="4 4 312 72"><rect x="0" y="0" width="320" height="80" fill="{INK2}"/><rect x="0" y="79" width="320" height="1" fill="{INK0}"/></g>'
             + f'<g id="photoBack"><rect x="2" y="2" width="50" height="50" rx="2" fill="{INK4}"/></g>'
             + '<g id="layer" transform="translate(3,3)"><rect x="0" y="0" width="48" height="48" fill="#000000" fill-opacity="0"/></g>'
             + text("itemText", 60, 20, 250, 22, "Author", 18, bold=True)
             + text("msgText", 3, 70, 314, 18, "Message", 12)
             + f'<g id="selectionBorder" data-scale9-grid="4 4 312 72"><rect x="1.5" y="1.5" width="317" height="77" rx="3" fill="none" stroke="{ACCL}" stroke-width="3"/></g>')])
add(M, "QKMediaCommentsCounterClip", size="28x16", title="Comment count badge",
    children=[("itemText", "TextField", None)],
    frames=[("badge", f'<rect x="0" y="0" width="28" height="16" rx="8" fill="{ACC}"/>' + text("itemText", 14, 12, 28, 14, "12", 9, WHITE, anchor="middle"))])
add(M, "QKMultiImageFolderClip", size="85x85", kept=False, title="Folder item",
    children=[("itemText", "TextField", None), ("back", "MovieClip", None)],
    frames=[("folder", f'<g id="back"><rect x="0.5" y="0.5" width="84" height="84" rx="3" fill="{INK1}" stroke="{EDGE}"/>{scaled(folder(ACCL), 1.8, 13.7, 10)}</g>'
             + text("itemText", 2, 100, 81, 16, "Folder", 10))])
SYMBOLS[-1].catalogue_size = None

for name, size, body, title, root in [
    ("QKMediaBackgroundClip", "200x200", f'<rect x="0" y="0" width="200" height="200" fill="{INK1}"/>', "Media ground", ' data-scale9-grid="1 1 198 198"'),
    ("QKMediaShadowClip", "200x12", f'<defs><linearGradient id="msh" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#000000" stop-opacity="0.35"/><stop offset="1" stop-color="#000000" stop-opacity="0"/></linearGradient></defs><rect x="0" y="0" width="200" height="12" fill="url(#msh)"/>', "Shadow under a bar", ""),
    ("QKMediaScrollBarClip", "6x40", f'<rect x="0" y="0" width="6" height="40" rx="3" fill="{INK6}"/>', "Scroll bar", ' data-scale9-grid="1 3 4 34"'),
    ("QKMediaErrorBackgroundClip", "240x120", f'<rect x="0.5" y="0.5" width="239" height="119" rx="4" fill="{INK3}" stroke="{RED}"/>' + scaled(f'<circle cx="16" cy="16" r="12" fill="{RED}"/>' + bang(WHITE, 16, 9, 17), 1.5, 96, 20), "Error message ground", ""),
    ("QKMediaProgressBackground", "200x8", f'<rect x="0.5" y="0.5" width="199" height="7" rx="3.5" fill="{INK1}" stroke="{INK6}"/>', "Progress track", ' data-scale9-grid="4 1 192 6"'),
    ("QKMediaSearchBackground", "200x30", f'<rect x="0.5" y="0.5" width="199" height="29" rx="15" fill="{INK1}" stroke="{EDGE}"/>' + scaled(magnifier(INK6), 0.55, 8, 6), "Search field ground", ""),
    ("QKMediaLoginBackground", "300x200", f'<rect x="0.5" y="0.5" width="299" height="199" rx="4" fill="{INK2}" stroke="{EDGE}"/>' + scaled(key(INK6), 1.5, 126, 14), "Sign-in panel ground", ""),
    ("QKMediaSTAppClip", "64x64", tile(INK4) + scaled(f'<rect x="6" y="4" width="20" height="24" rx="3" {st()}/>' + scaled(picture(ACCL), 0.5, 8, 8), 1.5, 8, 8), "Companion app tile", ""),
    ("QKPoweredByGoogle", "200x24", scaled(magnifier(INK6), 0.6, 0, 2) + f'<text x="24" y="17" {FONT} font-size="11" fill="{TEXT}" opacity="0.7">Results from image search</text>', "Search attribution (generic, no mark)", ""),
]:
    add(M, name, size=size, title=title, root=root, kept=name != "QKMediaSTAppClip", frames=[("art", body)])
for name, size, glyph, title in [
    ("QKMediaGenericFileIconLarge", 64, page(), "Generic file, large"),
    ("QKMediaFolderIconLarge", 64, folder(), "Folder, large"),
    ("QKMediaLightBulpClip", 48, bulb(AMBER), "Light bulb (a hint)"),
    ("QKMediaRefreshClip", 32, refresh(), "Refresh"),
    ("QKMediaCancelClip", 32, circle() + cross(TEXT, 16, 16, 5), "Cancel"),
    ("QKSearchRightsIcon", 32, page() + f'<circle cx="22" cy="23" r="6" fill="{ACC}"/>' + check(WHITE, 12.5, 13.5, 0.7), "Usage rights of search results"),
]:
    icon(M, name, glyph, size, title=title)

# Social account artwork: generic people mark, our own wording.
for name, label, lit in [("QKFacebookLoginNormal", "Sign in", False), ("QKFacebookLoginHilite", "Sign in", True),
                         ("QKFacebookLogoutNormal", "Sign out", False), ("QKFacebookLogoutHilite", "Sign out", True)]:
    face, edge = (ACCP, ACCL) if lit else (ACC, ACC)
    add(M, name, size="200x40", title=f"Social account: {label.lower()}, {'pressed' if lit else 'at rest'}",
        frames=[("button", f'<rect x="0.5" y="0.5" width="199" height="39" rx="4" fill="{face}" stroke="{edge}"/>'
                 + scaled(people(WHITE), 0.9, 8, 5)
                 + f'<text x="116" y="25" text-anchor="middle" {FONT} font-size="13" fill="{WHITE}">{label}</text>')])
icon(M, "QKFacebookSettingsClip", people() + f'<circle cx="25" cy="25" r="6.5" fill="{INK2}"/>' + scaled(gear(ACCL), 0.38, 18.9, 18.9),
     title="Social account settings")

# Coach marks: the bubble, its arrow pointing left, right, up and down on frames 1 to 4.
ARROWS = [("left", "M0,0 L12,-9 L12,9 Z"), ("right", "M0,0 L-12,-9 L-12,9 Z"),
          ("up", "M0,0 L-9,12 L9,12 Z"), ("down", "M0,0 L-9,-12 L9,-12 Z")]
arrow_clip = lambda color: framed_clip("arrow", [(lab, f'<path d="{d}" fill="{color}"/>') for lab, d in ARROWS])
add(M, "QKCoachMark", ids=["qkCoachMark"], clip="qkCoachMark", size="330x90", origin="5,5", title="Coach-mark bubble: body, picture, text, arrow (frames left, right, up, down)",
    children=[("core", "MovieClip", None), ("layer", "MovieClip", None), ("text", "TextField", None), ("arrow", "MovieClip", 4)],
    frames=[("bubble", f'<g id="core" transform="translate(-5,-5)" data-scale9-grid="8 8 324 84"><rect x="1" y="1" width="338" height="98" rx="8" fill="{PAPER}" stroke="{ACCL}" stroke-width="2"/></g>'
             + holder("layer").replace('<g id="layer">', '<g id="layer" transform="translate(15,15)">')
             + text("text", 15, 30, 300, 60, "Tap here to begin.", 15, PAPERTEXT, bold=True, opacity=0.7)
             + arrow_clip(ACCL).replace('<g id="arrow"', '<g id="arrow" transform="translate(-5,45)"'))])
SYMBOLS[-1].catalogue_size = "340x100"  # the body reaches 5 beyond the text block on every side
for name, glyph in [("Undo", undo()), ("Layers", layers()), ("Selection", marquee()), ("Tools", brush()),
                    ("Transform", transform()), ("GallerySlide", slides())]:
    add(M, "QKCoachMark" + name, clip="qkCoachMark" + name, size="120x80", title=f"Coach-mark picture: {name}",
        frames=[("picture", f'<rect x="0" y="0" width="120" height="80" rx="6" fill="{INK3}"/>' + scaled(glyph, 2, 28, 8))])

# Tutorials.
def step_button(name, x, w, glyph):
    return (f'<g id="{name}" transform="translate({x},0)">'
            f'<g id="normal"><rect x="0" y="0" width="{w}" height="44" fill="#000000" fill-opacity="0"/></g>'
            f'<g id="hilite"><rect x="2" y="2" width="{w - 4}" height="40" rx="4" fill="{INK5}"/></g>'
            f'<g id="icon">{scaled(glyph, 0.75, w / 2 - 12, 10)}</g></g>')


tut_buttons = ('<g id="buttons">' + step_button("previous", 0, 45, f'<path d="M20,6 L10,16 L20,26" {st(TEXT, 3)}/>')
               + step_button("current", 45, 50, info())
               + step_button("next", 95, 45, f'<path d="M12,6 L22,16 L12,26" {st(TEXT, 3)}/>')
               + step_button("closeTutorial", 150, 50, cross(TEXT, 16, 16, 8, 3)) + '</g>')
add(M, "QKTutorialClip", ids=["qkTutorialClip"], clip="qkTutorialClip", size="1024x60", title="Tutorial step bar",
    children=[("buttons", "MovieClip", None), ("progress", "MovieClip", None), ("stepText", "TextField", None),
              ("text", "TextField", None), ("back", "MovieClip", None)]
    + [(f"buttons.{b}.{f}", "MovieClip", None) for b in ("previous", "current", "next", "closeTutorial") for f in ("normal", "hilite", "icon")],
    frames=[("bar", f'<g id="back"><rect x="0" y="0" width="1024" height="60" fill="{INK2}"/></g>'
             f'<g id="progress"><rect x="0" y="56" width="1024" height="4" fill="{ACCL}"/></g>'
             + text("stepText", 10, 38, 140, 30, "Step 1", 24, TEXT, bold=True, opacity=0.9)
             + text("text", 150, 35, 669, 40, "Step text", 14, TEXT, opacity=0.9)
             + tut_buttons.replace('<g id="buttons">', '<g id="buttons" transform="translate(819,6)">'))])
add(M, "QKTutorialTip", ids=["qkTutorialTip"], clip="qkTutorialTip", size="330x130", origin="5,5", title="Tutorial tip bubble: header, body, text, arrow",
    children=[("header", "MovieClip", None), ("header.text", "TextField", None), ("core", "MovieClip", None), ("layer", "MovieClip", None),
              ("text", "TextField", None), ("arrow", "MovieClip", 1)],
    frames=[("tip", f'<g id="core" transform="translate(-5,-5)" data-scale9-grid="8 8 324 124"><rect x="1" y="1" width="338" height="138" rx="8" fill="{PAPER}" stroke="{ACCL}" stroke-width="2"/></g>'
             + f'<g id="header"><rect x="10" y="10" width="310" height="40" rx="5" fill="{ACC}"/>{scaled(bulb(WHITE), 1, 18, 14)}'
             + text("text", 60, 37, 240, 28, "Tip", 20, WHITE, bold=True, opacity=0.7) + '</g>'
             + holder("layer")
             + text("text", 60, 82, 260, 40, "Tip text", 15, PAPERTEXT, bold=True, opacity=0.7)
             + f'<g id="arrow" transform="translate(-5,65)"><path d="M0,0 L12,-9 L12,9 Z" fill="{ACCL}"/></g>')])
SYMBOLS[-1].catalogue_size = "340x140"
add(M, "QKTutorialImage", ids=["qkTutorialImage"], clip="qkTutorialImage", size="220x250", title="Frame of a tutorial picture",
    children=[("text", "TextField", None), ("layer", "MovieClip", None), ("back", "MovieClip", None)],
    frames=[("picture", f'<g id="back" data-scale9-grid="8 8 204 234"><rect x="0" y="0" width="220" height="250" rx="6" fill="{PAPER}"/></g>'
             + holder("layer", 200, 200).replace('<g id="layer">', '<g id="layer" transform="translate(10,10)">')
             + text("text", 15, 232, 200, 22, "Caption", 12, PAPERTEXT, bold=True, opacity=0.7))])
add(M, "QKTutorialBrowserItem", clip="qkTutorialBrowserItem", size="320x90", title="Tutorial browser item",
    children=[("desc", "TextField", None), ("title", "TextField", None), ("layer", "MovieClip", None)],
    frames=[("item", f'<rect x="0" y="0" width="320" height="90" fill="{INK2}"/><rect x="0" y="89" width="320" height="1" fill="{INK0}"/>'
             + f'<g id="layer" transform="translate(10,10)"><rect x="0" y="0" width="70" height="70" rx="3" fill="{INK4}"/>{scaled(book(), 1.5, 11, 11)}</g>'
             + text("desc", 92, 62, 220, 36, "What it shows", 11, TEXT, opacity=0.7)
             + text("title", 92, 32, 220, 22, "Tutorial", 15, TEXT, bold=True))])


def welcome_button(name, label, glyph):
    return (f'<g id="{name}"><rect x="0" y="0" width="400" height="120" rx="10" fill="{INK3}" stroke="{EDGE}"/>'
            + scaled(glyph, 2, 20, 28)
            + text("namefield", 100, 72, 290, 44, label, 36, TEXT, opacity=0.7) + '</g>')


add(M, "QKWelcomeClip", ids=["qkWelcomeClip"], clip="qkWelcomeClip", size="1280x800", title="First-run welcome panel, 1280 x 800",
    children=[("titleback", "MovieClip", None), ("button1", "MovieClip", None), ("button1.namefield", "TextField", None),
              ("button2", "MovieClip", None), ("button2.namefield", "TextField", None), ("back", "MovieClip", None)],
    frames=[("welcome", '<defs><linearGradient id="wbg" x1="0" y1="0" x2="0" y2="1">'
             f'<stop offset="0" stop-color="{INK3}"/><stop offset="1" stop-color="{INK0}"/></linearGradient>'
             f'<radialGradient id="wglow" cx="0.5" cy="0.45" r="0.5"><stop offset="0" stop-color="{ACC}" stop-opacity="0.45"/>'
             f'<stop offset="1" stop-color="{ACC}" stop-opacity="0"/></radialGradient></defs>'
             f'<g id="back"><rect x="0" y="0" width="1280" height="800" fill="url(#wbg)"/><rect x="0" y="0" width="1280" height="800" fill="url(#wglow)"/>'
             + scaled(f'<path d="M16,4 L19,12.5 L28,13 L21,18.5 L23.5,27 L16,22 L8.5,27 L11,18.5 L4,13 L13,12.5 Z" fill="{ACCL}" fill-opacity="0.5"/>', 6, 544, 130)
             + '</g>'
             f'<g id="titleback"><rect x="0" y="0" width="1280" height="90" fill="{INK0}" fill-opacity="0.8"/>'
             f'<text x="640" y="58" text-anchor="middle" {FONT} font-size="34" fill="{TEXT}">Welcome</text></g>'
             + welcome_button("button1", "Begin a Tutorial", book()).replace('<g id="button1">', '<g id="button1" transform="translate(230,500)">')
             + welcome_button("button2", "Begin a Project", page() + plus(ACCL, 16.5, 18, 4)).replace('<g id="button2">', '<g id="button2" transform="translate(650,500)">'))])

# Start-up and busy clips.
add(M, "QKNuvroSplash", clip="qkNuvroSplash", size="1024x768", title="Start-up splash: back, logo at its centre, text",
    children=[("logo", "MovieClip", None), ("text", "TextField", None), ("back", "MovieClip", None)],
    frames=[("splash", f'<g id="back"><rect x="0" y="0" width="1024" height="768" fill="{INK0}"/></g>'
             f'<g id="logo" transform="translate(512,384)"><circle cx="0" cy="0" r="60" fill="{ACC}"/>'
             f'<path d="M-30,25 L-8,-25 L8,10 L16,-5 L30,25 Z" fill="{WHITE}"/><circle cx="18" cy="-22" r="8" fill="{AMBER}"/></g>'
             + text("text", 512, 530, 1024, 30, "Lumora", 18, TEXT, anchor="middle", opacity=0.7))])
# The bar rises into the window from under a cover of the well's own colour: one bar
# height down (hidden) at 0, filling the window when complete.
add(M, "QKLoadingClip", ids=["loadingClip"], clip="loadingClip", size="40x72", title="Busy indicator: a bar rising in a window",
    children=[("progress", "MovieClip", None), ("progress.bar", "MovieClip", None)],
    frames=[("busy", f'<rect x="0.5" y="0.5" width="39" height="71" rx="8" fill="{INK1}" stroke="{EDGE}"/>'
             f'<rect x="3.5" y="3.5" width="33" height="33" rx="3" fill="{INK2}" stroke="{INK6}"/>'
             f'<g id="progress" transform="translate(4,4)"><g id="bar" transform="translate(0,16)"><rect x="0" y="0" width="32" height="32" fill="{ACCL}"/></g>'
             f'<rect x="-0.5" y="33" width="33" height="32" fill="{INK1}"/></g>')])
add(M, "QKProgressViewClip", ids=["progressViewClip"], clip="progressViewClip", size="240x60", title="Progress view: back, state text, bar",
    children=[("progress", "MovieClip", None), ("state", "TextField", None), ("back", "MovieClip", None)],
    frames=[("view", f'<g id="back" data-scale9-grid="6 6 228 48"><rect x="0" y="0" width="240" height="60" rx="6" fill="{INK2}" fill-opacity="0.9"/></g>'
             + text("state", 120, 28, 200, 20, "Loading", 12, TEXT, anchor="middle", bold=True)
             + f'<g id="progress" transform="translate(20,44)"><rect x="0" y="0" width="200" height="4" rx="2" fill="{ACCL}"/></g>')])

# The tutorial pictures: bitmaps whose picture is drawn into the BitmapData at the size asked.
TUTORIALS = {
    "QKTutorialAddPerson": person(ACCL, 20, 16) + plus(WHITE, 8, 8, 3),
    # Soft edges from rings of falling opacity: filters are not for bitmaps drawn at any size.
    "QKTutorialBlur": "".join(f'<circle cx="16" cy="16" r="{r}" fill="{ACCL}" fill-opacity="{o}"/>'
                              for r, o in ((11, 0.15), (10, 0.2), (9, 0.3), (8, 0.45), (6.5, 0.8))),
    "QKTutorialCameraFill": camera(WHITE),
    "QKTutorialChangeColor": f'<rect x="4" y="8" width="12" height="16" fill="{RED}"/><rect x="16" y="8" width="12" height="16" fill="{ACCL}"/>'
                             + f'<path d="M13,16 H19 M17,14 L19,16 L17,18" {st(WHITE, 1.2)}/>',
    "QKTutorialClone": f'<circle cx="11" cy="16" r="5" fill="{AMBER}"/><circle cx="22" cy="16" r="5" fill="{AMBER}" fill-opacity="0.6"/>'
                       + f'<circle cx="22" cy="16" r="6.5" {st(WHITE, 1)} stroke-dasharray="1.5 1.5"/>',
    "QKTutorialDropShadow": f'<rect x="10" y="10" width="14" height="14" fill="#000000" fill-opacity="0.5"/><rect x="7" y="7" width="14" height="14" fill="{ACCL}"/>',
    "QKTutorialFade": f'<defs><linearGradient id="fade" x1="0" x2="1"><stop offset="0" stop-color="{ACCL}"/><stop offset="1" stop-color="{ACCL}" stop-opacity="0"/></linearGradient></defs>'
                      '<rect x="4" y="8" width="24" height="16" fill="url(#fade)"/>',
    "QKTutorialLayer": layers(WHITE),
    "QKTutorialPaintEffects": brush(AMBER) + f'<circle cx="24" cy="24" r="2" fill="{ACCL}"/><circle cx="8" cy="9" r="1.5" fill="{RED}"/>',
    "QKTutorialPainting": f'<path d="M4,24 C9,10 14,26 19,14 S26,10 28,8" {st(RED, 3)}/>' + brush(WHITE),
    "QKTutorialPencilSketch": f'<path d="M6,26 L8,20 L22,6 L26,10 L12,24 Z" {st(WHITE, 1.5)}/><path d="M5,28 C10,25 14,29 20,26" {st(INK6, 1)}/>',
    "QKTutorialSepia": f'<rect x="4" y="6" width="24" height="20" rx="2" fill="#a07850"/><path d="M6,24 L13,15 L18,20 L21,17 L26,24 Z" fill="#f0dcbc"/>',
    "QKTutorialStroke": f'<text x="16" y="23" text-anchor="middle" {FONT} font-size="18" font-weight="bold" fill="{WHITE}" stroke="{ACCL}" stroke-width="1.5">A</text>',
    "QKTutorialTiltShift": f'<rect x="4" y="6" width="24" height="20" fill="{ACCL}" fill-opacity="0.35"/><rect x="4" y="13" width="24" height="6" fill="{ACCL}"/>'
                           + f'<path d="M4,13 H28 M4,19 H28" {st(WHITE, 0.8)} stroke-dasharray="2 1.5"/>',
    "QKTutorialTransform": transform(WHITE) + f'<path d="M12,20 L20,12" {st(ACCL, 1.5)}/>',
}


def tutorial_svg(name, glyph):
    label = name[10:]
    words = "".join((" " + c if c.isupper() and i else c) for i, c in enumerate(label))
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200">\n'
            f'  <title>Tutorial picture: {escape(words)}</title>\n'
            f'  <defs><linearGradient id="tground" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="{INK3}"/><stop offset="1" stop-color="{INK1}"/></linearGradient></defs>\n'
            f'  <g data-label="picture"><rect x="0" y="0" width="200" height="200" fill="url(#tground)"/>'
            f'{scaled(glyph, 4, 36, 20)}'
            f'<text x="100" y="184" text-anchor="middle" {FONT} font-size="15" fill="{TEXT}">{escape(words)}</text></g>\n</svg>\n')


for name in sorted(TUTORIALS):
    add(M, name, bitmap=True, size="200x200", title="Tutorial picture")


# ---- output ------------------------------------------------------------------------------

def svg_of(s):
    w, h = s.size.split("x")
    # A clear box on every frame: the clip's natural size is its box, whatever it draws.
    box = f'<rect x="0" y="0" width="{w}" height="{h}" fill="#000000" fill-opacity="0"/>'
    frames = "\n".join(f'  <g data-label="{label}">{box}{body}</g>' for label, body in s.frames)
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}"{s.root}>\n'
            f'  <title>{escape(s.title)}</title>\n{frames}\n</svg>\n')


def catalogue_of(family):
    out = [f'<?xml version="1.0" encoding="UTF-8"?>',
           f'<!-- Generated by tools/artwork/gallery_media.py: edit the generator, not this file. -->',
           f'<catalogue family="{family}">']
    for s in SYMBOLS:
        if s.family != family or getattr(s, "outside", False):
            continue
        if s.bitmap:
            out.append(f'  <symbol name="{s.name}" kind="bitmap" size="{s.size}"/>')
            continue
        attrs = f'name="{s.name}" kind="clip" clip="{s.clip}" ids="{" ".join(s.ids)}"'
        size = s.catalogue_size if hasattr(s, "catalogue_size") else s.size
        if size:
            attrs += f' size="{size}"'
        attrs += f' origin="{s.origin}" frames="{len(s.frames)}"'
        if not s.children:
            out.append(f'  <symbol {attrs}/>')
            continue
        out.append(f'  <symbol {attrs}>')
        for cname, ctype, cframes in s.children:
            fr = f' frames="{cframes}"' if cframes else ""
            out.append(f'    <child name="{cname}" type="{ctype}"{fr}/>')
        out.append('  </symbol>')
    out.append('</catalogue>')
    return "\n".join(out) + "\n"


def resources_of(family, title):
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           f'<!-- {title}: each image id bound to its artwork symbol class.',
           '     Generated by tools/artwork/gallery_media.py. -->',
           f'<resource id="artwork{family.capitalize()}Resources">']
    for s in SYMBOLS:
        if s.family != family or s.bitmap:
            continue
        qualified = s.name if getattr(s, "outside", False) else f"{PACKAGE}.{s.name}"
        for i in s.ids:
            out.append(f'    <imageResource id="{i}" className="{qualified}"/>')
    out.append('</resource>')
    return "\n".join(out) + "\n"


def rows():
    lines = []
    for family, head in (("gallery", "Gallery, sync and cloud artwork."),
                         ("media", "Media sources, publishing, tutorials, coach marks, welcome, splash and busy clips.")):
        lines.append(f"    // {head}")
        for s in SYMBOLS:
            if s.family != family or getattr(s, "outside", False) or s.bitmap:
                continue
            lines.append(f'    {{"{s.name}", "{s.clip}", {"true" if s.kept else "false"}}},')
    return "\n".join(lines)


def uses():
    lines = []
    for s in SYMBOLS:
        if s.bitmap or not s.children:
            continue
        names = ", ".join(f'"{c[0]}"' for c in s.children)
        lines.append(f'AERIS_ARTWORK_USES("{s.clip}", {names});')
    return "\n".join(lines)


def main():
    if "--rows" in sys.argv:
        print(rows())
        print()
        print(uses())
        return
    for s in SYMBOLS:
        if not s.bitmap:
            with open(os.path.join(ART, s.clip + ".svg"), "w") as f:
                f.write(svg_of(s))
    os.makedirs(os.path.join(ART, "bitmaps"), exist_ok=True)
    for name, glyph in TUTORIALS.items():
        with open(os.path.join(ART, "bitmaps", default_clip("", name.replace("QK", "Qk", 1)) + ".svg"), "w") as f:
            f.write(tutorial_svg(name, glyph))
    os.makedirs(os.path.join(ART, "catalogue"), exist_ok=True)
    for family in ("gallery", "media"):
        with open(os.path.join(ART, "catalogue", family + ".xml"), "w") as f:
            f.write(catalogue_of(family))
    with open(os.path.join(ROOT, "resource", "ui", "artwork-gallery.xml"), "w") as f:
        f.write(resources_of("gallery", "Gallery, sync and cloud artwork"))
    with open(os.path.join(ROOT, "resource", "ui", "artwork-media.xml"), "w") as f:
        f.write(resources_of("media", "Media sources, publishing, tutorials, coach marks and start-up artwork"))
    counts = {f: sum(1 for s in SYMBOLS if s.family == f and not getattr(s, "outside", False)) for f in ("gallery", "media")}
    print(f"gallery {counts['gallery']} symbols, media {counts['media']} symbols")


if __name__ == "__main__":
    main()
