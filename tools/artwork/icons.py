#!/usr/bin/env python3
"""Draws the application's cursors, decorations and icons as artwork clips.

Every symbol is described once below (family, name, clip id, image ids, kind, faces and a
drawing); this script writes resource/artwork/<clip>.svg for each, the family's catalogue
(resource/artwork/catalogue/<family>.xml), its image resources (resource/ui/artwork-<family>.xml)
and prints the symbol-table rows. Run it from anywhere; it rewrites what it owns.

Drawings are made on a 24-unit design grid (strokes 1.5 units) and scaled into the
symbol's box, so every icon keeps the same line weight and margins. Cursors and handles
are drawn around their hot spot at (0, 0); icons from their top left, with a clear box
the size of their grid so drivers centre them by their size.
"""

import math
import os
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
ART = os.path.join(ROOT, "resource", "artwork")
PACKAGE = "com.orvane.lumora.cmf"

# The palette of resource/artwork/README.md.
INK = "#ececec"        # strokes on chrome
WHITE = "#ffffff"
ACCENT = "#2f6fb8"
ACCENT_LINE = "#5b9be0"
DIM = "#6e6e6e"        # marks of disabled or off states
DARK = "#191919"       # strokes of the dark variants (for light surfaces)
INK3 = "#3d3d3d"
INK4 = "#4b4b4b"
INK6 = "#7a7a7a"
BLACK = "#0d0d0d"
RED = "#d04848"

# ---- drawing primitives (design grid units) ----


def line(d, c=INK, w=1.5, fill="none", extra=""):
    return (f'<path d="{d}" fill="{fill}" stroke="{c}" stroke-width="{w}" stroke-linecap="round" '
            f'stroke-linejoin="round"{extra}/>')


def shape(d, fill=INK, extra=""):
    return f'<path d="{d}" fill="{fill}"{extra}/>'


def circle(cx, cy, r, c=INK, w=1.5, fill="none"):
    return f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{fill}" stroke="{c}" stroke-width="{w}"/>'


def dot(cx, cy, r, fill=INK):
    return f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{fill}"/>'


def rect(x, y, w, h, c=INK, sw=1.5, fill="none", rx=0, extra=""):
    return (f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{rx}" fill="{fill}" stroke="{c}" '
            f'stroke-width="{sw}"{extra}/>')


def box(x, y, w, h, fill, rx=0, opacity=None):
    o = f' fill-opacity="{opacity}"' if opacity is not None else ""
    return f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{rx}" fill="{fill}"{o}/>'


def arrow_head(x, y, angle, size=3.0):
    """Two strokes of an open arrow head with its tip at (x, y), pointing along angle (degrees)."""
    a = math.radians(angle)
    p = []
    for turn in (150, -150):
        b = a + math.radians(turn)
        p.append((x + size * math.cos(b), y + size * math.sin(b)))
    return f"M{p[0][0]:.2f} {p[0][1]:.2f} L{x} {y} L{p[1][0]:.2f} {p[1][1]:.2f}"


def arc(cx, cy, r, a0, a1):
    """An arc path from angle a0 to a1 (degrees, clockwise on screen)."""
    x0, y0 = cx + r * math.cos(math.radians(a0)), cy + r * math.sin(math.radians(a0))
    x1, y1 = cx + r * math.cos(math.radians(a1)), cy + r * math.sin(math.radians(a1))
    large = 1 if (a1 - a0) % 360 > 180 else 0
    return f"M{x0:.2f} {y0:.2f} A{r} {r} 0 {large} 1 {x1:.2f} {y1:.2f}"


def point_on(cx, cy, r, a):
    return cx + r * math.cos(math.radians(a)), cy + r * math.sin(math.radians(a))



# ---- symbols ----

SYMBOLS = []


class Symbol:
    def __init__(self, family, name, clip, ids, box, origin, body, faces=None, kept=True, children=None,
                 frames=None, note="", existing=False, scale9=None, size_in_catalogue=True):
        self.family, self.name, self.clip, self.ids = family, name, clip, ids
        self.box, self.origin = box, origin          # (w, h) and where (0, 0) lies in it
        self.body, self.faces, self.kept = body, faces, kept
        self.children = children or []                # extra catalogue children: (path, type, frames)
        self.frames = frames
        self.note, self.existing, self.scale9 = note, existing, scale9
        self.size_in_catalogue = size_in_catalogue


def add(*args, **kwargs):
    SYMBOLS.append(Symbol(*args, **kwargs))


def lower_first(name):
    return name[0].lower() + name[1:]


def grid(design, size, pad):
    """Places a 24-unit design into a box of `size` with `pad` clear on every side."""
    k = (size - 2 * pad) / 24.0
    return f'<g transform="translate({pad} {pad}) scale({k:g})">{design}</g>'


# ---- writing ----


def svg_of(symbol):
    w, h = symbol.box
    ox, oy = symbol.origin
    # The clear box gives the symbol its size and origin: drivers lay icons out by them.
    clear = f'<rect x="{-ox}" y="{-oy}" width="{w}" height="{h}" fill="#000000" fill-opacity="0"/>'
    title = f"<title>{symbol.note or symbol.name}</title>\n" if symbol.note else ""
    grid9 = f' data-scale9-grid="{symbol.scale9}"' if symbol.scale9 else ""
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}"{grid9}>\n', title]
    parts.append('  <g data-label="normal">\n')
    parts.append(f"    {clear}\n")
    if symbol.body:
        parts.append(f"    <g>{symbol.body}</g>\n")
    for face_name, face_body in symbol.faces or []:
        parts.append(f'    <g id="{face_name}">{face_body}</g>\n')
    parts.append("  </g>\n</svg>\n")
    return "".join(parts)


def write_family(family, title):
    members = [s for s in SYMBOLS if s.family == family]
    cat = ['<?xml version="1.0" encoding="UTF-8"?>', f"<!-- {title}. Drawn by tools/artwork/icons.py. -->",
           f'<catalogue family="{family}">']
    res = ['<?xml version="1.0" encoding="UTF-8"?>', f"<!-- {title}: each image id bound to its symbol class. -->",
           f'<resource id="artwork{family.capitalize()}Resources">']
    for s in members:
        if not s.existing:
            with open(os.path.join(ART, s.clip + ".svg"), "w") as out:
                out.write(svg_of(s))
        attrs = f'name="{s.name}" kind="clip" clip="{s.clip}" ids="{" ".join(s.ids)}"'
        if s.size_in_catalogue:
            attrs += f' size="{s.box[0]}x{s.box[1]}" origin="{s.origin[0]},{s.origin[1]}"'
        attrs += f' frames="{s.frames or 1}"'
        kids = [(f, "MovieClip", None) for f, _ in (s.faces or [])] + s.children
        if kids:
            cat.append(f"    <symbol {attrs}>")
            for path, kind, frames in kids:
                fr = f' frames="{frames}"' if frames else ""
                cat.append(f'        <child name="{path}" type="{kind}"{fr}/>')
            cat.append("    </symbol>")
        else:
            cat.append(f"    <symbol {attrs}/>")
        for i in s.ids:
            res.append(f'    <imageResource id="{i}" className="{PACKAGE}.{s.name}"/>')
    cat.append("</catalogue>")
    res.append("</resource>")
    with open(os.path.join(ART, "catalogue", family + ".xml"), "w") as out:
        out.write("\n".join(cat) + "\n")
    with open(os.path.join(ROOT, "resource", "ui", f"artwork-{family}.xml"), "w") as out:
        out.write("\n".join(res) + "\n")
    return members


def rows(members):
    out = []
    for s in members:
        out.append(f'    {{"{s.name}", "{s.clip}", {"true" if s.kept else "false"}}},')
    return "\n".join(out)


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    sys.modules["icons"] = sys.modules["__main__"]  # the family modules share this one's table
    import icons_cursors  # noqa: E402
    import icons_tools  # noqa: E402
    import icons_commands  # noqa: E402

    for module, family, title in ((icons_cursors, "cursors", "Cursors, decorations and framework icons"),
                                  (icons_tools, "tools", "Tool, camera and transform icons"),
                                  (icons_commands, "commands", "Panel command and selection-settings icons")):
        module.define()
        members = write_family(family, title)
        if "--rows" in sys.argv:
            print(f"    // {title}.")
            print(rows(members))
