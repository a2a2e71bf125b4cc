#!/usr/bin/python3
"""The social network on loopback, over HTTPS with the tests' certificates: its OAuth
dialog, the Graph API and the mobile site's logout page, as the client's documents
describe them (the dialog answers in the redirect's fragment).

  facebook_standin.py PORT DIR CERT KEY [UNTRUSTED_PORT UNTRUSTED_CERT UNTRUSTED_KEY]

DIR/config.json: {"app_id": ..., "token": ..., "user": {...}}. Every request is written
to DIR/requests.log as one line "METHOD PATH?QUERY" (uploads add " fields=a,b,..." and
" privacy=..."); each photo posted is kept as DIR/uploads/ID.json (its text fields)
and ID.jpg. DIR/control.json, when present, is read at each Graph request:
{"once": MODE} applies MODE to the next Graph request and is then removed (with
"for": "METHOD PATH", to the next such request, whatever else comes first); MODE is
"500", "429", "oauth" (the OAuth exception), "nojson", "types" (fields of the wrong
kind), "deep" (100,000 nested arrays), "big" (a 10 MB reply), "foreign" (a list whose
paging.next names another host), "http" (paging.next over plain http). {"dialog":
"deny"} makes the dialog refuse; {"logout": "500"} fails the logout page; {"albums":
"none"} lists no albums; {"likes": N} gives a photo N likes (1 without it), and with
"hold": N such an answer waits until "hold" is N no more (DIR/held-N says it waits). Posted
comments get the ids c1, c2, ... in order; deleting an unknown one is refused.
"""

import email.parser
import email.policy
import json
import os
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import standin_service as standin  # noqa: E402
from standin_service import control, log, png, port, take_once  # noqa: E402

config = standin.config()
TOKEN = config["token"]
USER = config.get("user", {"id": "1001", "name": "Ann Example", "verified": True,
                           "link": "https://example.test/ann", "locale": "en_US"})
lock = threading.Lock()
uploads = [122]
comments = {}
posted = [0]


class Handler(standin.Handler):
    def base(self):
        return "https://" + self.host()

    def oauth_error(self):
        self.send(400, {"error": {"message": "Error validating access token.", "type": "OAuthException", "code": 190}})

    def do_GET(self):
        self.route("GET", b"")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.route("POST", self.rfile.read(length) if length else b"")

    def route(self, method, body):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qsl(url.query, keep_blank_values=True)
        params = dict(query)
        extra = ""
        if method == "POST" and self.headers.get("Content-Type", "").startswith("multipart/form-data"):
            message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
                b"Content-Type: " + self.headers["Content-Type"].encode() + b"\r\n\r\n" + body)
            fields = []
            for part in message.iter_parts():
                name = part.get_param("name", header="content-disposition")
                fields.append(name)
                payload = part.get_payload(decode=True)
                params[name] = payload if name == "source" else payload.decode()
            extra = " fields=" + ",".join(fields)
            if "privacy" in params:
                extra += " privacy=" + params["privacy"]
            if "source" in params:
                extra += " source=%d:%s" % (len(params["source"]), params["source"][:4].hex())
        log(method + " " + self.path + extra)
        if url.path == "/dialog/oauth":
            return self.dialog(params)
        if url.path == "/logout.php":
            c = control()
            if c.get("logout") == "500":
                return self.send(500, "down", "text/html")
            return self.send(200, "<html><body>Signed out</body></html>", "text/html")
        if url.path.startswith("/pictures/"):
            return self.send(200, png(48, 32, (200, 40, 40)), "image/png")
        if url.path.endswith("/picture"):
            if self.headers.get("Authorization") != "OAuth " + TOKEN:
                return self.oauth_error()
            return self.send(200, png(16, 16, (40, 40, 200)), "image/png")
        if params.get("access_token") != TOKEN:
            return self.oauth_error()
        mode = take_once(request=method + " " + url.path)
        if mode == "500":
            return self.send(500, "<html>error</html>", "text/html")
        if mode == "429":
            return self.send(429, {"error": {"message": "Application request limit reached", "type": "OAuthLimit"}})
        if mode == "oauth":
            return self.oauth_error()
        if mode == "nojson":
            return self.send(200, "<html>maintenance</html>", "text/html")
        if mode == "types":
            return self.send(200, {"data": "not a list", "id": {"x": 1}, "name": 7, "paging": 3})
        if mode == "deep":
            return self.send(200, "[" * 100000 + "]" * 100000)
        if mode == "big":
            return self.send(200, json.dumps({"data": [], "pad": "x" * (10 * 1024 * 1024)}))
        if mode in ("foreign", "http"):
            nxt = ("https://elsewhere.test:%d/me/albums?after=2" % port if mode == "foreign"
                   else "http://" + self.headers.get("Host") + "/me/albums?after=2")
            return self.send(200, {"data": [{"id": "a9", "name": "Lure"}], "paging": {"next": nxt}})
        self.graph(method, url.path, params)

    def dialog(self, params):
        c = control()
        redirect = params.get("redirect_uri", "")
        if params.get("client_id") != config["app_id"] or not redirect.startswith("http://127.0.0.1:"):
            return self.send(400, "<html>bad dialog</html>", "text/html")
        if c.get("dialog") == "deny":
            fragment = urllib.parse.urlencode({"error": "access_denied", "state": params.get("state", "")})
        else:
            fragment = urllib.parse.urlencode({"access_token": TOKEN, "expires_in": "3600",
                                               "state": params.get("state", "")})
        self.send(302, "", "text/html", [("Location", redirect + "#" + fragment)])

    def graph(self, method, path, params):
        parts = [p for p in path.split("/") if p]
        base = self.base()
        if method == "GET" and parts == ["me"]:
            return self.send(200, USER)
        if method == "GET" and parts == ["me", "albums"]:
            if control().get("albums") == "none":
                return self.send(200, {"data": []})
            if params.get("after") == "2":
                return self.send(200, {"data": [{"id": "a2", "name": "Two pages", "count": 3,
                                             "updated_time": "2026-02-01T00:00:00+0000"}]})
            return self.send(200, {"data": [{"id": "a1", "name": "Holidays", "count": 1,
                                             "updated_time": "2026-01-01T00:00:00+0000"}],
                                   "paging": {"next": base + "/me/albums?after=2"}})
        if method == "GET" and len(parts) == 2 and parts[1] == "photos":
            return self.send(200, self.photos(parts[0], params.get("page"), base))
        if method == "POST" and len(parts) == 2 and parts[1] == "photos":
            with lock:
                uploads[0] += 1
                new_id = str(uploads[0])
            # Each photo as posted: DIR/uploads/ID.json (the text fields) and ID.jpg.
            kept = os.path.join(standin.folder, "uploads")
            os.makedirs(kept, exist_ok=True)
            if isinstance(params.get("source"), bytes):
                with open(os.path.join(kept, new_id + ".jpg"), "wb") as out:
                    out.write(params["source"])
            fields = {k: v for k, v in params.items() if not isinstance(v, bytes) and k != "access_token"}
            with open(os.path.join(kept, new_id + ".json.part"), "w") as out:
                json.dump(fields, out)
            os.replace(os.path.join(kept, new_id + ".json.part"), os.path.join(kept, new_id + ".json"))
            return self.send(200, {"id": new_id})
        if len(parts) == 2 and parts[1] == "comments":
            if method == "POST":
                with lock:
                    posted[0] += 1
                    cid = "c%d" % posted[0]
                    comments.setdefault(parts[0], []).append({"id": cid, "message": params.get("message", ""),
                                                              "created_time": "2026-06-%02dT00:00:00+0000" % min(posted[0], 28),
                                                              "from": {"id": USER["id"], "name": USER["name"]}})
                return self.send(200, {"id": cid})
            return self.send(200, {"data": comments.get(parts[0], [])})
        if method == "GET" and len(parts) == 2 and parts[1] == "likes":
            count = control().get("likes", 1)
            if control().get("hold") == count:
                open(os.path.join(standin.folder, "held-%d" % count), "w").close()
                for _ in range(1000):
                    if control().get("hold") != count:
                        break
                    time.sleep(0.01)
            return self.send(200, {"data": [{"id": str(2002 + i), "name": "Bo"} for i in range(count)]})
        if method == "POST" and len(parts) == 1 and params.get("method") == "delete":
            with lock:
                found = any(c["id"] == parts[0] for photo in comments.values() for c in photo)
                for photo in comments.values():
                    photo[:] = [c for c in photo if c["id"] != parts[0]]
            if not found:
                return self.send(400, {"error": {"message": "Unsupported delete request.", "type": "GraphMethodException"}})
            return self.send(200, "true")
        if method == "GET" and len(parts) == 1:
            # Ids beginning with "x" are another account's photos.
            owner = {"id": "9999", "name": "Someone Else"} if parts[0].startswith("x") else \
                {"id": USER["id"], "name": USER["name"]}
            return self.send(200, {"id": parts[0], "from": owner, "name": "Published " + parts[0],
                                   "updated_time": "2025-12-01T00:00:00+0000", "picture": base + "/pictures/p.png",
                                   "comments": {"data": comments.get(parts[0], [])},
                                   "metadata": {"type": "photo"}})
        self.send(404, {"error": {"message": "Unknown path", "type": "GraphMethodException"}})

    def photos(self, album, page, base):
        def photo(n):
            return {"id": "%s-p%d" % (album, n), "name": "Photo %d" % n, "source": base + "/pictures/s%d.png" % n,
                    "updated_time": "2026-01-%02dT10:00:00+0000" % n,
                    "picture": base + "/pictures/t%d.png" % n,
                    "images": [{"width": 720, "height": 540, "source": base + "/pictures/m%d.png" % n},
                               {"width": 960, "height": 720, "source": base + "/pictures/l%d.png" % n},
                               {"width": 130, "height": 97, "source": base + "/pictures/t%d.png" % n}]}
        if album == "a2" and page != "2":
            return {"data": [photo(1), photo(2)], "paging": {"next": base + "/a2/photos?page=2"}}
        if album == "a2":
            return {"data": [photo(3)]}
        return {"data": [photo(1)]}


standin.serve(Handler)
