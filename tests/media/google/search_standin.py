#!/usr/bin/python3
"""The image web search on loopback, over HTTPS with the tests' certificates: its JSON
interface (answers of three cursor pages of results) and the picture host its results
name (thumbnails and full pictures as PNG).

  search_standin.py PORT DIR CERT KEY [UNTRUSTED_PORT UNTRUSTED_CERT UNTRUSTED_KEY]

Every request is written to DIR/requests.log as one line "METHOD PATH?QUERY". Words
("q") choose the answer: "empty" no results, "liar" one result claiming 40 x 30 whose
picture is 64 x 48, "odd" results with addresses of other schemes, "broken" a result
whose picture is missing (404) and one whose picture is a local file; any other words three
pages of results, the first with the size cases (4096 x 3072, 4097 x 3072, width 0, no
height, a size as text) and a title with percent escapes. DIR/control.json {"once": MODE}
applies MODE to the next search and is then removed: "500", "429", "401", "nojson", "deep"
(100,000 nested arrays), "big" (a 10 MB reply), "status" (responseStatus 400),
"nulldata" (responseData null).
"""

import json
import os
import ssl
import struct
import sys
import threading
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

port, folder, cert, key = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
lock = threading.Lock()
PAGE = 8
PAGES = 3


def png(width, height, rgb):
    rows = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def log(line):
    with lock, open(os.path.join(folder, "requests.log"), "a") as out:
        out.write(line + "\n")


def take_once():
    path = os.path.join(folder, "control.json")
    with lock:
        try:
            with open(path) as f:
                c = json.load(f)
        except (OSError, ValueError):
            return None
        mode = c.pop("once", None)
        if mode is not None:
            with open(path, "w") as f:
                json.dump(c, f)
        return mode


def result(base, n, width=64, height=48, name=None):
    name = name or "photo%%20%d.png" % n
    return {"width": width, "height": height, "tbUrl": base + "/thumbs/%d.png" % n,
            "unescapedUrl": base + "/photos/" + name, "originalContextUrl": base + "/pages/%d.html" % n,
            "titleNoFormatting": "Result %d" % n}


def results(base, words, start):
    if words == "empty":
        return [], 1
    if words == "liar":
        return [result(base, 1, 40, 30, "liar.png")], 1
    if words == "broken":
        gone, local = result(base, 1, name="gone.png"), result(base, 2)
        gone["unescapedUrl"] = base + "/missing/gone.png"
        local["unescapedUrl"] = "file:///etc/hostname"
        return [gone, local], 1
    if words == "odd":
        r = result(base, 1)
        r["tbUrl"] = "file:///etc/passwd"
        r["originalContextUrl"] = "javascript:alert(1)"
        return [r], 1
    page = [result(base, start + i) for i in range(PAGE)]
    if start == 0:
        page[1] = result(base, 1, 4096, 3072, "big%20one.png")
        page[2] = result(base, 2, 4097, 3072)
        page[3] = result(base, 3, 0, 48)
        del page[4]["height"]
        page[5]["width"], page[5]["height"] = "640", "480"
        page[6]["unescapedUrl"] = base + "/photos/red%20car.jpg?size=l"
    return page, PAGES


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body, kind="application/json"):
        if isinstance(body, (dict, list)):
            body = json.dumps(body)
        if isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        params = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        log("GET " + self.path)
        base = "https://" + self.headers.get("Host", "localhost:%d" % port)
        if url.path.startswith("/thumbs/"):
            return self.send(200, png(16, 12, (40, 120, 200)), "image/png")
        if url.path == "/photos/liar.png":
            return self.send(200, png(64, 48, (200, 40, 40)), "image/png")
        if url.path.startswith("/photos/"):
            return self.send(200, png(64, 48, (40, 160, 60)), "image/png")
        if url.path != "/ajax/services/search/images":
            return self.send(404, {"error": "unknown path"})
        mode = take_once()
        if mode in ("500", "429", "401"):
            return self.send(int(mode), "<html>refused</html>", "text/html")
        if mode == "nojson":
            return self.send(200, "<html>maintenance</html>", "text/html")
        if mode == "deep":
            return self.send(200, "[" * 100000 + "]" * 100000)
        if mode == "big":
            return self.send(200, json.dumps({"responseStatus": 200, "pad": "x" * (10 * 1024 * 1024)}))
        if mode == "status":
            return self.send(200, {"responseStatus": 400, "responseDetails": "bad", "responseData": {}})
        if mode == "nulldata":
            return self.send(200, {"responseStatus": 200, "responseData": None})
        start = int(params.get("start", "0") or 0)
        found, pages = results(base, params.get("q", ""), start)
        cursor = {"pages": [{"start": str(i * PAGE), "label": i + 1} for i in range(pages)],
                  "currentPageIndex": start // PAGE, "estimatedResultCount": str(pages * PAGE)}
        self.send(200, {"responseStatus": 200, "responseDetails": None,
                        "responseData": {"results": found, "cursor": cursor}})


def serve(listen_port, certificate, private_key):
    server = ThreadingHTTPServer(("127.0.0.1", listen_port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, private_key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.serve_forever()


if len(sys.argv) > 7:
    threading.Thread(target=serve, args=(int(sys.argv[5]), sys.argv[6], sys.argv[7]), daemon=True).start()
serve(port, cert, key)
