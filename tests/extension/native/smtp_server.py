#!/usr/bin/python3
"""A real SMTP server on loopback for the mail tests: STARTTLS required, AUTH PLAIN/LOGIN
for USER PASSWORD only after TLS. Each message is written to FOLDER/N.eml. Prints
"ready PORT CAFILE" once listening; stops when its standard input closes."""
import os
import socket
import ssl
import subprocess
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

folder, user, password = sys.argv[1:4]
key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                "-keyout", key, "-out", cert], check=True, capture_output=True)
context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)


class Keep:
    count = 0

    async def handle_DATA(self, server, session, envelope):
        Keep.count += 1
        with open(os.path.join(folder, "%d.eml" % Keep.count), "wb") as f:
            f.write(envelope.original_content)
        with open(os.path.join(folder, "%d.rcpt" % Keep.count), "w") as f:
            f.write("\n".join(envelope.rcpt_tos))
        return "250 kept"


def check(server, session, envelope, mechanism, data):
    ok = isinstance(data, LoginPassword) and data.login == user.encode() and data.password == password.encode()
    return AuthResult(success=ok, handled=False)


probe = socket.socket()
probe.bind(("127.0.0.1", 0))
port = probe.getsockname()[1]
probe.close()
controller = Controller(Keep(), hostname="127.0.0.1", port=port, tls_context=context, require_starttls=True,
                        auth_require_tls=True, authenticator=check, auth_exclude_mechanism=["CRAM-MD5"],
                        server_hostname="127.0.0.1")
controller.start()
print("ready", port, cert, flush=True)
sys.stdin.read()
controller.stop()
