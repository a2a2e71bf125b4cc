#!/usr/bin/python3
"""A stand-in for the cloud drive's sync service and its identity service, for the engine's
tests, written from the service's interface as the client relies on it: the token endpoint
and the "/api/" endpoints over an account tree kept in a temporary folder.

  orvane_server.py PORT STATE CERT KEY

STATE is a folder the tests share with the server. config.json (read once) holds the
client id and secret, the accounts {"user": "password"} and the plain tokens that are
accepted as they stand. requests.log gets one line per request:
  METHOD URI|noevents=0/1|ius=<If-Unmodified-Since or ->|type=<Content-type or ->|auth=<token or ->
control.json is read before each request; countdowns are used up one per use:
  {"wipe": 1}            empty the account (new ids) before this request
  {"expire_tokens": 1}   forget every token handed out so far
  {"lose_upload": n}     the next n uploads are stored but their reply is lost (the
                         connection closes); the upload then shows as a protoresource
  {"search202": n}       that protoresource answers "still processing" n times, then is done
  {"proto_status": c}    the protoresource reports status c instead (with a message)
  {"proto_other_dir": 1} the protoresource names another folder
  {"fail_move_of": name} the next move of the item of that name answers 500
  {"touch": "/a/b"}      the file's modification time becomes far newer (another client)
  {"delete_status": s}   file deletions answer s
  {"quota": {...}}       the quota reply
  {"quota_hold": 1}      quota requests are held until the tests take this control away (a
                         control file without it; two minutes at most)
  {"rename_server": ["id", "name"]}  the item gets that name directly in the tree
                         (names ".", ".." or with "/" test the client)
  {"answer": [status, body, type]}  the next API request gets this reply instead
  {"quota_full": n}      the next n uploads are refused as the storage full (403 "exceeded quota")
  {"quota_full_of": name or [names]}  every upload of the items of those names is refused so
  {"quota_full_from": n} the n-th upload of the storage API (new or replacing) from now is
                         refused so; the ones before it pass
  {"other": [[op, ...], ...]}  changes by another client, made before this request, with
                         their notification events: ["rename", path, name],
                         ["move", path, folder path], ["trash", path], ["restore", id],
                         ["write", path, content], ["new", path, content], ["mkdir", path],
                         ["new", path, base64 content, "base64"] (binary content; "write" too),
                         ["delete", path], ["quota", used, total] (texts, GiB)
  {"drop_registration": 1}  the next poll finds its registration gone (404)
  {"lose_poll": 1}       the next poll with events loses its reply (they come again)
  {"hold": seconds}      how long a poll without events is held (default 1)
  {"slow_download": n}   the next n file downloads are sent in 20 parts 0.1 s apart (a slowed
                         server: the client's progress shows mid-transfer)
  {"slow_download_of": name or [names]}  every download of the items of those names is sent so (the
                         client's own state files are left at full speed)
  {"slow_step": seconds}  the pause between those parts (default 0.1)
  {"upload_wait": seconds}  the next upload is held that long before it is stored (other
                         requests go on meanwhile: the client's queued look shows)
  {"other_before_upload_of": [name, [[op, ...], ...]]}  the next upload of an item of that
                         name has those changes of another client made just before it (the
                         other's lock put up between a client's look for it and its own)
  {"upload_wait_of": [name, seconds]}  the next upload of the item of that name is held so (the
                         client's own state files go up meanwhile)
  {"upload_hold_of": name}  the next upload of the item of that name is held until the tests
                         take this control away (a control file without it), however long
                         the client takes to get there (two minutes at most)
  {"token_reply": [status, body, type]}  the next token request gets this reply
Push (the long-polling notifier's faults, push_* below):
  {"poll_reply": {"status": s, "body": text | "deep": n | "big": bytes}}  the next poll
                         gets this reply at once ("deep": n nested arrays, "big": a
                         200 reply of that many bytes whose "uid" is one long text)
  {"poll_drop": 1}       the next poll's connection closes without a reply (a poll on a
                         kept-alive connection finds it closed and keeps the drop: a
                         client sends it again at once on a new one, and that one is dropped)
  {"poll_hang": [seconds]}  the next poll is held that long, then closed without a reply
  {"refuse_registrations": n}  the next n registrations (POST) are answered 503 (a busy service)
A subscription must be a JSON object: "notification" with "type" "longpolling", an
integer "timeout" and a Boolean "verbose", and "resources", one object whose "uri" is a
text and whose "events" are "create", "update", "delete"; else 400 (push-subscriptions.log
gets one line a subscription: "ok" or the fault).

Listings: GET sync/index gives the root and the state collection with whole subtrees;
GET sync/directories (the root) and sync/directories/ID give the collection with whole
subtrees when the query holds recursive=true, else one level, each child with its "type"
(collections "application/vnd.orvane.halvane.collection") and no children.
Uploads take name, directory, created and modified from the query, or, sent as
multipart/form-data, from the form's fields (the content is the "data" field); the last
form is kept in multipart.json: its fields, the data field's file name and type.

Notifications: POST /api/notification registers; GET .../notification?registration_id=
&last_notification= is held until events come; DELETE unregisters. Changes through the
API make events with the request's transaction id unless it carried
"X-Halvane-No-Events: true".
"""

import base64
import datetime
import email.utils
import json
import os
import shutil
import ssl
import struct
import sys
import threading
import time
import urllib.parse
import uuid
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from test_controls import Controls

PORT = int(sys.argv[1])
STATE = sys.argv[2]
CERT, KEY = sys.argv[3], sys.argv[4]
LOCK = threading.RLock()
with open(os.path.join(STATE, "config.json")) as f:
    CONFIG = json.load(f)
TREE = os.path.join(STATE, "tree")
GENERATION = 0
TOKENS = set(CONFIG.get("plain_tokens", []))
NEXT_TOKEN = [0]
TID = [0]


CONTROLS = Controls(STATE, LOCK)


def handed_token(n):
    # Every character a bearer token may hold beside letters and digits: a client that
    # escapes or re-encodes it is refused, as the real service would.
    return "tok%d-._~+/==" % n
COLLECTION = "application/vnd.orvane.halvane.collection"
take, peek = CONTROLS.take, CONTROLS.peek


def as_list(value):
    return value if isinstance(value, list) else [] if value is None else [value]


def iso(t):
    return datetime.datetime.fromtimestamp(int(t), datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


class Node:
    def __init__(self, name, is_dir, parent):
        self.id = uuid.uuid4().hex[:12]
        self.name = name
        self.is_dir = is_dir
        self.parent = parent
        self.children = []
        self.data = b""
        self.modified = int(time.time())
        self.created = self.modified


class Account:
    def __init__(self):
        self.ids = {}
        self.root = self.add(Node("", True, None))
        self.tsdata = self.add(Node("tsdata_collection", True, None))
        self.protos = []

    def add(self, node):
        self.ids[node.id] = node
        if node.parent is not None:
            node.parent.children.append(node)
        return node

    def remove(self, node):
        for c in list(node.children):
            self.remove(c)
        node.parent.children.remove(node)
        del self.ids[node.id]

    def forget(self, node):
        """Off the tree and its ids, keeping its subtree (the trash)."""
        def drop(n):
            self.ids.pop(n.id, None)
            for c in n.children:
                drop(c)
        drop(node)
        node.parent.children.remove(node)

    def child(self, folder, name):
        for c in folder.children:
            if c.name.lower() == name.lower():
                return c
        return None

    def by_path(self, path):
        node = self.root
        for part in [p for p in path.split("/") if p]:
            if part == "_tsdata_" and node is self.root:
                node = self.tsdata
                continue
            node = self.child(node, part) if node else None
        return node

    def listing(self, node, depth=-1):
        """The node with `depth` levels of children (-1: all); children past the last
        level carry their type and no children."""
        kind = "directories" if node.is_dir else "files"
        d = {"id": "/api/sync/%s/%s" % (kind, node.id), "name": node.name,
             "modified": iso(node.modified), "created": iso(node.created),
             "type": COLLECTION if node.is_dir else "application/octet-stream"}
        if node is self.root:
            del d["name"]
            d["tsdata"] = "/api/sync/directories/" + self.tsdata.id
        if node.is_dir and depth != 0:
            d["children"] = [self.listing(c, depth - 1) for c in node.children]
        elif not node.is_dir:
            d["size"] = len(node.data)
        return d

    def save(self):
        # The tree on disk, for the tests to look at: written whole into a new folder, then
        # the link "tree" turned to it at once, so a reader never sees one half-written.
        # The previous folder stays for a reader still inside it.
        # Most answers change nothing: what would be written is compared with what was, and
        # an unchanged tree is not written again (a whole copy per answer took most of a
        # sync's time on a busy disk).
        def shape(node):
            if not node.is_dir:
                return (node.name, node.modified, node.data)
            return (node.name, tuple(shape(c) for c in node.children if written(c)))

        def written(node):
            return node.name not in ("", ".", "..") and "/" not in node.name

        now = (shape(self.root), shape(self.tsdata))
        if now == getattr(self, "written", None) and os.path.lexists(TREE):
            return
        self.written = now
        global GENERATION
        GENERATION += 1
        folder = "%s.%d" % (TREE, GENERATION)

        def put(node, path):
            if node.is_dir:
                os.makedirs(path, exist_ok=True)
                for c in node.children:
                    if written(c):
                        put(c, os.path.join(path, c.name))
            else:
                with open(path, "wb") as f:
                    f.write(node.data)
                os.utime(path, (node.modified, node.modified))
        put(self.root, folder)
        put(self.tsdata, os.path.join(folder, "_tsdata_"))
        link = TREE + ".link"
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(folder, link)
        os.replace(link, TREE)
        shutil.rmtree("%s.%d" % (TREE, GENERATION - 2), ignore_errors=True)


ACCOUNT = [Account()]
EVENTS = []  # (seq, event)
REGS = {}  # id -> first seq it sees
CHANGED = threading.Condition(LOCK)
TRASH = {}  # id -> (node, parent)


def resource(node):
    return "/api/v1/%s/%s" % ("collections" if node.is_dir else "assets", node.id)


def meta(node):
    d = {"name": node.name, "modified": iso(node.modified), "created": iso(node.created)}
    if not node.is_dir:
        d["size"] = len(node.data)
    return d


STORAGE_TYPES = {"jpg": "image/jpeg", "jpeg": "image/jpeg", "gif": "image/gif", "bmp": "image/bmp",
                 "pdf": "application/pdf", "kldx": "application/x-pictorix", "psd": "application/octet-stream",
                 "cr2": "application/octet-stream", "tif": "image/tiff", "tiff": "image/tiff"}


def storage_type(name):
    return STORAGE_TYPES.get(name.rsplit(".", 1)[-1].lower() if "." in name else "", "image/png")


def png(width, height, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def layered_meta(node):
    if node.is_dir or not node.name.lower().endswith(".psd"):
        return {}
    try:
        d = json.loads(node.data.decode())
    except (ValueError, UnicodeDecodeError):
        return {}
    return {k: d[k] for k in ("width", "height", "layer") if k in d} if isinstance(d, dict) else {}


def emit(tid, event, res, data=None):
    with LOCK:
        seq = len(EVENTS) + 1
        e = {"timestamp": int(time.time() * 1000) + seq, "event": event, "resource": res}
        if tid:
            e["tid"] = tid
        if data is not None:
            e["data"] = data
        EVENTS.append((seq, e))
        CHANGED.notify_all()


def emit_added(tid, node):
    emit(tid, "update", resource(node.parent), {"detail": "resource_added", "uri": resource(node),
                                                 "metadata": meta(node)})


def other_change(op):
    acc = ACCOUNT[0]
    tid = "other-%d" % (len(EVENTS) + 1)
    kind = op[0]
    if kind == "quota":
        emit(tid, "update", "/api/v1/profile/quota", {"storage_used": op[1], "storage_quota": op[2]})
        return
    if kind == "restore":
        node, parent = TRASH.pop(op[1])
        node.parent = parent
        parent.children.append(node)

        def put_back(n):
            acc.ids[n.id] = n
            for c in n.children:
                put_back(c)
        put_back(node)
        emit(tid, "update", resource(node) + "/metadata/trashed", {"value": "false"})
        return
    node = acc.by_path(op[1])
    if kind in ("new", "mkdir"):
        parent = acc.by_path(op[1].rsplit("/", 1)[0])
        node = acc.add(Node(op[1].rsplit("/", 1)[1], kind == "mkdir", parent))
        if kind == "new":
            # A fourth element "base64": the content is binary (a project file), so encoded.
            node.data = base64.b64decode(op[2]) if op[3:] == ["base64"] else op[2].encode()
        emit_added(tid, node)
    elif kind == "rename":
        node.name = op[2]
        emit(tid, "update", resource(node) + "/metadata/name", {"value": op[2]})
    elif kind == "move":
        dest = acc.by_path(op[2])
        node.parent.children.remove(node)
        node.parent = dest
        dest.children.append(node)
        emit_added(tid, node)
    elif kind == "trash":
        TRASH[node.id] = (node, node.parent)
        acc.forget(node)
        emit(tid, "update", resource(node) + "/metadata/trashed", {"value": "true"})
    elif kind == "write":
        node.data = base64.b64decode(op[2]) if op[3:] == ["base64"] else op[2].encode()
        # Stamped when written, as the service does, and always past the version before: a
        # write ten seconds after the last one must still fail a client's If-Unmodified-Since.
        node.modified = max(node.modified + 10, int(time.time()))
        emit(tid, "update", resource(node))
    elif kind == "delete":
        acc.remove(node)
        emit(tid, "delete", resource(node))


def parse_time(text):
    try:
        return int(datetime.datetime.fromisoformat(text.replace("Z", "+00:00")).timestamp())
    except ValueError:
        return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # An answer's head and body go out in two writes: with Nagle's wait the body sat out the
    # client's delayed acknowledgement, some 40 ms an answer.
    disable_nagle_algorithm = True

    def log_message(self, fmt, *args):
        pass

    def log_request_line(self, token):
        line = "%s %s|noevents=%d|ius=%s|type=%s|auth=%s\n" % (
            self.command, self.path,
            1 if self.headers.get("X-Halvane-No-Events", "").lower() == "true" else 0,
            self.headers.get("If-Unmodified-Since", "-"), self.headers.get("Content-type", "-"), token or "-")
        with LOCK:
            with open(os.path.join(STATE, "requests.log"), "a") as f:
                f.write(line)

    def reply(self, status, body=b"", ctype="application/json", headers=None):
        with LOCK:
            # The tree on disk is current before the client hears the answer.
            ACCOUNT[0].save()
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
        elif isinstance(body, str):
            body = body.encode()
            if ctype == "application/json":
                ctype = "text/plain"
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.end_headers()
        if not getattr(self, "slowly", False):
            self.wfile.write(body)
            return
        self.slowly = False
        # Other requests go on meanwhile: the lock taken for this request is let go.
        LOCK.release()
        try:
            step = max(1, len(body) // 20)
            for at in range(0, len(body), step):
                self.wfile.write(body[at:at + step])
                self.wfile.flush()
                time.sleep(float(peek("slow_step", 0.1)))
        finally:
            LOCK.acquire()

    def tid(self):
        if self.headers.get("X-Halvane-No-Events", "").lower() == "true":
            return {}
        TID[0] += 1
        return {"x-halvane-tid": "tid-%d" % TID[0]}

    def body(self):
        n = int(self.headers.get("Content-Length", "0") or 0)
        data = self.rfile.read(n) if n else b""
        # A body cut short (the client stopped mid-upload) is no request: a real server
        # stores nothing of it.
        if len(data) < n:
            self.close_connection = True
            raise ConnectionAbortedError("request body cut short")
        return data

    def do_POST(self):
        self.handle_any()

    def do_GET(self):
        self.handle_any()

    def do_PUT(self):
        self.handle_any()

    def do_DELETE(self):
        self.handle_any()

    def setup(self):
        super().setup()
        self.served = 0  # requests on this connection so far

    def handle_any(self):
        self.served += 1
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        q = {k: v[0] for k, v in query.items()}
        if url.path.startswith("/tosk/") and url.path != "/tosk/token":
            return IDENTITY.handle(self, url.path, q)
        if url.path == "/tosk/token":
            form = self.form()
            if form.get("grant_type") in ("authorization_code", "refresh_token"):
                return IDENTITY.handle(self, url.path, q, form)
            return self.token(form)
        auth = self.headers.get("Authorization", "")
        token = auth[len("Bearer "):] if auth.startswith("Bearer ") else None
        self.log_request_line(token)
        # One read of the controls for the entries every request looks for: one absent from
        # it needs no use.
        held = CONTROLS.all()

        def taken(key):
            return take(key) if key in held else None

        if taken("wipe"):
            with LOCK:
                ACCOUNT[0] = Account()
        # Expiry and the check under one lock: requests arriving together are all refused.
        with LOCK:
            if taken("expire_tokens"):
                TOKENS.clear()
                TOKENS.update(CONFIG.get("plain_tokens", []))
            known = token in TOKENS
        if not known:
            self.body()
            return self.reply(401, {"error": "invalid token"})
        for op in taken("other") or []:
            with LOCK:
                other_change(op)
        canned = taken("answer")
        if canned:
            self.body()
            return self.reply(canned[0], canned[1].encode(), canned[2])
        renamed = taken("rename_server")
        if renamed:
            with LOCK:
                ACCOUNT[0].ids[renamed[0]].name = renamed[1]
        touched = taken("touch")
        if touched:
            with LOCK:
                ACCOUNT[0].by_path(touched).modified += 100000
        with LOCK:
            self.api(url.path, q)

    def form(self):
        form = urllib.parse.parse_qs(self.body().decode(), keep_blank_values=True)
        return {k: v[0] for k, v in form.items()}

    def token(self, f):
        with LOCK:
            with open(os.path.join(STATE, "requests.log"), "a") as log:
                log.write("POST /tosk/token|grant=%s|scope=%s\n" % (f.get("grant_type"), f.get("scope")))
        canned = take("token_reply")
        if canned:
            return self.reply(canned[0], canned[1].encode(), canned[2])
        if f.get("client_id") != CONFIG["client_id"] or f.get("client_secret") != CONFIG["client_secret"]:
            return self.reply(401, {"error": "unknown client"})
        if f.get("grant_type") != "password" or CONFIG["accounts"].get(f.get("username")) != f.get("password"):
            return self.reply(400, {"error": "wrong user name or password"})
        with LOCK:
            NEXT_TOKEN[0] += 1
            tok = handed_token(NEXT_TOKEN[0])
            TOKENS.add(tok)
        return self.reply(200, {"access_token": tok, "token_type": "bearer"})

    def api(self, path, q):
        acc = ACCOUNT[0]
        parts = [p for p in path.split("/") if p][1:]  # after "api"
        m = self.command
        if parts == ["notification"]:
            return self.notification(q)
        if len(parts) >= 4 and parts[0].startswith("v") and parts[1] in ("assets", "collections") and \
                parts[3] == "metadata" and m == "GET":
            node = acc.ids.get(parts[2])
            if node is None:
                return self.reply(404, {"error": "no such asset"})
            if parts[4:] == ["rootcontext"]:
                chain = []
                p = node.parent
                while p is not None:
                    chain.insert(0, {"id": "/api/v1/collections/" + p.id})
                    p = p.parent
                return self.reply(200, {"value": chain})
            return self.reply(200, meta(node))
        # The user's sync directories and their cache folders: {"sync_dirs": [...]} is the
        # list, {"cache_delete_status": s} the deletions' answer.
        if parts == ["v1", "sync", "directories"] and m == "GET":
            return self.reply(200, peek("sync_dirs", []))
        if len(parts) == 4 and parts[:3] == ["v1", "sync", "directories"] and m == "DELETE":
            return self.reply(peek("cache_delete_status", 200), {})
        if parts == ["sync", "index"] and m == "GET":
            return self.reply(200, [acc.listing(acc.root), acc.listing(acc.tsdata)])
        if parts == ["profile", "quota"] and m == "GET":
            if peek("quota_hold"):
                LOCK.release()
                try:
                    until = time.time() + 120
                    while peek("quota_hold") and time.time() < until:
                        time.sleep(0.05)
                finally:
                    LOCK.acquire()
            return self.reply(200, peek("quota", {"storage_remaining": "1.5", "storage_quota": 2}))
        if parts == ["search"] and m == "POST":
            if self.headers.get("Content-Type", "").startswith("multipart/form-data"):
                self.multipart(q)
                if "scope" in q or json.loads(q.get("q", "{}")).get("type") == COLLECTION + ".root":
                    return self.storage_search(q)
            return self.search(q)
        if parts and parts[0] == "storage":
            return self.storage(parts[1:], q)
        if parts == ["assets"] and m == "POST":
            return self.storage_upload(q)
        depth = -1 if q.get("recursive") == "true" else 1
        if parts == ["sync", "directories"] and m == "GET":
            return self.reply(200, [acc.listing(acc.root, depth)])
        if len(parts) == 3 and parts[:2] == ["sync", "directories"] and m == "GET":
            node = acc.ids.get(parts[2])
            if not node or not node.is_dir:
                return self.reply(404, {"error": "no such folder"})
            return self.reply(200, [acc.listing(node, depth)])
        if parts == ["sync", "directories"] and m == "POST":
            return self.make_folder(q)
        if parts == ["sync", "files"] and m == "POST":
            return self.upload(None, q)
        if len(parts) == 3 and parts[0] == "sync" and parts[1] in ("files", "directories"):
            node = acc.ids.get(parts[2])
            is_dir = parts[1] == "directories"
            if not node or node.is_dir != is_dir or node.parent is None:
                self.body()
                return self.reply(404, {"error": "no such item"})
            if m == "GET" and not is_dir:
                self.slowly = bool(take("slow_download")) or node.name in as_list(peek("slow_download_of"))
                return self.reply(200, node.data, "application/octet-stream", self.tid())
            if m == "PUT" and "old_directory" in q:
                return self.move(node, q)
            if m == "PUT" and not is_dir:
                return self.upload(node, q)
            if m == "DELETE":
                tid = self.tid()
                if tid:
                    TRASH[node.id] = (node, node.parent)
                    emit(tid["x-halvane-tid"], "update", resource(node) + "/metadata/trashed", {"value": "true"})
                    acc.forget(node)
                else:
                    acc.remove(node)
                status = peek("delete_status", 200) if not is_dir else 204
                if not is_dir:
                    take("delete_status")
                return self.reply(status, b"", "text/plain", tid)
        self.body()
        return self.reply(404, {"error": "no such endpoint"})

    def notification(self, q):
        if self.command == "POST":
            body = json.loads(self.body().decode() or "{}")
            if body.get("notification", {}).get("type") != "longpolling" or push_subscription_fault(body):
                return self.reply(400, {"error": "bad subscription"})
            if take("refuse_registrations"):
                return self.reply(503, {"error": "busy"})
            reg = "reg %d&x" % (len(REGS) + 1)  # a text that needs escaping in a query
            REGS[reg] = len(EVENTS)
            return self.reply(201, {"registration_id": reg})
        reg = q.get("registration_id", "")
        if self.command == "DELETE":
            REGS.pop(reg, None)
            return self.reply(200, {})
        if push_poll_controls(self):
            return
        if take("drop_registration"):
            REGS.pop(reg, None)
        if reg not in REGS:
            return self.reply(404, {"error": "unknown registration"})
        last = int(q["last_notification"]) if "last_notification" in q else REGS[reg]
        deadline = time.time() + float(peek("hold", 1))
        while True:
            events = [e for seq, e in EVENTS if seq > last]
            if events or time.time() >= deadline:
                break
            CHANGED.wait(max(0.01, deadline - time.time()))
        if events and take("lose_poll"):
            self.close_connection = True
            self.connection.shutdown(2)
            return
        uid = str(len(EVENTS)) if events else str(last)
        return self.reply(200, {"uid": uid, "events": events})

    def make_folder(self, q):
        acc = ACCOUNT[0]
        parent = acc.ids.get(q.get("directory", ""))
        name = q.get("name", "")
        if not parent or not parent.is_dir:
            return self.reply(404, {"error": "no such folder"})
        if acc.child(parent, name):
            return self.reply(403, {"error": "name already exists in directory"})
        node = acc.add(Node(name, True, parent))
        tid = self.tid()
        if tid:
            emit_added(tid["x-halvane-tid"], node)
        return self.reply(201, {}, headers=dict(tid, Location="/api/sync/directories/" + node.id))

    def move(self, node, q):
        acc = ACCOUNT[0]
        if peek("fail_move_of") == node.name:
            take("fail_move_of")
            return self.reply(500, {"error": "move failed"})
        if node.parent.id != q["old_directory"]:
            return self.reply(409, {"error": "old_directory is not the parent"})
        dest = acc.ids.get(q.get("directory", q["old_directory"]))
        name = q.get("name", node.name)
        if not dest or not dest.is_dir:
            return self.reply(404, {"error": "no such folder"})
        other = acc.child(dest, name)
        if other is not None and other is not node:
            return self.reply(403, "destination exists", "text/plain")
        moved, renamed = node.parent is not dest, node.name != name
        node.parent.children.remove(node)
        node.parent = dest
        node.name = name
        dest.children.append(node)
        tid = self.tid()
        if tid and moved:
            emit_added(tid["x-halvane-tid"], node)
        if tid and renamed:
            emit(tid["x-halvane-tid"], "update", resource(node) + "/metadata/name", {"value": name})
        return self.reply(200, {}, headers=tid)

    def multipart(self, q):
        """The form's fields into q; the content of its data field."""
        ctype = self.headers.get("Content-Type", "")
        boundary = ctype.split("boundary=", 1)[1].encode()
        kept = {"fields": {}, "filename": None, "data_type": None}
        data = b""
        for chunk in self.body().split(b"--" + boundary)[1:]:
            if chunk.startswith(b"--"):
                break
            head, _, value = chunk[2:].partition(b"\r\n\r\n")
            value = value[:-2]
            headers = {}
            for line in head.decode().split("\r\n"):
                k, _, v = line.partition(": ")
                headers[k.lower()] = v
            disp = dict(p.strip().split("=", 1) for p in headers.get("content-disposition", "").split(";")
                        if "=" in p)
            name = disp.get("name", "").strip('"')
            if name == "data":
                data = value
                kept["filename"] = disp.get("filename", "").strip('"')
                kept["data_type"] = headers.get("content-type")
            else:
                q[name] = value.decode()
                kept["fields"][name] = value.decode()
        with open(os.path.join(STATE, "multipart.json"), "w") as f:
            json.dump(kept, f)
        return data

    def upload(self, node, q):
        acc = ACCOUNT[0]
        if self.headers.get("Content-Type", "").startswith("multipart/form-data"):
            data = self.multipart(q)
        else:
            data = self.body()
        wait = take("upload_wait")
        held = peek("upload_wait_of")
        if held and held[0] == (node.name if node else q.get("name")):
            wait = take("upload_wait_of")[1]
        if peek("upload_hold_of") == (node.name if node else q.get("name")):
            LOCK.release()
            try:
                until = time.time() + 120
                while peek("upload_hold_of") is not None and time.time() < until:
                    time.sleep(0.05)
            finally:
                LOCK.acquire()
        if wait:
            LOCK.release()
            try:
                time.sleep(float(wait))
            finally:
                LOCK.acquire()
        raced = peek("other_before_upload_of")
        if raced and raced[0] == (node.name if node else q.get("name")):
            for op in take("other_before_upload_of")[1]:
                other_change(op)
        if take("quota_full") or (node.name if node else q.get("name")) in as_list(peek("quota_full_of")):
            return self.reply(403, b"exceeded quota", "text/plain")
        if node is None:
            parent = acc.ids.get(q.get("directory", ""))
            if not parent or not parent.is_dir:
                return self.reply(404, {"error": "no such folder"})
            if acc.child(parent, q.get("name", "")):
                return self.reply(403, "name already exists in directory", "text/plain")
            node = acc.add(Node(q.get("name", ""), False, parent))
        else:
            ius = self.headers.get("If-Unmodified-Since")
            if ius:
                limit = email.utils.parsedate_to_datetime(ius).timestamp()
                if node.modified > limit:
                    return self.reply(412, {"error": "changed since"})
        node.data = data
        node.modified = parse_time(q.get("modified", "")) or int(time.time())
        node.created = parse_time(q.get("created", "")) or node.modified
        if take("lose_upload"):
            acc.protos.append({"name": node.name, "id": node.id, "dir": node.parent.id,
                               "rounds": int(peek("search202", 0))})
            ACCOUNT[0].save()
            self.close_connection = True
            self.connection.shutdown(2)
            return
        headers = self.tid()
        if headers and self.command == "POST":
            emit_added(headers["x-halvane-tid"], node)
        elif headers:
            emit(headers["x-halvane-tid"], "update", resource(node))
        if self.command == "POST":
            headers["Location"] = "/api/sync/files/" + node.id
        return self.reply(201 if self.command == "POST" else 200, {}, headers=headers)

    # The storage API the application's cloud screens use: items are "/storage/ID" under
    # "/api"; {"trashed": {"name": value}} marks items of the listing as trashed. Items are
    # typed by their extension (image/png when it says nothing). The service renders every
    # file itself: "tile" is a 64 x 32 PNG, "source?width=W&format=png" a W x W/2 PNG (a
    # document of 1600 x 800, so W at most 1600), and a "layers" query a 40 x 20 PNG whose
    # red is the number of layers named; a layered file's content may be the JSON of its
    # metadata (width, height, layer.layers), which its metadata then carries.
    def storage_item(self, node):
        item = {"id": "/storage/" + node.id, "type": COLLECTION if node.is_dir else storage_type(node.name)}
        if node.is_dir or node.name != "unnamed":
            item["name"] = node.name
        if not node.is_dir:
            item["size"] = len(node.data)
        trashed = peek("trashed", {})
        if node.name in trashed:
            item["trashed"] = trashed[node.name]
        return item

    def storage_search(self, q):
        acc = ACCOUNT[0]
        if "scope" not in q:
            return self.reply(200, [{"id": "/storage/" + acc.root.id}])
        ids = json.loads(q["scope"])
        node = acc.ids.get(ids[0].split("/")[-1]) if ids else None
        if node is None or not node.is_dir:
            return self.reply(404, {"error": "no such collection"})
        return self.reply(200, [self.storage_item(c) for c in node.children])

    def storage(self, rest, q):
        node = ACCOUNT[0].ids.get(rest[0]) if rest else None
        if node is None:
            return self.reply(404, {"error": "no such item"})
        if self.command == "PUT" and rest[1:] == [] and not node.is_dir:
            # A replacement: the multipart's "data" field becomes the file's content.
            data = self.multipart(q)
            if take("quota_full_from") == 1:
                return self.reply(403, b"exceeded quota", "text/plain")
            node.data = data
            node.modified = int(time.time())
            return self.reply(200, {"id": "/storage/" + node.id})
        if rest[1:] == ["metadata"]:
            return self.reply(200, dict(meta(node), **layered_meta(node)))
        if rest[1:] == [] and q.get("download") == "true":
            return self.reply(200, node.data, "application/octet-stream")
        if "layers" in q:
            return self.reply(200, png(40, 20, (len(json.loads(q["layers"])), 0, 0)), "image/png")
        if rest[1:] == [] and q.get("format") == "png":
            width = max(1, min(int(q.get("width", "1600")), 1600))
            return self.reply(200, png(width, max(1, width // 2), (200, 120, 40)), "image/png")
        if rest[1:] == ["tile"]:
            return self.reply(200, png(64, 32, (40, 120, 200)), "image/png")
        if len(rest) == 2:
            return self.reply(200, b"rendition " + rest[1].encode() + b" of " + node.name.encode(), "image/png")
        return self.reply(400, {"error": "unknown request"})

    def storage_upload(self, q):
        acc = ACCOUNT[0]
        data = self.multipart(q)
        if take("quota_full_from") == 1:
            return self.reply(403, b"exceeded quota", "text/plain")
        with open(os.path.join(STATE, "multipart.json")) as f:
            name = json.load(f)["filename"]
        ids = json.loads(q.get("collections", "[]"))
        folder = acc.ids.get(ids[0].split("/")[-1]) if ids else None
        if folder is None or not folder.is_dir:
            return self.reply(400, {"error": "no collection"})
        node = Node(name, False, folder)
        node.data = data
        acc.add(node)
        return self.reply(201, {"id": "/storage/" + node.id})

    def search(self, q):
        acc = ACCOUNT[0]
        want = json.loads(q.get("q", "{}"))
        if want.get("type") != "application/vnd.orvane.halvane.protoresource":
            return self.reply(400, {"error": "unknown search"})
        for p in acc.protos:
            if p["name"] == urllib.parse.unquote(want.get("name", "")):
                status = peek("proto_status")
                directory = "other0000000" if peek("proto_other_dir") else p["dir"]
                entry = {"id": "/api/sync/files/" + p["id"], "directory": "/api/sync/directories/" + directory}
                if status:
                    entry["status"] = {"code": status, "message": "the upload was rejected"}
                    return self.reply(200, [entry])
                if p["rounds"] > 0:
                    p["rounds"] -= 1
                    entry["status"] = {"code": 202, "message": "processing"}
                    return self.reply(200, [entry])
                acc.protos.remove(p)
                return self.reply(200, [])
        return self.reply(200, [])


# The sign-in page as a user meets it: the account's fields and its button, each a block of
# a colour of its own where a test finds it on the screen.
AUTHORIZE_PAGE = """<html><head><style>
html, body { margin: 0; height: 100%; background: #f0d890; }
input, button { position: absolute; left: 5%; width: 90%; height: 18%; border: 0; font-size: 20px; }
::selection { background: #20c040; }
#u { top: 6%; background: #ffffff; } #p { top: 30%; background: #e0ffe0; }
#go { top: 60%; background: #3050d0; color: #ffffff; }
</style></head><body><form method="post">
<input id="u" name="username" autocomplete="off"><input id="p" name="password" type="password">
<button id="go" type="submit">Sign in</button></form></body></html>"""


class Identity:
    """The identity service of the application's own sign-in: the authorize page (a form
    the browser stand-in posts), the code grant with PKCE (S256), the refresh grant (each
    refresh token is used once and replaced), the native sign-in and a sign-out that
    revokes the token. identity.log gets one line per request: METHOD PATH?QUERY (the
    address as sent) and what was decided. Controls: {"refuse_refresh": 1},
    {"authorize_deny": 1} (the user cancels on the page), {"code_life": seconds}."""

    def __init__(self):
        self.codes = {}
        # Refresh tokens a test hands out itself (a sign-in of before): {"token": "user"}.
        self.refresh = dict(CONFIG.get("refresh_tokens", {}))
        self.users = {}

    def log(self, handler, what):
        with LOCK:
            with open(os.path.join(STATE, "identity.log"), "a") as f:
                f.write("%s %s|%s\n" % (handler.command, handler.path, what))

    def client_ok(self, f):
        return f.get("client_id") == CONFIG["client_id"] and f.get("client_secret") == CONFIG["client_secret"]

    def grant(self, handler, user, what):
        with LOCK:
            NEXT_TOKEN[0] += 1
            tok = handed_token(NEXT_TOKEN[0])
            rt = "rt-" + uuid.uuid4().hex
            TOKENS.add(tok)
            self.users[tok] = user
            self.refresh[rt] = user
        self.log(handler, what)
        return handler.reply(200, {"access_token": tok, "token_type": "bearer", "refresh_token": rt,
                                   "email": user.capitalize() + "@Example.com", "userId": "id-" + user,
                                   "expires_in": 3600})

    def handle(self, handler, path, q, form=None):
        f = form if form is not None else (handler.form() if handler.command == "POST" else {})
        if path == "/tosk/authorize":
            return self.authorize(handler, q, f)
        if path == "/tosk/token" and f.get("grant_type") == "authorization_code":
            return self.code_grant(handler, f)
        if path == "/tosk/token":
            return self.refresh_grant(handler, f)
        if path == "/tosk/login/v1/code" and handler.command == "POST":
            if not self.client_ok(f):
                self.log(handler, "unknown client")
                return handler.reply(401, {"error": "unknown client"})
            if CONFIG["accounts"].get(f.get("username")) != f.get("password"):
                self.log(handler, "wrong password")
                return handler.reply(400, {"error": "wrong user name or password"})
            return self.grant(handler, f["username"], "native")
        if path == "/tosk/logout" and handler.command == "POST":
            tok = f.get("access_token")
            if not self.client_ok(f) or tok not in self.users:
                self.log(handler, "logout refused")
                return handler.reply(400, {"error": "unknown token"})
            with LOCK:
                user = self.users.pop(tok)
                TOKENS.discard(tok)
                for rt in [r for r, u in self.refresh.items() if u == user]:
                    del self.refresh[rt]
            self.log(handler, "logout " + user)
            return handler.reply(200, {})
        self.log(handler, "unknown")
        return handler.reply(404, {"error": "no such endpoint"})

    def authorize(self, handler, q, f):
        if q.get("client_id") != CONFIG["client_id"] or q.get("code_challenge_method") != "S256" or \
                not q.get("redirect_uri", "").startswith("http://127.0.0.1:"):
            self.log(handler, "authorize refused")
            return handler.reply(400, "bad authorize request")
        if handler.command == "GET":
            self.log(handler, "page")
            return handler.reply(200, AUTHORIZE_PAGE, "text/html")
        target = q["redirect_uri"]
        if take("authorize_deny"):
            self.log(handler, "denied")
            loc = target + "?" + urllib.parse.urlencode({"error": "access_denied", "state": q.get("state", "")})
            return handler.reply(302, "", "text/plain", {"Location": loc})
        user = f.get("username")
        if CONFIG["accounts"].get(user) != f.get("password"):
            self.log(handler, "wrong password")
            return handler.reply(200, "<p>wrong user name or password</p>", "text/html")
        code = uuid.uuid4().hex
        with LOCK:
            self.codes[code] = {"user": user, "challenge": q.get("code_challenge"), "redirect": target,
                                "until": time.time() + float(peek("code_life", 60))}
        self.log(handler, "code")
        loc = target + "?" + urllib.parse.urlencode({"code": code, "state": q.get("state", "")})
        return handler.reply(302, "", "text/plain", {"Location": loc})

    def code_grant(self, handler, f):
        import base64
        import hashlib
        if not self.client_ok(f):
            self.log(handler, "unknown client")
            return handler.reply(401, {"error": "invalid_client"})
        with LOCK:
            entry = self.codes.pop(f.get("code"), None)
        verifier = f.get("code_verifier", "")
        challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).decode().rstrip("=")
        if entry is None or entry["until"] < time.time() or entry["redirect"] != f.get("redirect_uri") or \
                entry["challenge"] != challenge:
            self.log(handler, "code refused")
            return handler.reply(400, {"error": "invalid_grant"})
        return self.grant(handler, entry["user"], "code")

    def refresh_grant(self, handler, f):
        if not self.client_ok(f):
            self.log(handler, "unknown client")
            return handler.reply(401, {"error": "invalid_client"})
        with LOCK:
            user = self.refresh.pop(f.get("refresh_token"), None)
        if user is None or take("refuse_refresh"):
            self.log(handler, "refresh refused")
            return handler.reply(400, {"error": "invalid_grant"})
        return self.grant(handler, user, "refresh")


# ---- push: the long-polling notifier's subscription check and poll faults ----

def push_subscription_fault(body):
    """The fault of a subscription body, or None; every subscription is logged."""
    fault = None
    n = body.get("notification") if isinstance(body, dict) else None
    res = body.get("resources") if isinstance(body, dict) else None
    if not isinstance(n, dict) or n.get("type") != "longpolling":
        fault = "notification"
    elif "timeout" in n and (not isinstance(n.get("timeout"), int) or isinstance(n.get("timeout"), bool)):
        fault = "timeout"
    elif not isinstance(n.get("verbose"), bool):
        fault = "verbose"
    elif not isinstance(res, list) or len(res) != 1 or not isinstance(res[0], dict):
        fault = "resources"
    elif not isinstance(res[0].get("uri"), str):
        fault = "uri"
    elif "events" in res[0] and res[0].get("events") != ["create", "update", "delete"]:
        fault = "events"
    with LOCK:
        with open(os.path.join(STATE, "push-subscriptions.log"), "a") as f:
            f.write("%s timeout=%s\n" % (fault or "ok", n.get("timeout") if isinstance(n, dict) else "-"))
    return fault


def push_poll_controls(handler):
    """Answers the poll itself when a push fault is asked for; True then."""
    canned = take("poll_reply")
    if canned:
        status = canned.get("status", 200)
        if "deep" in canned:
            body = "[" * canned["deep"] + "]" * canned["deep"]
        elif "big" in canned:
            body = '{"uid": "' + "x" * canned["big"] + '"}'
        else:
            body = canned.get("body", "")
        handler.reply(status, body.encode(), "application/json")
        return True
    # A client rightly sends a request again when a kept-alive connection dies under it: the
    # drop is kept for the poll that opened a connection of its own.
    if peek("poll_drop") and (handler.served > 1 or take("poll_drop")):
        handler.close_connection = True
        handler.connection.shutdown(2)
        return True
    hang = take("poll_hang")
    if hang:
        # Waiting on the condition lets the other requests through meanwhile.
        deadline = time.time() + float(hang[0])
        while time.time() < deadline:
            CHANGED.wait(max(0.01, deadline - time.time()))
        handler.close_connection = True
        return True
    return False


IDENTITY = Identity()


def watch_parent():
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)


def main():
    threading.Thread(target=watch_parent, daemon=True).start()
    server = ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(CERT, KEY)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    ACCOUNT[0].save()
    server.serve_forever()


if __name__ == "__main__":
    main()
