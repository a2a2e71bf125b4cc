"""What the loopback stand-ins of the online services share: their command line, the
HTTPS start-up on the tests' certificates (and a second port with an untrusted one), the
folder with config.json, requests.log and control.json, replies and a small PNG.

DIR/control.json {"hold_paths": [PREFIX, ...]} holds every answer to a path starting with a
PREFIX until the list no longer names it (at most a minute); DIR/held.log gets one line
"PATH" for each answer so held, written when it starts waiting.

A stand-in is started as

  NAME_standin.py PORT DIR CERT KEY [UNTRUSTED_PORT UNTRUSTED_CERT UNTRUSTED_KEY]

and imports this module from tests/support:

  sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
  import standin_service
"""

import json
import os
import ssl
import struct
import sys
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine", "fs"))
from test_controls import Controls  # noqa: E402

port, folder = int(sys.argv[1]), sys.argv[2]
lock = threading.Lock()
controls = Controls(folder, lock)


def config():
    """DIR/config.json."""
    with open(os.path.join(folder, "config.json")) as f:
        return json.load(f)


def log(line):
    """One line appended to DIR/requests.log."""
    with lock, open(os.path.join(folder, "requests.log"), "a") as out:
        out.write(line + "\n")


def log_held(path):
    with lock, open(os.path.join(folder, "held.log"), "a") as out:
        out.write(path + "\n")


def control():
    """DIR/control.json as it is now; {} without one."""
    return controls.all()


def take_once(on_reset=None, request=None):
    """The "once" mode of DIR/control.json, removed from it; None without one. With
    `on_reset`, {"reset": true} calls it and is removed too (the mode is then ""). With
    `request` ("METHOD PATH"), a mode aimed by "for" at another request stays: the aim is
    read in the same step as the mode, so a request under way as the test writes a new
    control cannot take a mode aimed at another."""

    def use(c):
        if request is not None and c.get("for", request) != request:
            return None, False
        mode = c.pop("once", None)
        if on_reset and c.pop("reset", None):
            on_reset()
            mode = mode or ""
        return mode, mode is not None

    return controls.change(use)


def png(width, height, rgb):
    """A PNG of one colour."""
    rows = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class Handler(BaseHTTPRequestHandler):
    """Quiet, keep-alive; `send` takes texts, bytes and JSON values."""
    protocol_version = "HTTP/1.1"
    content_type = "application/json"
    # Head and body are two writes: with Nagle's wait the body sat out the client's delayed
    # acknowledgement, and a client's pace then hung on it.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def host(self):
        return self.headers.get("Host", "localhost:%d" % port)

    def encode(self, body):
        if isinstance(body, (dict, list, bool)):
            body = json.dumps(body)
        return body.encode() if isinstance(body, str) else body

    def held(self):
        return any(self.path.startswith(p) for p in control().get("hold_paths", ()))

    def wait_while_held(self):
        if not self.held():
            return
        log_held(self.path)
        until = time.time() + 60
        while self.held() and time.time() < until:
            time.sleep(0.02)

    def send(self, status, body, kind=None, headers=()):
        self.wait_while_held()
        body = self.encode(body)
        self.send_response(status)
        self.send_header("Content-Type", kind or self.content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)


def _serve(handler, listen_port, certificate, private_key):
    server = ThreadingHTTPServer(("127.0.0.1", listen_port), handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, private_key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.serve_forever()


def serve(handler):
    """Serves PORT with CERT and, when given, UNTRUSTED_PORT with UNTRUSTED_CERT; never returns."""
    if len(sys.argv) > 7:
        threading.Thread(target=_serve, args=(handler, int(sys.argv[5]), sys.argv[6], sys.argv[7]),
                         daemon=True).start()
    _serve(handler, port, sys.argv[3], sys.argv[4])
