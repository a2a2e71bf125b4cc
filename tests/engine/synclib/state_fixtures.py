#!/usr/bin/python3
"""Writes state files for the reader's tests into the folder given as argument.

The layout follows the state-file format independently of the engine's writer: a '^'
node tree or a '<' flat list of bracketed records, gzip-compressed or plain."""
import gzip
import os
import sys


def num(key, value):
    return f"{key}={value}|"


def text(key, value):
    data = value.encode("utf-8")
    return f"{key}:{len(data)}:".encode() + data + b"|"


def version(major=4, minor=1):
    return f"[a=3|b=9|c=0|1={major}|2={minor}|s=0|]".encode()


def gens_array(times):
    inner = "".join(f"[y={t}|]|" for t in times)
    return f"g[a{{={len(times)}|{inner}}}]".encode()


def gens_list(times):
    inner = "".join(f"\n[t[t={t}|]]" for t in times)
    return f"g[l<{inner}>]".encode()


def record(name, size=None, folder=False, attr=0, ctime=None, ttime=None, fs_name="", gens=b"",
           present=None, name_key="N", filetime=None, extra=b""):
    out = b"[" + num("f", 1 if folder else 0).encode() + text(name_key, name)
    if folder:
        out += b"l[h=-1|l=4294967293|]"
    elif size == "deleted":
        out += b"l[h=-1|l=4294967295|]"
    elif size is not None:
        out += f"l[h={size >> 32}|l={size & 0xFFFFFFFF}|]".encode()
    out += num("a", attr).encode()
    if filetime is not None:
        out += f"C[h={filetime >> 32}|l={filetime & 0xFFFFFFFF}|]".encode()
    elif ctime is not None:
        out += f"C[t={ctime}|]".encode()
    if ttime is not None:
        out += f"t[t={ttime}|]".encode()
    out += text("i", fs_name) + gens + extra
    if present is not None:
        out += num("z", present).encode()
    return out + b"]"


def node(rec, children=b""):
    return b"\n" + rec + b"<" + children + b">"


T = 1400000000
FT_ONE_SECOND_AFTER_1970 = 116444736000000000 + 10000000


def tree_body():
    a = node(record("a.txt", 10, ctime=T, ttime=T, gens=gens_array([T]), present=1))
    big = node(record("big.bin", 1 << 32, ctime=T, ttime=T + 10, gens=gens_array([T - 5, T]), present=1))
    sub = node(record("Sub", folder=True, ctime=T, ttime=T, present=1), big)
    gone = node(record("gone.txt", 5, ctime=T, ttime=T, present=0))
    nol = node(record("nol.txt", None, ctime=T, ttime=T))
    ft = node(record("ft.txt", 1, filetime=FT_ONE_SECOND_AFTER_1970, ttime=1))
    lst = node(record("lst.txt", 3, ctime=T, ttime=T, gens=gens_list([100, 0, 300])))
    case = node(record("case.txt", 4, ctime=T, ttime=T, fs_name="CASE.txt"))
    other = node(record("real.txt", 4, ctime=T, ttime=T, fs_name="other.txt"))
    nname = node(record("", 6, ctime=T, ttime=T, extra=text("n", "byn.txt")))
    skip = node(record("skip.txt", 7, ctime=T, ttime=T, extra=b"q[x=1|y:2:ab|]"))
    root = record("", folder=True, ctime=T, ttime=T)
    return node(root, a + sub + gone + nol + ft + lst + case + other + nname + skip)


def flat_body(minor):
    recs = [
        record("/dir/x.txt", 8, ctime=T, ttime=T + 1, gens=gens_array([T])),
        record("/dir", None, folder=True, ctime=T, ttime=T),
        record("/y.txt", 9, ctime=T, ttime=T, present=0),
    ]
    return b"<" + b"".join(b"\r\n" + r for r in recs) + b"\r\n>" + version(4, minor)


def write(folder, name, data, compress=True):
    path = os.path.join(folder, name)
    if compress:
        with gzip.open(path, "wb", compresslevel=5) as f:
            f.write(data)
    else:
        with open(path, "wb") as f:
            f.write(data)


def side_state(path, entries):
    """A side's state file after a sync: entries "path:size:time:gen,gen" (size "d" for a
    folder, "x" for an item deleted before that sync), paths with '/' below the root."""
    kids = {}
    for e in entries:
        rel, size, t, gens = e.split(":")
        parts = rel.split("/")
        kids.setdefault("/".join(parts[:-1]), []).append((parts[-1], rel, size, int(t),
                                                         [int(g) for g in gens.split(",") if g]))

    def level(prefix):
        out = b""
        for name, rel, size, t, gens in kids.get(prefix, []):
            folder = size == "d"
            rec = record(name, None if folder else ("deleted" if size == "x" else int(size)), folder=folder,
                         ctime=t, ttime=t,
                         gens=gens_array(gens) if gens else b"", present=1)
            out += node(rec, level(rel))
        return out

    os.makedirs(os.path.dirname(path), exist_ok=True)
    root = record("", folder=True, ctime=T, ttime=T)
    write(os.path.dirname(path), os.path.basename(path), b"^" + version() + node(root, level("")))


def main():
    if sys.argv[1] == "side":
        side_state(sys.argv[2], sys.argv[3:])
        return
    out = sys.argv[1]
    write(out, "tree.ts", b"^" + version() + tree_body())
    write(out, "tree_plain.ts", b"^" + version() + tree_body(), compress=False)
    write(out, "tree42.ts", b"^" + version(4, 2) + tree_body())
    write(out, "tree5.ts", b"^" + version(5, 0) + tree_body())
    write(out, "flat.ts", flat_body(1))
    write(out, "flat42.ts", flat_body(2), compress=False)
    write(out, "flat5.ts", b"<\r\n" + record("/x", 1, ctime=T, ttime=T) + b"\r\n>" + version(5, 0))
    deep = b""
    for i in range(200):
        deep = node(record(f"d{i}", folder=True, ctime=T, ttime=T), deep)
    write(out, "deep.ts", b"^" + version() + node(record("", folder=True), deep))
    write(out, "badfirst.ts", b"#nothing")
    write(out, "truncated.ts", (b"^" + version() + tree_body())[:-40])


if __name__ == "__main__":
    main()
