#!/usr/bin/python3
"""The system browser for the sign-in tests: opens the authorize page and acts as the user.

  browser_standin.py MODE URL

MODE "signin:USER:PASSWORD" posts the page's form (the service redirects to the
application's listener, which the browser then loads); "forge" and "nocode" load the
listener's address with a made-up state and code, or the real state without a code;
"replay:STATE" brings an earlier sign-in's state. The test CA comes from SSL_CERT_FILE."""

import sys
import urllib.error
import urllib.parse
import urllib.request

mode, url = sys.argv[1], sys.argv[2]
query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(url).query))
redirect = query.get("redirect_uri", "")


def load(address, data=None):
    try:
        with urllib.request.urlopen(address, data=data, timeout=20) as reply:
            return reply.read()
    except (urllib.error.URLError, OSError):
        return b""


if mode.startswith("signin:"):
    _, user, password = mode.split(":", 2)
    load(url)
    load(url, urllib.parse.urlencode({"username": user, "password": password}).encode())
elif mode == "forge":
    load(redirect + "?" + urllib.parse.urlencode({"code": "madeup", "state": "forged"}))
elif mode == "nocode":
    load(redirect + "?" + urllib.parse.urlencode({"state": query.get("state", "")}))
elif mode.startswith("replay:"):
    load(redirect + "?" + urllib.parse.urlencode({"code": "madeup", "state": mode[len("replay:"):]}))
