#!/usr/bin/env python3
"""CPU seconds (user + system, the entry's processes and all they waited for) per CTest entry.

Runs each entry's command with its environment and working directory, each in a
subprocess of its own, at most JOBS at once, under `nice -n 5`, and prints one line an
entry: CPU seconds, wall seconds, exit code, name. Sorted by CPU, biggest first.

    tools/test_cpu.py BUILD_DIR [name regex, default: all] [jobs, default 4] [--json OUT]
"""

import concurrent.futures
import json
import os
import re
import resource
import subprocess
import sys
import time


def entries(build):
    listing = subprocess.run(["ctest", "-N", "--show-only=json-v1"], cwd=build, check=True,
                             capture_output=True, text=True).stdout
    for test in json.loads(listing)["tests"]:
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        if "command" in test and not props.get("DISABLED"):
            yield test["name"], test["command"], props


def measure(command, props, build):
    """Runs in a child process of its own, so its RUSAGE_CHILDREN is the entry's alone."""
    env = dict(os.environ)
    # The PATH the caller had: an interpreter's own folder put first (pyenv's) would give the
    # entries' helper scripts a python without their modules.
    own = os.path.dirname(sys.executable)
    env["PATH"] = os.pathsep.join(p for p in env.get("PATH", "").split(os.pathsep) if p != own)
    for item in props.get("ENVIRONMENT", []):
        key, _, value = item.partition("=")
        env[key] = value
    began = time.monotonic()
    code = subprocess.run(["nice", "-n", "5", *command], cwd=props.get("WORKING_DIRECTORY", build), env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    return used.ru_utime + used.ru_stime, time.monotonic() - began, code


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--json")]
    out = next((a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--json=")), None)
    if not args:
        raise SystemExit(__doc__)
    build = os.path.abspath(args[0])
    pattern = re.compile(args[1] if len(args) > 1 else ".")
    jobs = int(args[2]) if len(args) > 2 else 4
    chosen = [e for e in entries(build) if pattern.search(e[0])]
    results = {}
    # A process pool of one use per task: each entry's children are counted alone.
    with concurrent.futures.ProcessPoolExecutor(jobs, max_tasks_per_child=1) as pool:
        futures = {pool.submit(measure, command, props, build): name for name, command, props in chosen}
        for done in concurrent.futures.as_completed(futures):
            results[futures[done]] = done.result()
    total = 0.0
    for name, (cpu, wall, code) in sorted(results.items(), key=lambda r: -r[1][0]):
        total += cpu
        print(f"{cpu:9.1f} {wall:8.1f} {code:4d}  {name}")
    print(f"{total:9.1f} CPU-s in {len(results)} entries")
    if out:
        with open(out, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
