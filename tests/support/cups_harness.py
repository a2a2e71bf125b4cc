#!/usr/bin/python3
"""A private print server for tests: cupsd in a mount namespace of its own whose /etc/cups,
spool, cache, log and run folders are temporary, with one PDF printer (cups-pdf, which
reads its settings only from /etc/cups) writing into OUT. Prints "ready SOCKET" once the
queue accepts jobs ("ready SOCKET noqueue" with NOQUEUE: a server without printers);
stops when its standard input closes. Needs root (namespaces)."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

out = sys.argv[1]
with_queue = len(sys.argv) < 3 or sys.argv[2] != "noqueue"
folder = tempfile.mkdtemp(prefix="lumora-cups-")
os.chmod(folder, 0o755)
etc = os.path.join(folder, "etc")
os.makedirs(os.path.join(etc, "ppd"))
for name in ("spool", "cache", "log", "run", "tmp"):
    os.makedirs(os.path.join(folder, name))
os.chmod(os.path.join(folder, "spool"), 0o710)
os.chmod(os.path.join(folder, "tmp"), 0o1777)
socket = os.path.join(folder, "run", "cups.sock")
shutil.copy("/etc/cups/mime.types" if os.path.exists("/etc/cups/mime.types") else "/usr/share/cups/mime/mime.types",
            etc) if os.path.exists("/etc/cups/mime.types") else None
with open(os.path.join(etc, "cupsd.conf"), "w") as f:
    f.write("""LogLevel warn
Listen %s
DefaultAuthType None
WebInterface No
Browsing No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
""" % socket)
with open(os.path.join(etc, "cups-files.conf"), "w") as f:
    f.write("""User lp
Group lp
SystemGroup root lpadmin
ServerRoot /etc/cups
RequestRoot %s/spool
CacheDir %s/cache
StateDir %s/run
TempDir %s/tmp
AccessLog %s/log/access_log
ErrorLog %s/log/error_log
PageLog %s/log/page_log
Sandboxing Relaxed
""" % ((folder,) * 7))
with open(os.path.join(etc, "cups-pdf.conf"), "w") as f:
    f.write("Out %s\nAnonDirName %s\nLabel 0\nGrp root\nLog %s/log\n" % (out, out, folder))
script = """
set -e
mount --bind %s /etc/cups
exec cupsd -f -c /etc/cups/cupsd.conf -s /etc/cups/cups-files.conf
""" % etc
log = open(os.path.join(folder, "cupsd.out"), "w")
daemon = subprocess.Popen(["unshare", "--mount", "--propagation", "private", "sh", "-c", script],
                          stdout=log, stderr=log)
env = dict(os.environ, CUPS_SERVER=socket)
ready = False
for _ in range(250):
    if os.path.exists(socket) and subprocess.run(["lpstat", "-r"], env=env, capture_output=True).returncode == 0:
        ready = True
        break
    if daemon.poll() is not None:
        break
    time.sleep(0.04)
if ready and with_queue:
    ready = subprocess.run(["lpadmin", "-p", "PDF", "-E", "-v", "cups-pdf:/", "-P",
                            "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"], env=env, capture_output=True).returncode == 0
    subprocess.run(["lpadmin", "-d", "PDF"], env=env, capture_output=True)
print("ready" if ready else "failed", socket, flush=True)
try:
    sys.stdin.read()
finally:
    daemon.terminate()
    daemon.wait()
    shutil.rmtree(folder, ignore_errors=True)
