#!/usr/bin/python3
"""The file-storage service's REST interface, version 0, on loopback over HTTPS with the
tests' certificates: /0/token, /0/metadata/dropbox/PATH and /0/files/dropbox/PATH (GET
loads, POST with ?file=NAME and a multipart field "file" uploads into the folder PATH).
Every request's OAuth 1.0 signature is checked by python3-oauthlib's server-side
endpoint; a request it refuses is answered 401 and logged as refused.

  dropbox_standin.py PORT DIR CERT KEY [UNTRUSTED_PORT UNTRUSTED_CERT UNTRUSTED_KEY]

DIR/config.json: {"consumer_key", "consumer_secret", "email", "password", "token",
"secret"}. Each request is appended to DIR/requests.log as "METHOD PATH?QUERY oauth=ok"
(or "oauth=refused"; the token request also "token=NAME" for the oauth_token sent, "-"
for none). DIR/control.json, read at each request: {"once": MODE} applies MODE to the
next request and is then removed ({"reset": true} puts the first files back at the next
request); MODE is "500", "429", "401", "nojson", "nocontents",
"notoken" (a sign-in reply without "token"), "deep" (100,000 nested arrays) or "big" (a
10 MB reply).
"""

import email.parser
import email.policy
import json
import os
import ssl
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from oauthlib.oauth1 import RequestValidator, SignatureOnlyEndpoint

port, folder, cert, key = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
config = json.load(open(os.path.join(folder, "config.json")))
lock = threading.Lock()
seen_nonces = set()


def png_bytes():
    import struct
    import zlib
    rows = b"".join(b"\0" + b"\xd0\x20\x20" * 8 for _ in range(6))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 6, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


# The account's files: folder paths map to {name: bytes or None for a folder}.
def first_tree():
    return {
        "": {"My Photos & #1": None, "notes.txt": b"hello", "Empty": None},
        "My Photos & #1": {"red.png": png_bytes(), "2012": None},
        "My Photos & #1/2012": {},
        "Empty": {},
    }


tree = first_tree()


class Validator(RequestValidator):
    enforce_ssl = True
    safe_characters = set(map(chr, range(33, 127)))
    client_key_length = (3, 64)
    access_token_length = (3, 64)
    nonce_length = (16, 64)

    def check_client_key(self, k): return True
    def check_access_token(self, t): return True
    def check_nonce(self, n): return True
    def validate_client_key(self, k, r): return k == config["consumer_key"]
    def validate_access_token(self, c, t, r): return t == config["token"]
    def validate_timestamp_and_nonce(self, c, ts, nonce, r, request_token=None, access_token=None):
        with lock:
            if nonce in seen_nonces:
                return False
            seen_nonces.add(nonce)
            return True
    def get_client_secret(self, k, r): return config["consumer_secret"]
    def get_access_token_secret(self, c, t, r): return config["secret"] if t == config["token"] else "wrong"

    @property
    def dummy_client(self): return "dummy"

    @property
    def dummy_access_token(self): return "dummy"


endpoint = SignatureOnlyEndpoint(Validator())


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
        if c.pop("reset", None):
            tree.clear()
            tree.update(first_tree())
            mode = mode or ""
        if mode is not None:
            with open(path, "w") as f:
                json.dump(c, f)
        return mode


def entry(path, data):
    if data is None:
        return {"path": "/" + path, "is_dir": True, "bytes": 0}
    return {"path": "/" + path, "is_dir": False, "bytes": len(data)}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, kind="application/json"):
        if isinstance(body, (dict, list)):
            body = json.dumps(body)
        if isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def signed(self, body):
        uri = "https://" + self.headers.get("Host", "localhost:%d" % port) + self.path
        headers = {"Authorization": self.headers.get("Authorization", "")}
        valid, request = endpoint.validate_request(uri, self.command, None, headers)
        token = request.resource_owner_key if request is not None else None
        return valid, token

    def do_GET(self):
        self.handle_request(b"")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.handle_request(self.rfile.read(length))

    def handle_request(self, body):
        valid, token = self.signed(body)
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        is_token = url.path == "/0/token"
        note = " token=" + (token or "-") if is_token else ""
        log("%s %s oauth=%s%s" % (self.command, self.path, "ok" if valid else "refused", note))
        if not valid:
            return self.reply(401, {"error": "Bad signature"})
        if not is_token and token != config["token"]:
            return self.reply(401, {"error": "Unknown token"})
        mode = take_once()
        if mode in ("500", "429", "401"):
            return self.reply(int(mode), {"error": "scripted failure"})
        if mode == "nojson":
            return self.reply(200, "<html>maintenance</html>", "text/html")
        if mode == "deep":
            return self.reply(200, "[" * 100000 + "]" * 100000)
        if mode == "big":
            return self.reply(200, '{"contents": [], "pad": "' + "x" * (10 * 1024 * 1024) + '"}')
        if is_token:
            if query.get("email") != config["email"] or query.get("password") != config["password"]:
                return self.reply(401, {"error": "Wrong e-mail address or password"})
            if mode == "notoken":
                return self.reply(200, {"secret": config["secret"]})
            return self.reply(200, {"token": config["token"], "secret": config["secret"]})
        for prefix, handler in (("/0/metadata/dropbox", self.metadata), ("/0/files/dropbox", self.files)):
            if url.path == prefix or url.path.startswith(prefix + "/"):
                path = urllib.parse.unquote(url.path[len(prefix):]).strip("/")
                return handler(path, query, body, mode)
        self.reply(404, {"error": "No such call"})

    def metadata(self, path, query, body, mode):
        with lock:
            if path in tree:
                if mode == "nocontents":
                    return self.reply(200, {"path": "/" + path, "is_dir": True})
                listing = entry(path, None)
                if query.get("list") != "false":
                    items = []
                    for name, data in tree[path].items():
                        item = entry((path + "/" if path else "") + name, data)
                        if name == "2012":
                            del item["bytes"]
                        items.append(item)
                    listing["contents"] = items
                return self.reply(200, listing)
            parent, _, name = path.rpartition("/")
            if parent in tree and name in tree[parent]:
                return self.reply(200, entry(path, tree[parent][name]))
        self.reply(404, {"error": "Path not found"})

    def files(self, path, query, body, mode):
        if self.command == "POST":
            kind = self.headers.get("Content-Type", "")
            message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
                b"Content-Type: " + kind.encode() + b"\r\n\r\n" + body)
            parts = list(message.iter_parts()) if message.is_multipart() else []
            if len(parts) != 1 or parts[0].get_param("name", header="content-disposition") != "file":
                return self.reply(400, {"error": "One field named file expected"})
            part = parts[0]
            name = query.get("file", "")
            if part.get_filename() != name or not name:
                return self.reply(400, {"error": "File names differ"})
            data = part.get_payload(decode=True)
            with lock:
                if path not in tree:
                    return self.reply(404, {"error": "Folder not found"})
                tree[path][name] = data
            log("stored %s %d %s" % ((path + "/" if path else "") + name, len(data), part.get_content_type()))
            return self.reply(200, entry((path + "/" if path else "") + name, data))
        parent, _, name = path.rpartition("/")
        with lock:
            data = tree.get(parent, {}).get(name)
        if data is None:
            return self.reply(404, {"error": "File not found"})
        self.reply(200, data, "application/octet-stream")


def serve(listen_port, certificate, private_key):
    server = ThreadingHTTPServer(("127.0.0.1", listen_port), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, private_key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.serve_forever()


if len(sys.argv) > 7:
    threading.Thread(target=serve, args=(int(sys.argv[5]), sys.argv[6], sys.argv[7]), daemon=True).start()
serve(port, cert, key)
