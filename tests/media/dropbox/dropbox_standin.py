#!/usr/bin/python3
"""The file-storage service's REST interface, version 0, on loopback over HTTPS with the
tests' certificates: /0/token (a POST whose application/x-www-form-urlencoded body holds
"email" and "password"; a password in any query is refused with 400),
/0/metadata/dropbox/PATH and /0/files/dropbox/PATH (GET loads, POST with ?file=NAME and a
multipart field "file" uploads into the folder PATH), /0/thumbnails/dropbox/PATH (a
picture file's own bytes; 404 for anything else).
Every request's OAuth 1.0 signature is checked by python3-oauthlib's server-side
endpoint; a request it refuses is answered 401 and logged as refused.

  dropbox_standin.py PORT DIR CERT KEY [UNTRUSTED_PORT UNTRUSTED_CERT UNTRUSTED_KEY]

DIR/config.json: {"consumer_key", "consumer_secret", "email", "password", "token",
"secret"}, optionally "pictures": {FOLDER: [COUNT, [R, G, B], [R, G, B]]}, root folders
of COUNT one-coloured 40 x 30 PNGs (p00.png, ...), the last of the second colour (a fourth
and fifth member: another width and height). Each uploaded file is also written to DIR/stored/NAME. Each request is appended to DIR/requests.log as "METHOD PATH?QUERY oauth=ok"
(or "oauth=refused"; the token request also "token=NAME" for the oauth_token sent, "-"
for none, then "body=" and the body as it came). DIR/control.json, read at each request: {"once": MODE} applies MODE to the
next request and is then removed ({"reset": true} puts the first files back at the next
request); MODE is "500", "429", "401", "nojson", "nocontents",
"notoken" (a sign-in reply without "token"), "deep" (100,000 nested arrays) or "big" (a
10 MB reply).
"""

import email.parser
import email.policy
import os
import sys
import threading
import urllib.parse

from oauthlib.oauth1 import RequestValidator, SignatureOnlyEndpoint

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import standin_service as standin  # noqa: E402
from standin_service import log, png  # noqa: E402

config = standin.config()
lock = threading.Lock()
seen_nonces = set()


# The account's files: folder paths map to {name: bytes or None for a folder}.
def first_tree():
    return {
        "": {"My Photos & #1": None, "notes.txt": b"hello", "Empty": None,
             **{folder: None for folder in config.get("pictures", {})}},
        "My Photos & #1": {"red.png": png(8, 6, (0xd0, 0x20, 0x20)), "2012": None},
        "My Photos & #1/2012": {},
        "Empty": {},
        **{folder: {"p%02d.png" % i: png(*(size or (40, 30)), tuple(rgb if i + 1 < count else last))
                    for i in range(count)}
           for folder, (count, rgb, last, *size) in config.get("pictures", {}).items()},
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


def entry(path, data):
    if data is None:
        return {"path": "/" + path, "is_dir": True, "bytes": 0}
    return {"path": "/" + path, "is_dir": False, "bytes": len(data)}


def reset_tree():
    with lock:
        tree.clear()
        tree.update(first_tree())


class Handler(standin.Handler):

    def signed(self, body):
        uri = "https://" + self.host() + self.path
        headers = {"Authorization": self.headers.get("Authorization", "")}
        form = None
        if self.form_type():
            # A form body's fields are signed with the query's.
            headers["Content-Type"] = self.headers.get("Content-Type")
            form = body.decode("utf-8", "replace")
        valid, request = endpoint.validate_request(uri, self.command, form, headers)
        token = request.resource_owner_key if request is not None else None
        return valid, token

    def form_type(self):
        return self.headers.get("Content-Type", "").split(";")[0].strip().lower() == \
            "application/x-www-form-urlencoded"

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
        note = " token=" + (token or "-") + " body=" + body.decode("utf-8", "replace") if is_token else ""
        log("%s %s oauth=%s%s" % (self.command, self.path, "ok" if valid else "refused", note))
        if "password" in query:
            return self.send(400, {"error": "A password does not belong in an address"})
        if not valid:
            return self.send(401, {"error": "Bad signature"})
        if not is_token and token != config["token"]:
            return self.send(401, {"error": "Unknown token"})
        mode = standin.take_once(reset_tree)
        if mode in ("500", "429", "401"):
            return self.send(int(mode), {"error": "scripted failure"})
        if mode == "nojson":
            return self.send(200, "<html>maintenance</html>", "text/html")
        if mode == "deep":
            return self.send(200, "[" * 100000 + "]" * 100000)
        if mode == "big":
            return self.send(200, '{"contents": [], "pad": "' + "x" * (10 * 1024 * 1024) + '"}')
        if is_token:
            if self.command != "POST" or not self.form_type():
                return self.send(400, {"error": "Sign in with a form POST"})
            form = dict(urllib.parse.parse_qsl(body.decode("utf-8", "replace"), keep_blank_values=True))
            if form.get("email") != config["email"] or form.get("password") != config["password"]:
                return self.send(401, {"error": "Wrong e-mail address or password"})
            if mode == "notoken":
                return self.send(200, {"secret": config["secret"]})
            return self.send(200, {"token": config["token"], "secret": config["secret"]})
        for prefix, handler in (("/0/metadata/dropbox", self.metadata), ("/0/files/dropbox", self.files),
                                ("/0/thumbnails/dropbox", self.thumbnails)):
            if url.path == prefix or url.path.startswith(prefix + "/"):
                path = urllib.parse.unquote(url.path[len(prefix):]).strip("/")
                return handler(path, query, body, mode)
        self.send(404, {"error": "No such call"})

    def metadata(self, path, query, body, mode):
        with lock:
            if path in tree:
                if mode == "nocontents":
                    return self.send(200, {"path": "/" + path, "is_dir": True})
                listing = entry(path, None)
                if query.get("list") != "false":
                    items = []
                    for name, data in tree[path].items():
                        item = entry((path + "/" if path else "") + name, data)
                        if name == "2012":
                            del item["bytes"]
                        items.append(item)
                    listing["contents"] = items
                return self.send(200, listing)
            parent, _, name = path.rpartition("/")
            if parent in tree and name in tree[parent]:
                return self.send(200, entry(path, tree[parent][name]))
        self.send(404, {"error": "Path not found"})

    def files(self, path, query, body, mode):
        if self.command == "POST":
            kind = self.headers.get("Content-Type", "")
            message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
                b"Content-Type: " + kind.encode() + b"\r\n\r\n" + body)
            parts = list(message.iter_parts()) if message.is_multipart() else []
            if len(parts) != 1 or parts[0].get_param("name", header="content-disposition") != "file":
                return self.send(400, {"error": "One field named file expected"})
            part = parts[0]
            name = query.get("file", "")
            if part.get_filename() != name or not name:
                return self.send(400, {"error": "File names differ"})
            data = part.get_payload(decode=True)
            with lock:
                if path not in tree:
                    return self.send(404, {"error": "Folder not found"})
                tree[path][name] = data
            # The bytes as they came, for the test to read (DIR/stored/NAME), before the log
            # line says they are there.
            os.makedirs(os.path.join(standin.folder, "stored"), exist_ok=True)
            with open(os.path.join(standin.folder, "stored", name), "wb") as out:
                out.write(data)
            log("stored %s %d %s" % ((path + "/" if path else "") + name, len(data), part.get_content_type()))
            return self.send(200, entry((path + "/" if path else "") + name, data))
        parent, _, name = path.rpartition("/")
        with lock:
            data = tree.get(parent, {}).get(name)
        if data is None:
            return self.send(404, {"error": "File not found"})
        self.send(200, data, "application/octet-stream")

    def thumbnails(self, path, query, body, mode):
        parent, _, name = path.rpartition("/")
        with lock:
            data = tree.get(parent, {}).get(name)
        if not data or not data.startswith(b"\x89PNG"):
            return self.send(404, {"error": "No thumbnail"})
        self.send(200, data, "image/png")


standin.serve(Handler)
