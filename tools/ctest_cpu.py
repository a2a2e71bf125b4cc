#!/usr/bin/env python3
"""The CPU seconds (user + system, the entry's processes and theirs) of CTest entries.

  tools/ctest_cpu.py BUILD_DIR [-R REGEX] [-j N] [--runs N]

Each entry runs as CTest would (its command, environment and working folder) in a
subprocess of its own, which waits for it and reports its children's rusage, so entries
run at once do not count each other. Prints one line an entry, the costliest first.
"""
import argparse
import json
import os
import re
import resource
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

RUNNER = r"""
import os, resource, signal, subprocess, sys, json
cmd, cwd, env = json.loads(sys.argv[1])
# The entry starts with the signals' default actions, as CTest gives them: a caller started in
# the background ignores SIGINT, which the program kept ignoring, and the table that ends it
# by each signal failed.
for s in (signal.SIGINT, signal.SIGQUIT, signal.SIGHUP, signal.SIGTERM):
    signal.signal(s, signal.SIG_DFL)
rc = subprocess.call(cmd, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
u = resource.getrusage(resource.RUSAGE_CHILDREN)
print(json.dumps([rc, u.ru_utime + u.ru_stime]))
"""


def entries(build, regex):
    listing = json.loads(subprocess.check_output(
        ["ctest", "-N", "--show-only=json-v1"], cwd=build))
    found = []
    for test in listing["tests"]:
        if regex and not re.search(regex, test["name"]):
            continue
        env = dict(os.environ)
        # The PATH the caller had: an interpreter's own folder put first (pyenv's) would give
        # the entries' helper scripts a python without their modules.
        own = os.path.dirname(sys.executable)
        env["PATH"] = os.pathsep.join(p for p in env.get("PATH", "").split(os.pathsep) if p != own)
        cwd = build
        disabled = False
        for prop in test.get("properties", []):
            if prop["name"] == "ENVIRONMENT":
                env.update(v.split("=", 1) for v in prop["value"])
            elif prop["name"] == "WORKING_DIRECTORY":
                cwd = prop["value"]
            elif prop["name"] == "DISABLED":
                disabled = prop["value"]
        if not disabled and test.get("command"):
            found.append((test["name"], test["command"], cwd, env))
    return found


def run(entry):
    name, cmd, cwd, env = entry
    out = subprocess.check_output(
        ["nice", "-n", "5", sys.executable, "-c", RUNNER, json.dumps([cmd, cwd, env])])
    rc, cpu = json.loads(out)
    return name, rc, cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("-R", dest="regex")
    parser.add_argument("-j", dest="jobs", type=int, default=4)
    parser.add_argument("--runs", type=int, default=1)
    args = parser.parse_args()
    found = entries(os.path.abspath(args.build), args.regex)
    totals = {}
    with ThreadPoolExecutor(args.jobs) as pool:
        for _ in range(args.runs):
            for name, rc, cpu in pool.map(run, found):
                totals.setdefault(name, []).append((cpu, rc))
    for name, runs in sorted(totals.items(), key=lambda item: -sum(c for c, _ in item[1])):
        figures = " ".join(f"{cpu:8.1f}" + ("" if rc == 0 else f"(rc {rc})") for cpu, rc in runs)
        print(f"{figures}  {name}")
    print(f"{sum(sum(c for c, _ in runs) for runs in totals.values()) / args.runs:8.1f}  total a run")


if __name__ == "__main__":
    main()
