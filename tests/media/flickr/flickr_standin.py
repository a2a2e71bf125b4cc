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
"nofrob"} without a frob. {"auth": "page"} answers with an authorisation page whose button
(a link) goes to the callback with the frob, as a user agreeing there does.
"""

import hashlib
import html
import os
import sys
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import standin_service as standin  # noqa: E402
from standin_service import control, log, png, take_once  # noqa: E402

config = standin.config()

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


# The authorisation page of {"auth": "page"}: a sand ground and, a fifth of its height
# across its middle, the blue button that agrees (a link to the callback with the frob).
AUTH_PAGE = ("<html><body style='margin:0;background:#f0d890'>"
             "<a href='%s' style='display:block;position:absolute;left:10%%;right:10%%;top:40%%;height:20%%;"
             "background:#3050d0'></a></body></html>")


def sign(secret, pairs):
    """The service's legacy signing, as its documents give it: every parameter but the
    signature as name followed by value, those texts in code-unit order, each without its
    surrounding blanks, blanks-only ones left out, all behind the shared secret; MD5."""
    texts = sorted(name + value for name, value in pairs if name != "api_sig")
    joined = secret + "".join(t.strip() for t in texts if t.strip())
    return hashlib.md5(joined.encode("utf-8")).hexdigest()


def rsp(inner):
    return '<?xml version="1.0" encoding="utf-8" ?>\n<rsp stat="ok">\n' + inner + "\n</rsp>\n"


def fail(code, text):
    return '<?xml version="1.0" encoding="utf-8" ?>\n<rsp stat="fail">\n<err code="%s" msg="%s" />\n</rsp>\n' % (code, text)


class Handler(standin.Handler):
    content_type = "text/xml; charset=utf-8"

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
        c = control()
        if params.get("perms") != "write":
            return self.send(400, "<html>bad perms</html>", "text/html")
        frob = urllib.parse.quote(config["frob"], safe="")
        query = {"twofrobs": "?frob=decoy&frob=" + frob, "nofrob": "?denied=1"}.get(c.get("auth"), "?frob=" + frob)
        if c.get("auth") == "page":
            return self.send(200, AUTH_PAGE % html.escape(config["callback"] + query, quote=True), "text/html")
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


standin.serve(Handler)
