#!/usr/bin/python3
"""The application's built-in outline fonts: OpenType CFF fonts wrapped as CMF files.

  cmf_fonts.py build OUTDIR FONT.otf...   OUTDIR/<name>.cmf for each font with its
                                          preview OUTDIR/<name>.cmf-img.png (the font's
                                          name set in itself), OUTDIR/fontlist.xml listing
                                          them with the positions of their tables,
                                          OUTDIR/<svg> (one SVG font made from the first)
                                          and OUTDIR/fonts.xml, the resource file that
                                          declares them all
  cmf_fonts.py wrap FONT.otf OUT.cmf      one CMF file; its font-list element on stdout
  cmf_fonts.py tiny OUT.otf               a small CFF font whose glyphs use local and
                                          global subroutines, hint masks and flex
  cmf_fonts.py svg FONT.otf OUT.svg TEXT  an SVG font of TEXT's characters, with the
                                          pair kerning of the font's first pair table

A CMF file is an 8-byte header ("CWS", version 10, the uncompressed length as 32-bit
little-endian) and the zlib-compressed rest; the OpenType font sits in that rest at a
position the font list gives (otf), with its tables relative to it, all in hexadecimal.
"""
import os
import shutil
import struct
import sys
import tempfile
import zlib
from xml.sax.saxutils import quoteattr

from fontTools import cffLib
from fontTools.fontBuilder import FontBuilder
from fontTools.misc.psCharStrings import T2CharString
from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.ttLib import TTFont

# Bytes before the font inside the body, so that its position is not trivially 8.
PREFIX = b"LMRA\x00\x00\x00\x00"


def index_end(data, pos):
    count = struct.unpack(">H", data[pos:pos + 2])[0]
    if count == 0:
        return pos + 2
    off_size = data[pos + 2]
    offsets = pos + 3
    last = int.from_bytes(data[offsets + count * off_size:offsets + (count + 1) * off_size], "big")
    return offsets + (count + 1) * off_size + last - 1


def cff_positions(font):
    raw = font.getTableData("CFF ")
    cff = font["CFF "].cff
    top = cff.topDictIndex[0]
    pos = raw[2]  # header size
    for _ in range(3):  # Name, Top DICT and String INDEX
        pos = index_end(raw, pos)
    gsubr = pos
    private = top.Private
    priv_size, priv_offset = top.rawDict["Private"]
    subr = priv_offset + private.rawDict["Subrs"] if "Subrs" in private.rawDict else -1
    return len(raw), top.rawDict["CharStrings"], subr, gsubr


def wrap(path, out_path):
    font = TTFont(path)
    with open(path, "rb") as f:
        otf = f.read()
    tables = font.reader.tables
    cff_len, char_str, subr, gsubr = cff_positions(font)
    body = PREFIX + otf
    header = b"CWS" + bytes([10]) + struct.pack("<I", 8 + len(body))
    with open(out_path, "wb") as f:
        f.write(header + zlib.compress(body, 9))
    os2 = font["OS/2"]
    cmap = font["cmap"].getBestCmap() or {}
    codes = sorted(c for c in cmap if c <= 0xFFFF)
    weight = max(1, min(9, round(os2.usWeightClass / 100)))
    width = max(1, min(9, os2.usWidthClass))
    italic = bool(font["head"].macStyle & 2) or font["post"].italicAngle != 0
    name = font["name"]
    family = name.getDebugName(16) or name.getDebugName(1)
    full = name.getDebugName(4)
    cls = os.path.splitext(os.path.basename(out_path))[0]
    attrs = [
        ("fontName", full), ("familyName", family), ("resourceName", os.path.basename(out_path)),
        ("otf", "%x" % (8 + len(PREFIX))), ("cls", cls),
        ("cff", "%x" % tables["CFF "].offset), ("cfflen", "%x" % cff_len), ("charStr", "%x" % char_str),
    ]
    if subr >= 0:
        attrs.append(("subr", "%x" % subr))
    attrs += [
        ("gSubr", "%x" % gsubr), ("hhea", "%x" % tables["hhea"].offset), ("hmtx", "%x" % tables["hmtx"].offset),
        ("cmap", "%x" % tables["cmap"].offset), ("first", "%x" % (codes[0] if codes else 0)),
        ("last", "%x" % (codes[-1] if codes else 0)), ("xh", "%x" % max(0, getattr(os2, "sxHeight", 0) or 0)),
        ("caph", "%x" % max(0, getattr(os2, "sCapHeight", 0) or 0)),
        ("subflgs", "%x" % (weight | width << 4 | (0x100 if italic else 0))),
    ]
    if italic:
        attrs.append(("oblique", "true"))
    return "<font " + " ".join("%s=%s" % (k, quoteattr(str(v))) for k, v in attrs) + "/>"


def kerning(font, glyph_names):
    """Pair adjustments of the first PairPos lookup, for the given glyphs."""
    pairs = {}
    if "GPOS" not in font:
        return pairs
    wanted = set(glyph_names)
    for lookup in font["GPOS"].table.LookupList.Lookup:
        for sub in lookup.SubTable:
            if lookup.LookupType == 9:
                sub = sub.ExtSubTable
            if getattr(sub, "LookupType", lookup.LookupType) != 2:
                continue
            coverage = sub.Coverage.glyphs
            if sub.Format == 1:
                for first, pair_set in zip(coverage, sub.PairSet):
                    for record in pair_set.PairValueRecord:
                        value = getattr(record.Value1, "XAdvance", 0) if record.Value1 else 0
                        if first in wanted and record.SecondGlyph in wanted and value:
                            pairs.setdefault((first, record.SecondGlyph), value)
            elif sub.Format == 2:
                class1 = sub.ClassDef1.classDefs
                class2 = sub.ClassDef2.classDefs
                for first in coverage:
                    if first not in wanted:
                        continue
                    for second in wanted:
                        record = sub.Class1Record[class1.get(first, 0)].Class2Record[class2.get(second, 0)]
                        value = getattr(record.Value1, "XAdvance", 0) if record.Value1 else 0
                        if value:
                            pairs.setdefault((first, second), value)
        if pairs:
            break
    return pairs


def svg_font(path, out_path, text):
    font = TTFont(path)
    glyphs = font.getGlyphSet()
    cmap = font["cmap"].getBestCmap()
    hmtx = font["hmtx"]
    upm = font["head"].unitsPerEm
    family = font["name"].getDebugName(1) + " Outline"

    def outline(name):
        pen = SVGPathPen(glyphs)
        glyphs[name].draw(pen)
        return pen.getCommands()

    chars = sorted(set(text))
    names = [cmap[ord(c)] for c in chars if ord(c) in cmap]
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<font xmlns="http://www.w3.org/2000/svg" id=%s horiz-adv-x="%d">' % (quoteattr(family), hmtx[".notdef"][0]),
             '<font-face font-family=%s units-per-em="%d" ascent="%d" descent="%d" underline-position="%d" '
             'underline-thickness="%d"/>' % (quoteattr(family), upm, font["hhea"].ascent, font["hhea"].descent,
                                             font["post"].underlinePosition, font["post"].underlineThickness),
             '<missing-glyph horiz-adv-x="%d" d=%s/>' % (hmtx[".notdef"][0], quoteattr(outline(".notdef")))]
    for c in chars:
        if ord(c) not in cmap:
            continue
        name = cmap[ord(c)]
        code = "&#%d;" % ord(c) if c in "&<>\"'" or ord(c) > 126 else c
        lines.append('<glyph unicode=%s horiz-adv-x="%d" d=%s/>'
                     % (quoteattr(code).replace("&amp;#", "&#"), hmtx[name][0], quoteattr(outline(name))))
    by_name = {cmap[ord(c)]: ord(c) for c in chars if ord(c) in cmap}
    for (first, second), value in sorted(kerning(font, names).items()):
        lines.append('<kern a="%d" b="%d" k="%d"/>' % (by_name[first], by_name[second], -value))
    lines.append("</font>")
    with open(out_path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def tiny(out_path):
    """Glyphs: .notdef (a box), A (a triangle through a local subroutine), B (a
    global subroutine and a hint mask), C (flex and curves), D (hflex)."""
    fb = FontBuilder(1000, isTTF=False)
    names = [".notdef", "A", "B", "C", "D"]
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({0x41: "A", 0x42: "B", 0x43: "C", 0x44: "D", 0xC4: "A", 0x1F600: "D"})
    local = [T2CharString(program=[400, 0, "rlineto", -200, 700, "rlineto", "return"])]
    global_ = [T2CharString(program=[300, 0, 0, 300, -300, 0, "rlineto", "return"])]
    programs = {
        ".notdef": [500, 50, 0, "rmoveto", 400, 0, 0, 700, -400, 0, "rlineto", "endchar"],
        "A": [600, 100, 0, "rmoveto", 0 - 107, "callsubr", "endchar"],
        "B": [600, 0, 10, 100, 10, "hstemhm", 50, 10, "vstemhm", "hintmask", b"\xe0", 100, 100, "rmoveto",
              0 - 107, "callgsubr", "endchar"],
        "C": [600, 50, 300, "rmoveto", 50, 100, 100, 50, 100, 0, 100, 0, 100, -50, 50, -100, 50, "flex",
              -100, -50, -100, -100, "vhcurveto", -100, -50, -100, -100, 0, 0, "rrcurveto", "endchar"],
        "D": [600, 50, 200, "rmoveto", 100, 50, 100, 0, 100, 50, 100, "hflex", 0, -200, -500, 0, "rlineto",
              "endchar"],
    }
    fb.setupCFF("LumoraTiny", {"FullName": "Lumora Tiny"}, {}, {})
    cff = fb.font["CFF "].cff
    top = cff.topDictIndex[0]
    private = top.Private
    private.Subrs = cffLib.SubrsIndex()
    for cs in local:
        private.Subrs.append(cs)
    for cs in global_:
        cff.GlobalSubrs.append(cs)
    for name in names:
        top.CharStrings[name] = T2CharString(program=programs[name], private=private, globalSubrs=cff.GlobalSubrs)
    fb.setupHorizontalMetrics({".notdef": (500, 50), "A": (600, 100), "B": (620, 100), "C": (640, 50),
                               "D": (660, 50)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Lumora Tiny", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    fb.font["hhea"].numberOfHMetrics = 5
    # A Macintosh subtable: 202 and 219 are the Mac Roman codes of a space and the euro
    # sign; 65 and 67 share a glyph.
    from fontTools.ttLib.tables._c_m_a_p import cmap_format_0
    mac = cmap_format_0(0)
    mac.platformID, mac.platEncID, mac.language = 1, 0, 0
    mac.cmap = {65: "A", 66: "B", 67: "A", 202: "C", 219: "D"}
    fb.font["cmap"].tables.append(mac)
    fb.save(out_path)


def preview(path, out_path, text):
    """The font's name in itself, white on transparent, 380 x 46 (the list inverts it)."""
    from PIL import Image, ImageDraw, ImageFont
    image = Image.new("RGBA", (380, 46), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    size = 34
    font = ImageFont.truetype(path, size)
    while size > 8 and draw.textlength(text, font=font) > 370:
        size -= 2
        font = ImageFont.truetype(path, size)
    draw.text((4, 23), text, font=font, fill=(255, 255, 255, 255), anchor="lm")
    image.save(out_path)


def resource_list(entries, names, svg_name):
    """The application's resource file for the fonts: the font list, each file and preview."""
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             "<!-- Written by tools/fonts/cmf_fonts.py with the fonts beside it. -->",
             '<resource id="outlineFontResources">',
             '    <xmlResource id="fontlist" url="fontlist.xml"/>']
    for name in names:
        lines.append('    <qkbinaryresource id=%s url=%s/>' % (quoteattr(name), quoteattr(name)))
        lines.append('    <imageResource id=%s url=%s/>' % (quoteattr(name + "-img"), quoteattr(name + "-img.png")))
    lines.append('    <xmlResource id=%s url=%s/>' % (quoteattr(svg_name), quoteattr(svg_name)))
    lines.append("</resource>")
    return "\n".join(lines) + "\n"


def build(out, paths):
    """Writes into a fresh folder beside OUTDIR, then moves each file in: builds that share
    OUTDIR never see a half-written file."""
    parent = os.path.dirname(os.path.abspath(out))
    os.makedirs(out, exist_ok=True)
    stage = tempfile.mkdtemp(prefix=".fonts-", dir=parent)
    try:
        entries, names = [], []
        for path in paths:
            name = os.path.splitext(os.path.basename(path))[0] + ".cmf"
            names.append(name)
            entries.append(wrap(path, os.path.join(stage, name)))
            preview(path, os.path.join(stage, name + "-img.png"), TTFont(path)["name"].getDebugName(4))
        svg_name = "OutlineSans.svg"
        svg_font(paths[0], os.path.join(stage, svg_name),
                 "".join(chr(c) for c in range(32, 127)) + "ÄÖÜäöüßéèàç€")
        entries.append('<font fontName="Outline Sans" familyName="Outline Sans" resourceName="%s"/>' % svg_name)
        with open(os.path.join(stage, "fontlist.xml"), "w", encoding="utf-8") as f:
            f.write("<fontlist>\n" + "\n".join(entries) + "\n</fontlist>\n")
        with open(os.path.join(stage, "fonts.xml"), "w", encoding="utf-8") as f:
            f.write(resource_list(entries, names, svg_name))
        # The font list last: the build's mark that the folder is complete.
        for name in sorted(os.listdir(stage), key=lambda n: n == "fontlist.xml"):
            os.replace(os.path.join(stage, name), os.path.join(out, name))
    finally:
        shutil.rmtree(stage, ignore_errors=True)


def main(argv):
    command = argv[1]
    if command == "build":
        build(argv[2], argv[3:])
    elif command == "wrap":
        print(wrap(argv[2], argv[3]))
    elif command == "tiny":
        tiny(argv[2])
    elif command == "svg":
        svg_font(argv[2], argv[3], argv[4])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
