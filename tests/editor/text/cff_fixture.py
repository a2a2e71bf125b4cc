#!/usr/bin/python3
"""Reference readings of CFF data by fontTools, for the CFF library's tests.

  cff_fixture.py tables               standard strings, predefined charsets and encodings
  cff_fixture.py dump FONT.otf        header, names, strings, DICTs, charset, subroutine
                                      counts and every decompiled charstring program
  cff_fixture.py compile              programs (JSON on stdin) compiled to hex
  cff_fixture.py check SUBSET SOURCE  a bare CFF subset loaded and drawn beside its source

Charstring tokens are texts: "n<value * 65536>" for a number, "o<code>" for an operator
(3072 + b for 12 b) and "m<hex>" for mask bytes. Output is JSON on stdout.
"""
import io
import json
import sys

from fontTools import cffLib
from fontTools.encodings.StandardEncoding import StandardEncoding
from fontTools.misc.psCharStrings import T2CharString, t2Operators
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


def check(subset_path, source_path):
    subset = cffLib.CFFFontSet()
    with open(subset_path, "rb") as f:
        subset.decompile(io.BytesIO(f.read()), None)
    name = subset.fontNames[0]
    top = subset[name]
    source_top = TTFont(source_path)["CFF "].cff.topDictIndex[0]
    differing = [g for g in top.charset if outlines(top, g) != outlines(source_top, g)]
    return {"name": name, "glyphs": list(top.charset), "count": len(top.CharStrings),
            "differing": differing, "localSubrs": len(getattr(top.Private, "Subrs", [])),
            "globalSubrs": len(subset.GlobalSubrs)}


def main(args):
    if args[0] == "tables":
        result = tables()
    elif args[0] == "dump":
        result = dump(args[1])
    elif args[0] == "compile":
        result = compile_programs(json.load(sys.stdin))
    elif args[0] == "check":
        result = check(args[1], args[2])
    else:
        raise SystemExit("unknown command " + args[0])
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main(sys.argv[1:])
