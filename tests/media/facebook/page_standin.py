#!/usr/bin/python3
"""A browser without a page engine for the sign-in tests: loads the dialog address,
follows its redirect to the application's listener and does what the listener's page
does (posts the fragment back to the same path).

  page_standin.py MODE URL

MODE "follow" does just that; "wrongpath" posts to another path first; "forge" posts a
fragment with a made-up state; "twice" posts the real fragment, then a second one. The
test CA comes from SSL_CERT_FILE."""

import http.client
import sys
import urllib.parse
import urllib.request

mode, url = sys.argv[1], sys.argv[2]


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None


try:
    urllib.request.build_opener(NoRedirect).open(url, timeout=20)
    sys.exit(1)
except urllib.error.HTTPError as reply:
    location = reply.headers.get("Location", "")
target, _, fragment = location.partition("#")
parts = urllib.parse.urlsplit(target)


def post(path, body):
    connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=20)
    try:
        connection.request("GET", path)
        connection.getresponse().read()
        connection.close()
        connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=20)
        connection.request("POST", path, body=body.encode(), headers={"Content-Type": "text/plain"})
        connection.getresponse().read()
    except OSError:
        pass


if mode == "wrongpath":
    post("/elsewhere", fragment)
if mode == "forge":
    fragment = fragment.split("&state=")[0] + "&state=forged"
post(parts.path, fragment)
if mode == "twice":
    post(parts.path, fragment)
