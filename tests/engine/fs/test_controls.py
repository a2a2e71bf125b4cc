"""The control file the engine's test servers read before each request: STATE/control.json,
a JSON object the tests write. Countdowns (integers) are used up one per use; other values
are taken once."""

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

    def take(self, key):
        """One use of a countdown or a one-shot value; None when absent."""
        with self.lock:
            c = self.all()
            if key not in c:
                return None
            v = c[key]
            if isinstance(v, int) and not isinstance(v, bool) and v > 1:
                c[key] = v - 1
            else:
                del c[key]
            with open(self.path, "w") as f:
                json.dump(c, f)
            return v
