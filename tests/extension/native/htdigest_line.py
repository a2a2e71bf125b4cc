#!/usr/bin/env python3
"""Prints the line htdigest writes for REALM USER PASSWORD (it reads the password from a
terminal, so it is given one)."""
import os
import pty
import sys
import tempfile

realm, user, password = sys.argv[1:4]
with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "passwords")
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp("htdigest", ["htdigest", "-c", path, realm, user])
    seen = b""
    answered = 0
    while True:
        try:
            chunk = os.read(fd, 256)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
        while seen.count(b"password:") > answered:
            os.write(fd, password.encode() + b"\n")
            answered += 1
    _, status = os.waitpid(pid, 0)
    if status != 0:
        sys.exit(1)
    with open(path) as f:
        sys.stdout.write(f.read())
