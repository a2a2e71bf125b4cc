#!/usr/bin/python3
"""The photo catalog service on loopback, over HTTPS with the tests' certificates: the
catalogs and a catalog's assets as JSON behind the "while (1) {}" guard, and the
renditions as pictures, each for the bearer token in config.json only.

  bor_standin.py PORT DIR CERT KEY [UNTRUSTED_PORT UNTRUSTED_CERT UNTRUSTED_KEY]

DIR/config.json: {"token": ...}. Every request is written to DIR/requests.log as
"GET RAW-PATH" (the path as sent, percent-encoding kept). DIR/control.json: {"once":
MODE} applies MODE to the next request: "500", "429", "401", "nojson", "deep", "big",
"nocatalogs" (a reply without "catalogs"), "noassets".
"""

import json
import os
import sys
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import standin_service as standin  # noqa: E402
from standin_service import log, png, take_once  # noqa: E402

config = standin.config()
GUARD = "while (1) {}"


def links(asset):
    return {"/rels/rendition_type/144h": {"href": "/v1.0/renditions/%s/144h" % asset},
            "/rels/rendition_type/1024": {"href": "/v1.0/renditions/%s/1024" % asset},
            "self": {"href": "/v1.0/assets/%s" % asset}}


CATALOGS = [
    {"id": "urn:albumcast:catalog:42", "name": "Family", "links": {}},
    {"id": "urn:albumcast:catalog:trip:2026/rome", "name": "Rome & back", "links": {}},
]
ASSETS = {
    "42": [
        {"id": "urn:albumcast:asset:a1", "created": "2026-03-01T10:00:00Z", "links": links("a1")},
        {"id": "urn:albumcast:asset:a3", "created": "2026-11-20T08:30:00Z", "links": links("a3")},
        {"id": "urn:albumcast:asset:a2", "created": "2026-07-14T18:00:00Z", "links": links("a2")},
        # Renditions elsewhere: none may be asked for.
        {"id": "urn:albumcast:asset:x1", "created": "2025-01-01T00:00:00Z",
         "links": {"/rels/rendition_type/144h": {"href": ".evil.test/x"},
                   "/rels/rendition_type/1024": {"href": "@evil.test/steal"}}},
        {"id": "urn:albumcast:asset:x2", "created": "2025-01-02T00:00:00Z",
         "links": {"/rels/rendition_type/144h": {"href": "//evil.test/x"},
                   "/rels/rendition_type/1024": {"href": "https://evil.test/steal"}}},
    ],
    "trip:2026/rome": [{"id": "urn:albumcast:asset:r1", "created": "2026-05-05T05:05:05Z", "links": links("r1")}],
}


class Handler(standin.Handler):
    # Every JSON value behind the guard.
    def encode(self, body):
        return standin.Handler.encode(self, GUARD + json.dumps(body) if isinstance(body, (dict, list)) else body)

    def do_GET(self):
        log("GET " + self.path)
        if self.headers.get("Authorization") != "Bearer " + config["token"]:
            return self.send(401, {"error": "unauthorized"})
        mode = take_once()
        if mode == "500":
            return self.send(500, "<html>error</html>", "text/html")
        if mode == "429":
            return self.send(429, {"error": "slow down"})
        if mode == "401":
            return self.send(401, {"error": "token expired"})
        if mode == "nojson":
            return self.send(200, GUARD + "<html>maintenance</html>", "text/html")
        if mode == "deep":
            return self.send(200, GUARD + "[" * 100000 + "]" * 100000)
        if mode == "big":
            return self.send(200, GUARD + json.dumps({"pad": "x" * (10 * 1024 * 1024)}))
        if mode == "nocatalogs":
            return self.send(200, {"total": 0})
        if mode == "noassets":
            return self.send(200, {"assets": "none"})
        raw = self.path.split("?")[0]
        parts = raw.split("/")
        if raw == "/v1.0/catalogs":
            return self.send(200, {"catalogs": CATALOGS})
        if len(parts) == 5 and parts[1:3] == ["v1.0", "catalogs"] and parts[4] == "assets":
            catalog = urllib.parse.unquote(parts[3])
            if catalog not in ASSETS:
                return self.send(404, {"error": "no such catalog"})
            return self.send(200, {"assets": ASSETS[catalog]})
        if raw.startswith("/v1.0/renditions/"):
            size = (40, 30) if raw.endswith("/1024") else (12, 9)
            return self.send(200, png(size[0], size[1], (10, 160, 90)), "image/png")
        self.send(404, {"error": "unknown"})


standin.serve(Handler)
