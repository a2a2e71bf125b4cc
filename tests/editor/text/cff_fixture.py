#!/usr/bin/python3
"""Reference readings of CFF data by fontTools, for the CFF library's tests.

  cff_fixture.py tables               standard strings, predefined charsets and encodings
  cff_fixture.py dump FONT.otf        header, names, strings, DICTs, charset, subroutine
                                      counts and every decompiled charstring program
  cff_fixture.py compile              programs (JSON on stdin) compiled to hex
  cff_fixture.py check SUBSET SOURCE  a bare CFF subset loaded and drawn beside its source
                                      (an OpenType font or a bare CFF table)
  cff_fixture.py widths FONT NAME...  the advance widths the named glyphs' charstrings give
  cff_fixture.py subrfonts DIR N...   bare CFF tables DIR/subrs-N.cff with N local and N
                                      global subroutines; glyph "first" calls subroutine 0
                                      of each kind, glyph "last" subroutine N - 1

Charstring tokens are texts: "n<value * 65536>" for a number, "o<code>" for an operator
(3072 + b for 12 b) and "m<hex>" for mask bytes. Output is JSON on stdout.
"""
import io
import json
import sys

from fontTools import cffLib
from fontTools.encodings.StandardEncoding import StandardEncoding
from fontTools.fontBuilder import FontBuilder
from fontTools.misc.psCharStrings import T2CharString, calcSubrBias, t2Operators
from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont

OPCODES = {}
for code, name in t2Operators:
    OPCODES[name] = code if isinstance(code, int) else 3072 + code[1]
SID = {name: i for i, name in enumerate(cffLib.cffStandardStrings)}
SKIPPED_KEYS = {"charset", "CharStrings", "Encoding", "Private", "Subrs"}


def token_texts(program):
    out = []
    for item in program:
        if isinstance(item, bytes):
            out.append("m" + item.hex())
        elif isinstance(item, str):
            out.append("o%d" % OPCODES[item])
        else:
            out.append("n%d" % round(item * 65536))
    return out


def dict_values(raw):
    return {k[0].lower() + k[1:]: v for k, v in raw.items() if k not in SKIPPED_KEYS}


def tables():
    names = lambda seq: [SID[n] for n in seq]
    return {
        "stdStrings": list(cffLib.cffStandardStrings),
        "charsetISO": names(cffLib.cffISOAdobeStrings),
        "charsetExpert": names(cffLib.cffIExpertStrings),
        "charsetExpertSubset": names(cffLib.cffExpertSubsetStrings),
        "encodingStd": [0 if n == ".notdef" else SID[n] for n in StandardEncoding],
    }


def dump(path):
    font = TTFont(path)
    cff = font["CFF "].cff
    top = cff.topDictIndex[0]
    private = top.Private
    custom = list(cff.strings.strings)
    sid_of = lambda n: SID[n] if n in SID else 391 + custom.index(n)
    charstrings = top.CharStrings
    glyphs = {}
    for gid, name in enumerate(top.charset):
        cs = charstrings[name]
        cs.decompile()
        glyphs[str(gid)] = token_texts(cs.program)
    subrs = getattr(private, "Subrs", [])

    def programs(index):
        return {str(i): token_texts(cs.program) for i, cs in enumerate(index) if cs.program is not None}

    return {
        "header": [cff.major, cff.minor],
        "names": cff.fontNames,
        "strings": custom,
        "top": dict_values(top.rawDict),
        "private": dict_values(private.rawDict),
        "charset": [sid_of(n) for n in top.charset],
        "glyphCount": len(top.charset),
        "globalSubrs": len(cff.GlobalSubrs),
        "localSubrs": len(subrs),
        "glyphs": glyphs,
        "localPrograms": programs(subrs),
        "globalPrograms": programs(cff.GlobalSubrs),
    }


def compile_programs(programs):
    out = []
    for program in programs:
        items = [bytes.fromhex(p[1:]) if isinstance(p, str) and p.startswith("m") else p for p in program]
        cs = T2CharString(program=items)
        cs.compile()
        out.append(cs.bytecode.hex())
    return out


def outlines(top, name):
    pen = RecordingPen()
    top.CharStrings[name].draw(pen)
    return pen.value


def width(top, name):
    # drawing a charstring decodes its width
    charstring = top.CharStrings[name]
    charstring.draw(RecordingPen())
    return charstring.width


def bare_cff(path):
    font_set = cffLib.CFFFontSet()
    with open(path, "rb") as f:
        font_set.decompile(io.BytesIO(f.read()), None)
    return font_set


def check(subset_path, source_path):
    subset = bare_cff(subset_path)
    name = subset.fontNames[0]
    top = subset[name]
    with open(source_path, "rb") as f:
        opentype = f.read(4) == b"OTTO"
    source_cff = TTFont(source_path)["CFF "].cff if opentype else bare_cff(source_path)
    source_top = source_cff.topDictIndex[0]
    differing = [g for g in top.charset if outlines(top, g) != outlines(source_top, g)]
    widths_differing = [g for g in top.charset if width(top, g) != width(source_top, g)]
    return {"name": name, "glyphs": list(top.charset), "count": len(top.CharStrings),
            "differing": differing, "widthsDiffering": widths_differing,
            "localSubrs": len(getattr(top.Private, "Subrs", [])),
            "globalSubrs": len(subset.GlobalSubrs)}


def widths(path, names):
    top = TTFont(path)["CFF "].cff.topDictIndex[0]
    return {name: width(top, name) for name in names}


def subr_value(i):
    # a one-byte operand: the subroutines of one kind differ from their neighbours
    return i % 200 - 100


def subr_font(count):
    # Subroutine bytes are laid down directly (operand, return): tens of thousands of
    # them compile in no time. The glyphs' calls are compiled by fontTools.
    local = [T2CharString(bytecode=bytes([subr_value(i) + 139, 11])) for i in range(count)]
    global_ = [T2CharString(bytecode=bytes([-subr_value(i) + 139, 11])) for i in range(count)]
    bias = calcSubrBias(local)
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder([".notdef", "first", "last"])
    programs = {
        ".notdef": ["endchar"],
        "first": [0 - bias, "callsubr", 0 - bias, "callgsubr", "rmoveto", "endchar"],
        "last": [count - 1 - bias, "callsubr", count - 1 - bias, "callgsubr", "rmoveto", "endchar"],
    }
    fb.setupCFF("Subrs%d" % count, {}, {}, {})
    cff = fb.font["CFF "].cff
    top = cff.topDictIndex[0]
    private = top.Private
    subrs = cffLib.SubrsIndex()
    for cs in local:
        subrs.append(cs)
    private.Subrs = subrs
    for cs in global_:
        cff.GlobalSubrs.append(cs)
    for name, program in programs.items():
        cs = T2CharString(program=program, private=private, globalSubrs=cff.GlobalSubrs)
        top.CharStrings[name] = cs
    out = io.BytesIO()
    cff.compile(out, fb.font)
    return out.getvalue()


def subr_fonts(folder, counts):
    written = {}
    for count in counts:
        path = "%s/subrs-%s.cff" % (folder, count)
        with open(path, "wb") as f:
            f.write(subr_font(int(count)))
        written[count] = path
    return written


def main(args):
    if args[0] == "tables":
        result = tables()
    elif args[0] == "dump":
        result = dump(args[1])
    elif args[0] == "compile":
        result = compile_programs(json.load(sys.stdin))
    elif args[0] == "check":
        result = check(args[1], args[2])
    elif args[0] == "widths":
        result = widths(args[1], args[2:])
    elif args[0] == "subrfonts":
        result = subr_fonts(args[1], args[2:])
    else:
        raise SystemExit("unknown command " + args[0])
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main(sys.argv[1:])
