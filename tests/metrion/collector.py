#!/usr/bin/env python3
"""A loopback HTTPS collector: records each collection GET's path in FOLDER/hits and
answers 200 (to any other path too: the online probe).
FOLDER/mode, read at each request, changes that: "fail" answers 500 without recording,
"hang" holds the connection without an answer. GET /config answers FOLDER/config.xml (the
tracker's remote configuration). Prints its port, then serves."""
import http.server
import os
import ssl
import sys
import time

folder, cert, key = sys.argv[1], sys.argv[2], sys.argv[3]


def mode():
    try:
        with open(os.path.join(folder, "mode")) as f:
            return f.read().strip()
    except OSError:
        return "record"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # The head and the body are two writes: without this the body waited out the client's
    # delayed acknowledgement (some 40 ms an answer).
    disable_nagle_algorithm = True

    def do_GET(self):
        m = mode()
        if m == "hang":
            time.sleep(3)
            self.close_connection = True
            return
        if m == "fail":
            self.send_response(500)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path.startswith("/config"):
            with open(os.path.join(folder, "config.xml"), "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if self.path.startswith("/b/ss/"):
            with open(os.path.join(folder, "hits"), "a") as f:
                f.write(self.path + "\n")
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
