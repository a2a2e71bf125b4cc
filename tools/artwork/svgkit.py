"""Small helpers shared by the artwork generators: the palette of resource/artwork/README.md,
SVG snippets, text turned into outlines, and the catalogue and resource files."""

import os
from xml.sax.saxutils import escape, quoteattr

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
ART = os.path.join(ROOT, "resource", "artwork")
PACKAGE = "com.orvane.lumora.cmf"

# The palette (resource/artwork/README.md, "Visual language").
INK0, INK1, INK2, INK3 = "#191919", "#232323", "#323232", "#3d3d3d"
INK4, INK5, INK6, EDGE = "#4b4b4b", "#5a5a5a", "#7a7a7a", "#575757"
DFACE, DEDGE = "#2b2b2b", "#3a3a3a"
TEXT, WHITE, TEXTD = "#ececec", "#ffffff", "#9a9a9a"
ACC, ACCP, ACCL = "#2f6fb8", "#1d5591", "#5b9be0"
PAPER, PAPERO, PAPERT = "#f2f2f2", "#b4b4b4", "#1e1e1e"
BLACK = "#0d0d0d"
FONT = "DejaVu Sans"


def f(v):
    """A number as SVG writes it: no trailing zeros."""
    s = f"{v:.2f}".rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def g(name, body, at=None, frames=False, scale9=None, clip=None, extra=""):
    """A named group (a child clip); `at` is its placement (x, y)."""
    attrs = f' id="{name}"' if name else ""
    if at and (at[0] or at[1]):
        attrs += f' transform="translate({f(at[0])} {f(at[1])})"'
    if frames:
        attrs += ' data-frames=""'
    if scale9:
        attrs += ' data-scale9-grid="%s"' % " ".join(f(v) for v in scale9)
    if clip:
        attrs += f' data-clip="{clip}"'
    attrs += extra
    if clip or not body:
        return f"<g{attrs}/>"
    return f"<g{attrs}>{body}</g>"


def text(name, x, y, size, sample, width=None, height=None, bold=False, anchor="start", fill=TEXT, extra=""):
    attrs = f'id="{name}" x="{f(x)}" y="{f(y)}"'
    if anchor != "start":
        attrs += f' text-anchor="{anchor}"'
    if width is not None:
        attrs += f' data-width="{f(width)}"'
    if height is not None:
        attrs += f' data-height="{f(height)}"'
    attrs += f' font-family="{FONT}" font-size="{f(size)}"'
    if bold:
        attrs += ' font-weight="bold"'
    return f'<text {attrs} fill="{fill}"{extra}>{escape(sample)}</text>'


def rect(x, y, w, h, fill="none", rx=0, stroke=None, sw=1, extra=""):
    s = f'<rect x="{f(x)}" y="{f(y)}" width="{f(w)}" height="{f(h)}"'
    if rx:
        s += f' rx="{f(rx)}"'
    s += f' fill="{fill}"'
    if stroke:
        s += f' stroke="{stroke}"'
        if sw != 1:
            s += f' stroke-width="{f(sw)}"'
    return s + extra + "/>"


def circle(cx, cy, r, fill="none", stroke=None, sw=1, extra=""):
    s = f'<circle cx="{f(cx)}" cy="{f(cy)}" r="{f(r)}" fill="{fill}"'
    if stroke:
        s += f' stroke="{stroke}"'
        if sw != 1:
            s += f' stroke-width="{f(sw)}"'
    return s + extra + "/>"


def path(d, fill="none", stroke=None, sw=1, extra=""):
    s = f'<path d="{d}" fill="{fill}"'
    if stroke:
        s += f' stroke="{stroke}" stroke-width="{f(sw)}" stroke-linecap="round" stroke-linejoin="round"'
    return s + extra + "/>"


def hit(w, h, x=0, y=0):
    """A clear box that gives a group its size."""
    return rect(x, y, w, h, "#000000", extra=' fill-opacity="0"')


def document(w, h, title, frames, defs="", scale9=None, labels=None):
    """An artwork file: one top-level group per frame."""
    attrs = f'xmlns="http://www.w3.org/2000/svg" width="{f(w)}" height="{f(h)}"'
    if scale9:
        attrs += ' data-scale9-grid="%s"' % " ".join(f(v) for v in scale9)
    out = [f"<svg {attrs}>", f"  <title>{escape(title)}</title>"]
    if defs:
        out.append(f"  <defs>{defs}</defs>")
    for i, body in enumerate(frames):
        label = f' data-label="{labels[i]}"' if labels else ""
        out.append(f"  <g{label}>{body}</g>")
    out.append("</svg>")
    return "\n".join(out) + "\n"


def write(clip, svg):
    with open(os.path.join(ART, clip + ".svg"), "w") as out:
        out.write(svg)


_fonts = {}


def outline(font_file, sample, size, x=0, y=0):
    """`sample` set in the face of `font_file` as one path (no kerning); its advance."""
    from fontTools.pens.svgPathPen import SVGPathPen
    from fontTools.pens.transformPen import TransformPen
    from fontTools.ttLib import TTFont

    if font_file not in _fonts:
        _fonts[font_file] = TTFont(font_file)
    font = _fonts[font_file]
    glyphs = font.getGlyphSet()
    cmap = font.getBestCmap()
    scale = size / font["head"].unitsPerEm
    pen = SVGPathPen(glyphs, ntos=lambda v: f(v))
    advance = 0
    for ch in sample:
        name = cmap.get(ord(ch), ".notdef")
        glyphs[name].draw(TransformPen(pen, (scale, 0, 0, -scale, x + advance * scale, y)))
        advance += font["hmtx"][name][0]
    return pen.getCommands(), advance * scale


class Symbol:
    """One row of a family: the symbol, its clip, the ids bound to it, and what the
    catalogue says of it."""

    def __init__(self, name, clip, ids, size, children=(), origin=(0, 0), kept=True, frames=1, svg=None, note=""):
        self.name, self.clip, self.ids, self.size = name, clip, list(ids), size
        self.children, self.origin, self.kept, self.frames = list(children), origin, kept, frames
        self.svg, self.note = svg, note


def child(name, kind="MovieClip", frames=None):
    return (name, kind, frames)


def write_catalogue(family, symbols, path):
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           f"<!-- Generated by tools/artwork/{family}.py: the {family} symbols, their children, frames, ids, sizes"
           " and origins. -->",
           f'<catalogue family="{family}">']
    for s in symbols:
        attrs = (f'name="{s.name}" kind="clip" clip="{s.clip}" ids="{" ".join(s.ids)}"'
                 f' size="{s.size[0]}x{s.size[1]}" origin="{s.origin[0]},{s.origin[1]}" frames="{s.frames}"')
        if not s.children:
            out.append(f"  <symbol {attrs}/>")
            continue
        out.append(f"  <symbol {attrs}>")
        for name, kind, frames in s.children:
            fr = f' frames="{frames}"' if frames else ""
            out.append(f'    <child name="{name}" type="{kind}"{fr}/>')
        out.append("  </symbol>")
    out.append("</catalogue>")
    with open(path, "w") as o:
        o.write("\n".join(out) + "\n")


def write_resources(resource_id, comment, symbols, path, extra=()):
    out = ['<?xml version="1.0" encoding="UTF-8"?>', f"<!-- {comment} -->", f'<resource id="{resource_id}">']
    for s in symbols:
        for i in s.ids:
            out.append(f'    <imageResource id={quoteattr(i)} className="{PACKAGE}.{s.name}"/>')
    for i, name in extra:
        out.append(f'    <imageResource id={quoteattr(i)} className="{PACKAGE}.{name}"/>')
    out.append("</resource>")
    with open(path, "w") as o:
        o.write("\n".join(out) + "\n")


def cpp_rows(title, symbols):
    lines = [f"    // {title}"]
    for s in symbols:
        lines.append(f'    {{"{s.name}", "{s.clip}", {"true" if s.kept else "false"}}},')
    return "\n".join(lines)
