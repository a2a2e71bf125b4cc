#!/usr/bin/python3
"""A peer-transfer server for the engine's tests, written from the wire tables of the
protocol (operation names, request lines, answer fields, Tic records), serving a folder.

  peer_server.py PORT ROOT STATE [--tls CERT KEY]

STATE is a folder the tests share with the server: requests.log gets one line per request
("op seqno session uri"), control.json is read before each request:
  {"answer519": n}    the next n requests are answered 519 (server reconnecting)
  {"answer521": n}    the next n requests are answered 521
  {"drop": n}         the next n requests lose their connection without an answer
  {"serverId": "x"}   the id sent in "server-id" from now on
  {"afterMove": {"dest": "/a.bin", "path": P}}  once a move to /a.bin is made, the local
                      file P is deleted (with "write": TEXT, written over in place)
Names ending in ".locked" are answered as files another program holds open. A link is
served as the engine's own driver serves one: listed as a link, its bytes its target's.
"""

import hashlib
import os
import shutil
import socket
import ssl
import sys
import threading
import urllib.parse

from test_controls import Controls

PORT = int(sys.argv[1])
ROOT = os.path.realpath(sys.argv[2])
STATE = sys.argv[3]
LOCK = threading.Lock()


CONTROLS = Controls(STATE, LOCK)
take = CONTROLS.take


def tic_str(b):
    return b":" + str(len(b)).encode() + b":" + b + b"|"


def tic_num(n):
    return b"=" + str(n).encode() + b"|"


def attributes(path):
    """As the engine's own driver tells a peer's items: a link is a link (0x400) to a folder
    or to anything else, a dangling one included."""
    kind = 0x10 if os.path.isdir(path) else 0x80
    return kind | 0x400 if os.path.islink(path) else kind


def info_record(name, path):
    st = os.lstat(path)
    attr = attributes(path)
    # A link has no size of its own and keeps its own time, dangling or not.
    size = 0 if attr & 0x400 else 4096 if attr & 0x10 else st.st_size
    mtime = int(st.st_mtime)
    return (b"[n" + tic_str(name.encode()) + b"a" + tic_num(attr) + b"s" + tic_num(size) + b"m" +
            tic_num(mtime) + b"c" + tic_num(mtime) + b"x" + tic_str(b"unknown key") + b"]")


class Session:
    def __init__(self):
        self.root = ROOT
        self.files = {}

    def local(self, uri, base=None):
        """The item the uri names; a link as itself, not its target."""
        path = urllib.parse.unquote(uri, encoding="utf-8", errors="strict")
        joined = os.path.join(base or self.root, path.lstrip("/"))
        head, name = os.path.split(joined.rstrip(os.sep))
        full = os.path.realpath(joined)
        if name not in ("", ".", "..") and os.path.islink(joined):
            full = os.path.join(os.path.realpath(head), name)
        return inside(full)


def inside(full):
    if full != ROOT and not full.startswith(ROOT + os.sep):
        raise PermissionError("outside the served folder")
    return full


def followed(path):
    """What an item's bytes are read from: a link's target, in the served folder."""
    return inside(os.path.realpath(path))


SESSIONS = {}


class Failure(Exception):
    def __init__(self, status, reason, kind=5):
        super().__init__(reason)
        self.status, self.reason, self.kind = status, reason, kind


def after_move(dest):
    """What a writer on the client's machine does as a move to dest is answered."""
    def use(c):
        act = c.get("afterMove")
        if not act or act.get("dest") != dest:
            return None, False
        del c["afterMove"]
        return act, True

    act = CONTROLS.change(use)
    if not act:
        return
    if "write" in act:
        with open(act["path"], "r+b") as f:
            f.write(act["write"].encode("utf-8"))
            f.truncate()
    else:
        os.remove(act["path"])


def handle(op, h, body, session):
    """Returns (headers dict, body bytes)."""
    uri = h.get("uri", "")
    dix = int(h.get("dix", "-1"))
    out = {}
    if op == "Connect":
        if uri:
            session.root = session.local("/" + uri)
        out.update({"g-server": "peer", "g-root-folder": urllib.parse.quote("/" + uri),
                    "g-server-info": urllib.parse.quote("test peer"), "g-home-folder": "/home"})
        return out, b"#26=1\n#40=1\n"
    if op in ("Disconnect", "StopMonitoring", "StartMonitoring"):
        return out, b""
    if op == "SetRootDir":
        # A root is a path in the served folder, not below the last root: the client sends
        # the one the Connect answer named, or an empty one for the top.
        session.root = session.local(uri, ROOT)
        out["g-server-info"] = "test%20peer"
        return out, b""
    if op == "GetChangedItems":
        return out, b"[n" + tic_str(b"/changed.txt") + b"t=1|]"
    if op == "GetFreeDiskSpace":
        du = shutil.disk_usage(ROOT)
        return {"available": str(du.free), "free": str(du.free), "total": str(du.total)}, b""
    if op in ("CloseFile", "GetFilePosn", "SetFilePosn", "SetFileLength", "ReadBufPosn", "ReadBuf", "ReadBufCrc",
              "ReadBufCrcPosn", "WriteBufPosn", "WriteBuf"):
        f = session.files.get(dix)
        if op == "CloseFile":
            if f is not None:
                f.close()
                del session.files[dix]
            return out, b""
        if f is None:
            raise Failure(400, "no file open as %d" % dix)
        if op == "GetFilePosn":
            return {"position": str(f.tell())}, b""
        if "position" in h:
            f.seek(int(h["position"]))
        if op == "SetFilePosn":
            return out, b""
        if op == "SetFileLength":
            f.truncate(int(h["length"]))
            return out, b""
        if op.startswith("Write"):
            f.write(body)
            return out, b""
        data = f.read(int(h["length"]))
        if op.startswith("ReadBufCrc"):
            return {"read": str(len(data)), "crc": hashlib.md5(data).hexdigest()}, b""
        return {"read": str(len(data))}, data
    if op in ("DownloadFileBlock", "UploadFileBlock-CompareCRC"):
        base = session.files[0]
        reply = b""
        for line in body.split(b"\n"):
            parts = line.split()
            if len(parts) != 3:
                continue
            pos, length = int(parts[0], 16), int(parts[1], 16)
            base.seek(pos)
            data = base.read(length)
            if not data:
                break
            crc = hashlib.md5(data).hexdigest().encode()
            same = len(data) == length and crc == parts[2]
            reply += b"%c%X %X %s\n" % (b"=" if same else b"!", pos, len(data), crc)
            if not same and op == "DownloadFileBlock":
                reply += data
        return out, reply
    if op == "UploadFileBlock-SendBlocks":
        base, target = session.files[0], session.files[1]
        i = 0
        while i < len(body):
            end = body.index(b"\n", i)
            kind, rest = body[i:i + 1], body[i + 1:end].split()
            i = end + 1
            pos, length = int(rest[0], 16), int(rest[1], 16)
            if kind == b"!":
                data = body[i:i + length]
                i += length
            else:
                base.seek(pos)
                data = base.read(length)
            target.seek(pos)
            target.write(data)
        return out, b""

    path = session.local(uri) if uri else session.root
    if op in ("ListDir", "DownloadFile", "UploadFile", "GetFileCrc", "OpenFile", "OpenLockedFile", "CopyFileFs",
              "GetFileModTime"):
        path = followed(path)
    if op == "ListDir":
        names = sorted(os.listdir(path))
        return out, b"".join(info_record(n, os.path.join(path, n)) for n in names)
    if op == "GetInfo":
        if not os.path.lexists(path):
            return {"not-found": "1"}, b""
        return out, info_record(os.path.basename(path), path)
    if op == "GetLinkTargetInfo":
        return out, info_record(os.path.basename(path), followed(path))
    if op == "IsFile":
        is_file = os.path.lexists(path) and not attributes(path) & 0x10
        return {"is-file": "True" if is_file else "False"}, b""
    if op == "IsFolder":
        return {"is-folder": "True" if os.path.isdir(path) else "False"}, b""
    if op in ("MoveFile", "MoveFolder"):
        os.rename(path, session.local(h["dest"]))
        after_move(urllib.parse.unquote(h["dest"]))
        return out, b""
    if op == "CopyFileFs":
        shutil.copyfile(path, session.local(h["dest"]))
        return out, b""
    if op in ("DeleteFile", "DeleteLink"):
        os.remove(path)
        return out, b""
    if op == "MakeFolder":
        os.mkdir(path)
        return out, b""
    if op == "DeleteFolder":
        os.rmdir(path)
        return out, b""
    if op == "DownloadFile":
        with open(path, "rb") as f:
            data = f.read()
        if path.endswith(".locked"):
            out["locked-length"] = str(len(data))
            out["locked-modtime"] = str(int(os.stat(path).st_mtime))
        return out, data
    if op == "UploadFile":
        with open(path, "wb") as f:
            f.write(body)
        return out, b""
    if op == "GetFileCrc":
        with open(path, "rb") as f:
            data = f.read()
        return {"read": str(len(data)), "crc": hashlib.md5(data).hexdigest().upper()}, b""
    if op in ("OpenFile", "OpenLockedFile"):
        if dix < 0:
            raise Failure(400, "bad descriptor %d" % dix)
        mode = int(h.get("rw-mode", "0"))
        access, exists = mode & 3, os.path.exists(path)
        if mode & 0x04 and exists:
            raise Failure(400, "file exists")
        if (mode & 0x08 or access == 0) and not exists:
            raise Failure(404, "no such file")
        if not exists or mode & (0x20 | 0x40):
            open(path, "wb").close()
        session.files[dix] = open(path, "rb" if access == 0 else "r+b")
        if op == "OpenLockedFile" and path.endswith(".locked"):
            out["locked-length"] = str(os.path.getsize(path))
            out["locked-modtime"] = str(int(os.stat(path).st_mtime))
        return out, b""
    if op == "GetAttributes":
        return {"attributes": str(attributes(path))}, b""
    if op == "SetAttributes":
        return out, b""
    if op in ("GetFileModTime", "GetFolderModTime"):
        return {"mod-time": str(int(os.stat(path).st_mtime))}, b""
    if op in ("SetFileModTime", "SetFolderModTime"):
        t = int(h["mod-time"])
        os.utime(path, (t, t), follow_symlinks=False)
        return out, b""
    if op == "GetLinkInfo":
        return {"target-path": urllib.parse.quote(os.readlink(path))}, b""
    if op == "CreateLink":
        os.symlink(urllib.parse.unquote(h["target"]), path)
        return out, b""
    raise Failure(400, "unknown operation " + op)


class Reader:
    """A connection's requests, read in blocks: a byte at a time, a request's head cost a
    call of its own per byte."""

    def __init__(self, conn):
        self.conn = conn
        self.buf = bytearray()

    def more(self, n):
        chunk = self.conn.recv(min(max(n, 65536), 1 << 20))
        self.buf += chunk
        return bool(chunk)

    def take(self, n):
        taken = bytes(self.buf[:n])
        del self.buf[:n]
        return taken

    def request(self):
        while b"\r\n\r\n" not in self.buf:
            if not self.more(1):
                return None
        lines = self.take(self.buf.index(b"\r\n\r\n") + 4).decode("latin-1").split("\r\n")
        method, target, _ = lines[0].split(" ", 2)
        h = {}
        for line in lines[1:]:
            if ":" in line:
                k, v = line.split(":", 1)
                h[k.strip().lower()] = v.strip()
        n = int(h.get("content-length", "0"))
        while len(self.buf) < n:
            if not self.more(n - len(self.buf)):
                return None
        return method, target, h, self.take(n)


def serve(conn):
    reader = Reader(conn)
    try:
        while True:
            req = reader.request()
            if req is None:
                return
            method, target, h, body = req
            op = target.lstrip("/")
            if op == "SendReq":  # relayed through a forwarder: the operation travels in "verb"
                op = h.get("verb", "")
            with LOCK:
                with open(os.path.join(STATE, "requests.log"), "a") as log:
                    log.write("%s %s %s %s %s\n" % (op, h.get("x-vel-seqno", "-"), h.get("x-vel-session", "-"),
                                                    h.get("caller", "-"), h.get("uri", "")))
            # One read of the controls a request: an entry absent from it needs no use.
            held = CONTROLS.all()
            if "drop" in held and take("drop"):
                return
            session = SESSIONS.setdefault(h.get("x-vel-session", ""), Session())
            extra = {"server-id": held.get("serverId", "peer-1")}
            if "answer519" in held and take("answer519"):
                status, reason, out, data = 519, "reconnecting", {"progress": "half way"}, b""
            elif "answer521" in held and take("answer521"):
                status, reason, out, data = 521, "no connectivity", {}, b""
            else:
                try:
                    out, data = handle(op, h, body, session)
                    status, reason = 200, "OK"
                except Failure as f:
                    status, reason, out, data = f.status, f.reason, {"reason": f.reason,
                                                                     "x-vel-err": str(f.kind)}, b""
                except (OSError, KeyError, ValueError) as e:
                    status, reason, out, data = 400, "failed", {"reason": str(e), "x-vel-err": "5"}, b""
            out.update(extra)
            head = "HTTP/1.1 %d %s\r\nContent-Length: %d\r\nServer: TestPeer\r\n" % (status, reason, len(data))
            head += "".join("%s: %s\r\n" % kv for kv in out.items()) + "\r\n"
            conn.sendall(head.encode("utf-8") + data)
    except (OSError, ssl.SSLError):
        return
    finally:
        conn.close()


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", PORT))
    listener.listen(16)
    context = None
    if len(sys.argv) > 4 and sys.argv[4] == "--tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[5], sys.argv[6])
    while True:
        conn, _ = listener.accept()
        if context:
            try:
                conn = context.wrap_socket(conn, server_side=True)
            except (OSError, ssl.SSLError):
                conn.close()
                continue
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


main()
