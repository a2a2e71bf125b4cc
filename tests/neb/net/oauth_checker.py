#!/usr/bin/python3
"""A loopback HTTP server that checks every request's OAuth 1.0 signature with
python3-oauthlib's signature-only endpoint.

  oauth_checker.py PORT CONSUMER_KEY CONSUMER_SECRET TOKEN TOKEN_SECRET

A signed request is answered 200 with the parameters oauthlib read (query, form body and
header, less the nonce, timestamp, signature and the fixed protocol ones), sorted, as
"name=value" lines; a refused one 401 with oauthlib's reason, and a request target that
is not plain ASCII 400.
"""

import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from oauthlib.oauth1 import RequestValidator, SignatureOnlyEndpoint

port, key, secret, token, token_secret = int(sys.argv[1]), *sys.argv[2:6]
seen = set()
HIDDEN = {"oauth_nonce", "oauth_timestamp", "oauth_signature", "oauth_signature_method", "oauth_version",
          "oauth_consumer_key", "oauth_token"}


class Validator(RequestValidator):
    enforce_ssl = False
    safe_characters = set(map(chr, range(32, 127)))
    client_key_length = (3, 64)
    access_token_length = (3, 64)
    nonce_length = (16, 64)

    def check_client_key(self, k): return True
    def check_access_token(self, t): return True
    def check_nonce(self, n): return True
    def validate_client_key(self, k, r): return k == key
    def validate_access_token(self, c, t, r): return t == token

    def validate_timestamp_and_nonce(self, c, ts, nonce, r, request_token=None, access_token=None):
        if nonce in seen:
            return False
        seen.add(nonce)
        return True

    def get_client_secret(self, k, r): return secret
    def get_access_token_secret(self, c, t, r): return token_secret

    @property
    def dummy_client(self): return "dummy"

    @property
    def dummy_access_token(self): return "dummy"


endpoint = SignatureOnlyEndpoint(Validator())


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # The head and the body are two writes: without this the body waited out the client's
    # delayed acknowledgement (some 40 ms an answer).
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def answer(self, status, text):
        body = text.encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def check(self, body):
        # As servers do: a request target is ASCII without spaces (RFC 3986), all else encoded.
        if any(not 0x21 <= ord(c) <= 0x7E for c in self.path):
            return self.answer(400, "refused: raw bytes in the request target")
        headers = {"Authorization": self.headers.get("Authorization", "")}
        if body:
            headers["Content-Type"] = self.headers.get("Content-Type", "")
        uri = "http://" + self.headers.get("Host", "127.0.0.1:%d" % port) + self.path
        try:
            valid, request = endpoint.validate_request(uri, self.command, body or None, headers)
        except Exception as e:  # noqa: BLE001 (an unreadable request is refused with its reason)
            return self.answer(401, "refused: %s" % e)
        if not valid:
            # oauthlib gives no request back for a malformed one.
            return self.answer(401, "refused: %s" % (request.validator_log if request else "malformed request"))
        pairs = sorted("%s=%s" % (n, v) for n, v in request.params if n not in HIDDEN)
        self.answer(200, "".join(p + "\n" for p in pairs))

    def do_GET(self):
        self.check("")

    def do_POST(self):
        self.check(self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode("utf-8"))


ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
