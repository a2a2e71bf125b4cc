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
import sys
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import standin_service as standin  # noqa: E402
from standin_service import log, png, take_once  # noqa: E402

PAGE = 8
PAGES = 3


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


class Handler(standin.Handler):

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        params = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        log("GET " + self.path)
        base = "https://" + self.host()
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


standin.serve(Handler)
