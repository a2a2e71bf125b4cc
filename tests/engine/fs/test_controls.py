"""The control file the engine's test servers read before each request: STATE/control.json,
a JSON object the tests write. Countdowns (integers) are used up one per use; other values
are taken once."""

import fcntl
import json
import os


class Controls:
    def __init__(self, state, lock):
        self.path = os.path.join(state, "control.json")
        self.lock = lock

    def all(self):
        try:
            with open(self.path) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def peek(self, key, default=None):
        with self.lock:
            return self.all().get(key, default)

    def change(self, edit):
        """edit(controls) may change them; it returns what to answer and whether it changed
        them, which are then written back."""
        with self.lock:
            # The tests put their file in place under this lock too (writeControlFile in
            # tests/support/ControlFile.h): one put between this read and the write below
            # would be lost under the file of before.
            fd = os.open(self.path + ".lock", os.O_RDONLY | os.O_CREAT | os.O_CLOEXEC, 0o644)
            try:
                fcntl.flock(fd, fcntl.LOCK_EX)
                c = self.all()
                answer, changed = edit(c)
                if changed:
                    # Aside and renamed over it: a reader never finds it half-written.
                    aside = self.path + ".taken"
                    with open(aside, "w") as f:
                        json.dump(c, f)
                    os.replace(aside, self.path)
                return answer
            finally:
                os.close(fd)

    def take(self, key):
        """One use of a countdown or a one-shot value; None when absent."""

        def use(c):
            if key not in c:
                return None, False
            v = c[key]
            if isinstance(v, int) and not isinstance(v, bool) and v > 1:
                c[key] = v - 1
            else:
                del c[key]
            return v, True

        return self.change(use)
