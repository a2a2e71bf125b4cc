#!/usr/bin/env python3
"""Reads files of back-to-back values of the runtime's binary object format (version 3),
each value with reference tables of its own, and prints one JSON line per value. Integers
stay ints (an integer marker), doubles floats, dates {"$date": ms}."""
import json
import struct
import sys


class Reader:
    def __init__(self, data, pos):
        self.data, self.pos = data, pos
        self.strings, self.objects, self.traits = [], [], []

    def byte(self):
        b = self.data[self.pos]
        self.pos += 1
        return b

    def u29(self):
        value = 0
        for i in range(4):
            b = self.byte()
            if i == 3:
                return (value << 8) | b
            value = (value << 7) | (b & 0x7F)
            if not b & 0x80:
                return value
        return value

    def string(self):
        ref = self.u29()
        if not ref & 1:
            return self.strings[ref >> 1]
        text = self.data[self.pos:self.pos + (ref >> 1)].decode("utf-8")
        self.pos += ref >> 1
        if text:
            self.strings.append(text)
        return text

    def value(self):
        marker = self.byte()
        if marker == 0x00 or marker == 0x01:
            return None
        if marker in (0x02, 0x03):
            return marker == 0x03
        if marker == 0x04:
            v = self.u29()
            return v - (1 << 29) if v & (1 << 28) else v
        if marker == 0x05:
            v = struct.unpack(">d", self.data[self.pos:self.pos + 8])[0]
            self.pos += 8
            return v
        if marker == 0x06:
            return self.string()
        if marker == 0x08:
            ref = self.u29()
            if not ref & 1:
                return self.objects[ref >> 1]
            v = {"$date": struct.unpack(">d", self.data[self.pos:self.pos + 8])[0]}
            self.pos += 8
            self.objects.append(v)
            return v
        if marker == 0x09:
            ref = self.u29()
            if not ref & 1:
                return self.objects[ref >> 1]
            out = []
            self.objects.append(out)
            while self.string():
                raise ValueError("named array members")
            for _ in range(ref >> 1):
                out.append(self.value())
            return out
        if marker == 0x0A:
            ref = self.u29()
            if not ref & 1:
                return self.objects[ref >> 1]
            if not ref & 2:
                traits = self.traits[ref >> 2]
            else:
                traits = {"name": self.string(), "dynamic": bool(ref & 8),
                          "sealed": []}
                if ref & 4:
                    raise ValueError("externalizable")
                traits["sealed"] = [self.string() for _ in range(ref >> 4)]
                self.traits.append(traits)
            if traits["name"]:
                raise ValueError("typed object " + traits["name"])
            out = {}
            self.objects.append(out)
            for name in traits["sealed"]:
                out[name] = self.value()
            if traits["dynamic"]:
                while True:
                    name = self.string()
                    if not name:
                        break
                    out[name] = self.value()
            return out
        raise ValueError("marker %d" % marker)


for path in sys.argv[1:]:
    data = open(path, "rb").read()
    pos = 0
    while pos < len(data):
        r = Reader(data, pos)
        print(json.dumps(r.value()))
        pos = r.pos
