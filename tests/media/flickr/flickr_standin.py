#!/usr/bin/python3
"""The photo-sharing service on loopback, over HTTPS with the tests' certificates: its
authorisation page (which sends the browser to the application's callback with a frob in
the query), the REST interface answering XML, and the photo host.

  flickr_standin.py PORT DIR CERT KEY [UNTRUSTED_PORT UNTRUSTED_CERT UNTRUSTED_KEY]

DIR/config.json: {"api_key", "secret", "token", "frob", "callback"}. Every request is
written to DIR/requests.log as "GET PATH?QUERY sig=ok" (or sig=bad): the signature is
checked by this file's own reading of the signing rule. A request whose key or signature
is wrong is answered as the service does (stat="fail", codes 100 and 96); a call with a
token other than the issued one gets code 98.

DIR/control.json, read at each request: {"once": MODE} applies MODE to the next REST
call and is then removed: "500", "429", "401", "notxml", "deep" (100,000 nested
elements), "big" (a 10 MB reply), "noauth" (a token reply without <auth>), "fail98". Set 72157003 comes two photos a page.
{"auth": "twofrobs"} makes the page redirect with "frob=decoy&frob=<frob>"; {"auth":
"nofrob"} without a frob.
"""

import hashlib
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
config = json.load(open(os.path.join(folder, "config.json")))
lock = threading.Lock()

SETS = [
    {"id": "72157001", "primary": "5001", "secret": "a1b2c3", "server": "65535", "farm": "9", "photos": "2",
     "title": "Summer &amp; sea"},
    {"id": "72157002", "primary": "5003", "secret": "d4e5f6", "server": "65535", "farm": "9", "photos": "1",
     "title": "Caf\u00e9 &lt;night&gt;"},
    {"id": "72157003", "primary": "5004", "secret": "abcdef", "server": "65535", "farm": "9", "photos": "3",
     "title": "Long walk"},
]
PHOTOS = {
    "72157001": [("5001", "a1b2c3", "Beach"), ("5002", "0f0f0f", "Dunes")],
    "72157002": [("5003", "d4e5f6", "Lamps")],
    "72157003": [("5004", "abcdef", "Start"), ("5005", "123456", "Middle"), ("5006", "654321", "End")],
}
PER_PAGE = {"72157003": 2}


def sign(secret, pairs):
    """The service's legacy signing, as its documents give it: every parameter but the
    signature as name followed by value, those texts in code-unit order, each without its
    surrounding blanks, blanks-only ones left out, all behind the shared secret; MD5."""
    texts = sorted(name + value for name, value in pairs if name != "api_sig")
    joined = secret + "".join(t.strip() for t in texts if t.strip())
    return hashlib.md5(joined.encode("utf-8")).hexdigest()


def png(width, height, rgb):
    rows = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def log(line):
    with lock, open(os.path.join(folder, "requests.log"), "a") as out:
        out.write(line + "\n")


def control():
    path = os.path.join(folder, "control.json")
    try:
        with open(path) as f:
            return json.load(f), path
    except (OSError, ValueError):
        return {}, path


def take_once():
    with lock:
        c, path = control()
        mode = c.pop("once", None)
        if mode is not None:
            with open(path, "w") as f:
                json.dump(c, f)
        return mode


def rsp(inner):
    return '<?xml version="1.0" encoding="utf-8" ?>\n<rsp stat="ok">\n' + inner + "\n</rsp>\n"


def fail(code, text):
    return '<?xml version="1.0" encoding="utf-8" ?>\n<rsp stat="fail">\n<err code="%s" msg="%s" />\n</rsp>\n' % (code, text)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body, kind="text/xml; charset=utf-8", headers=()):
        if isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        pairs = urllib.parse.parse_qsl(url.query, keep_blank_values=True)
        params = dict(pairs)
        signed = params.get("api_sig") == sign(config["secret"], pairs)
        log("GET " + self.path + (" sig=ok" if signed else " sig=bad"))
        if url.path.endswith(".jpg"):
            return self.send(200, png(40, 30, (30, 120, 200)), "image/jpeg")
        if params.get("api_key") != config["api_key"]:
            return self.send(200, fail(100, "Invalid API Key (Key not found)"))
        if not signed:
            return self.send(200, fail(96, "Invalid signature"))
        if url.path == "/services/auth/":
            return self.auth(params)
        if url.path == "/services/rest/":
            return self.rest(params)
        self.send(404, "<html>not here</html>", "text/html")

    def auth(self, params):
        c, _ = control()
        if params.get("perms") != "write":
            return self.send(400, "<html>bad perms</html>", "text/html")
        frob = urllib.parse.quote(config["frob"], safe="")
        query = {"twofrobs": "?frob=decoy&frob=" + frob, "nofrob": "?denied=1"}.get(c.get("auth"), "?frob=" + frob)
        self.send(302, "", "text/html", [("Location", config["callback"] + query)])

    def rest(self, params):
        mode = take_once()
        if mode == "500":
            return self.send(500, "<html>error</html>", "text/html")
        if mode == "429":
            return self.send(429, fail(429, "Too many requests"))
        if mode == "401":
            return self.send(401, fail(98, "Invalid auth token"))
        if mode == "notxml":
            return self.send(200, "{\"stat\": \"ok\"}", "application/json")
        if mode == "deep":
            return self.send(200, "<rsp stat=\"ok\">" + "<a>" * 100000 + "</a>" * 100000 + "</rsp>")
        if mode == "big":
            return self.send(200, rsp("<pad>" + "x" * (10 * 1024 * 1024) + "</pad>"))
        if mode == "fail98":
            return self.send(200, fail(98, "Invalid auth token"))
        method = params.get("method", "")
        if method == "flickr.test.echo":
            return self.send(200, rsp("<method>flickr.test.echo</method>"))
        if method == "flickr.auth.getToken":
            if params.get("frob") != config["frob"]:
                return self.send(200, fail(108, "Invalid frob"))
            if mode == "noauth":
                return self.send(200, rsp("<user nsid=\"1@N01\" />"))
            return self.send(200, rsp("<auth>\n<token>%s</token>\n<perms>write</perms>\n"
                                      "<user nsid=\"1@N01\" username=\"ann\" fullname=\"Ann\" />\n</auth>"
                                      % config["token"]))
        if params.get("auth_token") != config["token"]:
            return self.send(200, fail(98, "Invalid auth token"))
        if method == "flickr.photosets.getList":
            sets = "".join('<photoset id="%(id)s" primary="%(primary)s" secret="%(secret)s" server="%(server)s" '
                           'farm="%(farm)s" photos="%(photos)s"><title>%(title)s</title>'
                           '<description /></photoset>' % s for s in SETS)
            # A hostile set: its farm would change the photo host.
            sets += ('<photoset id="72157666" primary="1" secret="x" server="1" farm="1.elsewhere.test/x?" '
                     'photos="0"><title>Odd</title></photoset>')
            return self.send(200, rsp("<photosets page=\"1\" pages=\"1\">" + sets + "</photosets>"))
        if method == "flickr.photosets.getPhotos":
            set_id = params.get("photoset_id", "")
            if set_id.strip() not in PHOTOS:
                return self.send(200, fail(1, "Photoset not found"))
            listed = PHOTOS[set_id.strip()]
            per_page = PER_PAGE.get(set_id.strip(), 500)
            pages = (len(listed) + per_page - 1) // per_page
            page = int(params.get("page", "1"))
            photos = "".join('<photo id="%s" secret="%s" server="65535" farm="9" title="%s" isprimary="0" />'
                             % p for p in listed[(page - 1) * per_page:page * per_page])
            return self.send(200, rsp('<photoset id="%s" page="%d" pages="%d" perpage="%d" total="%d">%s</photoset>'
                                      % (set_id.strip(), page, pages, per_page, len(listed), photos)))
        self.send(200, fail(112, "Method not found"))


def serve(listen_port, certificate, private_key):
    server = ThreadingHTTPServer(("127.0.0.1", listen_port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, private_key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.serve_forever()


if len(sys.argv) > 7:
    threading.Thread(target=serve, args=(int(sys.argv[5]), sys.argv[6], sys.argv[7]), daemon=True).start()
serve(port, cert, key)
