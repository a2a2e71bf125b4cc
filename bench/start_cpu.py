#!/usr/bin/env python3
"""The CPU one start of the program costs, from its launch to its first screen at rest.

Starts the real `lumora` on a private Xvfb over a fresh home that holds the start-up
answers (as the screen tests' homes do), asks its walk channel until the screen is at rest
(idle, the same views twice running), then prints the CPU seconds the process used (user +
system, its threads and the helpers it waited for) and the wall seconds, and ends it.

    bench/start_cpu.py PROGRAM ANSWERED_HOME [runs, default 5] [WxH, default 1024x768]

ANSWERED_HOME is a home folder holding the stored answers (.local/share/lumora), copied
afresh for each run; given the walk_tests binary of a build folder instead, the home is
the one its projects screen walk makes, taken as that walk's program starts. The program's resources are those of its own folder, or of
$LUMORA_APPLICATION_DIR when set. A first start, not counted, makes the media framework's
list of plugins the counted ones share. Pin it with taskset, and give the load beside the
figures.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time


def ask(path, request):
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(30)
            s.connect(path)
            s.sendall((request + "\n").encode())
            reply = b""
            while not reply.endswith(b"\n"):
                part = s.recv(65536)
                if not part:
                    return None
                reply += part
            return json.loads(reply)
    except (OSError, ValueError):
        return None


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    # utime, stime, cutime, cstime
    return sum(int(v) for v in fields[11:15]) / ticks


def home_of_walk(walk_tests, into):
    """The home the screen walk gives its program, copied as the program starts."""
    build = os.path.dirname(os.path.abspath(walk_tests))
    source = os.path.dirname(os.path.dirname(build))
    program = os.path.join(build, "lumora")
    env = dict(os.environ, LUMORA_SOURCE_DIR=source, LUMORA_APPLICATION_DIR=build,
               LUMORA_SYSTEM_CONFIG_DIR=os.path.join(build, "tests", "no-system-settings"),
               LUMORA_ARTIFACT_DIR=os.path.join(into, "artifacts"))
    walk = subprocess.Popen([walk_tests, "--gtest_filter=LumoraWalkXTest.Projects"], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    home = os.path.join(into, "home")
    try:
        while walk.poll() is None and not os.path.exists(home):
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    if os.readlink(f"/proc/{pid}/exe") != program:
                        continue
                    with open(f"/proc/{pid}/environ", "rb") as f:
                        found = dict(e.split(b"=", 1) for e in f.read().split(b"\0") if b"=" in e)
                except OSError:
                    continue
                shutil.copytree(found[b"HOME"].decode(), home, symlinks=True)
                break
            time.sleep(0.005)
    finally:
        # The walk ends its own program and screen.
        walk.wait()
    if not os.path.exists(home):
        raise SystemExit("the projects screen walk started no program")
    return home


def start_xvfb(size):
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", size + "x24", "-nolisten", "tcp"],
                              pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        part = os.read(read, 16)
        if not part:
            raise SystemExit("Xvfb did not start")
        number += part
    os.close(read)
    return server, ":" + number.decode().strip()


def one_start(program, template, display, registry):
    scratch = tempfile.mkdtemp(prefix="lumora-start-")
    try:
        home = os.path.join(scratch, "home")
        runtime = os.path.join(scratch, "run")
        shutil.copytree(template, home, symlinks=True)
        os.mkdir(runtime, 0o700)
        sock = os.path.join(runtime, "walk.sock")
        build = os.environ.get("LUMORA_APPLICATION_DIR") or os.path.dirname(os.path.abspath(program))
        env = {k: v for k, v in os.environ.items()
               if k not in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "WAYLAND_DISPLAY", "LUMORA_HEADLESS")}
        env.update(HOME=home, XDG_RUNTIME_DIR=runtime, DISPLAY=display, SDL_VIDEODRIVER="x11",
                   DBUS_SESSION_BUS_ADDRESS="disabled:", LUMORA_WALK=sock, LUMORA_APPLICATION_DIR=build,
                   LUMORA_SYSTEM_CONFIG_DIR=os.path.join(home, "system-settings"),
                   ASAN_OPTIONS="detect_leaks=0:malloc_context_size=8")
        env["GST_REGISTRY_1_0"] = registry
        began = time.monotonic()
        proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        last, same, rest = None, 0, None
        while time.monotonic() - began < 120 and proc.poll() is None:
            idle = ask(sock, "idle")
            views = ask(sock, "tree views") if idle and idle.get("idle") else None
            now = json.dumps(views.get("objects")) if views and views.get("objects") else None
            same = same + 1 if now and now == last else 0
            last = now
            if same >= 2:
                rest = (cpu_seconds(proc.pid), time.monotonic() - began)
                break
            time.sleep(0.05)
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(20)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        return rest
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    program, template = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    size = sys.argv[4] if len(sys.argv) > 4 else "1024x768"
    kept = tempfile.mkdtemp(prefix="lumora-start-registry-")
    if os.path.isfile(template):
        template = home_of_walk(template, kept)
    server, display = start_xvfb(size)
    try:
        # The media framework's list of its plugins, made by a first start that is not counted
        # (the screen tests keep one for the run too).
        registry = os.path.join(kept, "media-plugins.bin")
        one_start(program, template, display, registry)
        for run in range(1, runs + 1):
            rest = one_start(program, template, display, registry)
            load = os.getloadavg()[0]
            if rest is None:
                print(f"start {run}: did not come to rest (load {load:.2f})")
            else:
                print(f"start {run}: {rest[0]:.2f} CPU-s to rest, {rest[1]:.2f} s wall (load {load:.2f})", flush=True)
    finally:
        shutil.rmtree(kept, ignore_errors=True)
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
