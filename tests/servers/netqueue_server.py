#!/usr/bin/env python3
"""HTTP/1.1 test server for the request-queue tests.

Listens on 127.0.0.1 on an ephemeral port, or on --port <n> (HTTPS with
--cert/--key), prints "PORT <n>" on stdout, then answers one JSON line on
stdout per command line read from stdin:

  requests [p]  every request received so far (on path p), in arrival order
  stats         {"held", "maxHeld", "active", "maxActive"}
  release [n]   lets the n oldest held answers go (all without n)
  quit          releases everything and exits (so does the end of stdin)

With --serve-dir <folder> it is a content service: every request is answered
with the file of the folder at the request's path (the query ignored), 200
with its bytes, or 404 when there is no such regular file; the routes below
are then off. Files may be changed while it runs.

Routes (the query string is ignored unless stated):
  /echo...            200, the request record as JSON
  /status/<code>      that status
  /hold/...           answers 200 once released
  /never              never answers; closes at quit
  /close              closes the connection without answering
  /redirect?to=U&code=C   redirect (default 302) to U
  /loop               redirects to itself
  /bytes/<n>          n pattern bytes (i % 251); honours "Range: bytes=a-"
  /bare-lf            raw answer whose lines end with a bare line feed
  /dup-header         the header X-Dup twice, "first" then "second"
  /gzip               gzip-encoded "hello gzip" when the client accepts it
  /set-cookie         sets the cookie seen=yes and redirects to /echo
"""

import argparse
import gzip
import json
import os
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, unquote, urlsplit


class State:
    def __init__(self):
        self.lock = threading.Condition()
        self.records = []
        self.held = []  # one threading.Event per held answer, oldest first
        self.max_held = 0
        self.active = 0
        self.max_active = 0
        self.quitting = False

    def record(self, entry):
        with self.lock:
            entry["index"] = len(self.records)
            self.records.append(entry)

    def enter(self):
        with self.lock:
            self.active += 1
            self.max_active = max(self.max_active, self.active)

    def leave(self):
        with self.lock:
            self.active -= 1

    def hold(self):
        event = threading.Event()
        with self.lock:
            if self.quitting:
                return
            self.held.append(event)
            self.max_held = max(self.max_held, len(self.held))
        event.wait()

    def release(self, count=None):
        with self.lock:
            n = len(self.held) if count is None else min(count, len(self.held))
            for event in self.held[:n]:
                event.set()
            del self.held[:n]
            return n

    def wait_for_quit(self):
        with self.lock:
            while not self.quitting:
                self.lock.wait()

    def quit(self):
        with self.lock:
            self.quitting = True
            self.lock.notify_all()
        self.release()


STATE = State()
TLS_CONTEXT = None
SERVE_DIR = None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in separate writes: without this, Nagle and
    # delayed acknowledgements add 40 ms to each answer.
    disable_nagle_algorithm = True
    server_version = "netqueue-test"
    sys_version = ""

    def setup(self):
        if TLS_CONTEXT is not None:
            self.request.settimeout(10)
            self.request = TLS_CONTEXT.wrap_socket(self.request, server_side=True)
            self.request.settimeout(None)
        super().setup()

    def log_message(self, format, *args):  # noqa: A002 - keep test output quiet
        pass

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (ConnectionError, ssl.SSLError, socket.timeout):
            self.close_connection = True

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            return self.rfile.read(length)
        if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
            data = b""
            while True:
                size = int(self.rfile.readline().strip().split(b";")[0], 16)
                if size == 0:
                    self.rfile.readline()
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        return b""

    def answer(self, code, body=b"", headers=()):
        self.send_response(code)
        for key, value in headers:
            self.send_header(key, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def serve(self):
        body = self.read_body()
        url = urlsplit(self.path)
        entry = {
            "method": self.command,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("latin-1"),
        }
        STATE.record(entry)
        STATE.enter()
        try:
            self.route(url, entry)
        finally:
            STATE.leave()

    def route(self, url, entry):
        path = url.path
        if SERVE_DIR is not None:
            self.serve_file(path)
            return
        query = parse_qs(url.query)
        if path.startswith("/echo"):
            self.answer(200, json.dumps(entry).encode(), [("Content-Type", "application/json")])
        elif path.startswith("/status/"):
            code = int(path[len("/status/"):])
            self.answer(code, ("status %d" % code).encode())
        elif path.startswith("/hold"):
            STATE.hold()
            self.answer(200, b"released")
        elif path == "/never":
            STATE.wait_for_quit()
            self.close_connection = True
        elif path == "/close":
            self.close_connection = True
        elif path == "/redirect":
            code = int(query.get("code", ["302"])[0])
            self.answer(code, b"", [("Location", query["to"][0])])
        elif path == "/loop":
            self.answer(302, b"", [("Location", "/loop")])
        elif path.startswith("/bytes/"):
            self.send_bytes(int(path[len("/bytes/"):]))
        elif path == "/bare-lf":
            self.wfile.write(b"HTTP/1.1 200 OK\nX-Two: 42\nX-Empty:\nContent-Length: 2\n"
                             b"Connection: close\n\nok")
            self.close_connection = True
        elif path == "/dup-header":
            self.answer(200, b"dup", [("X-Dup", "first"), ("X-Dup", "second")])
        elif path == "/gzip":
            if "gzip" in (self.headers.get("Accept-Encoding") or ""):
                self.answer(200, gzip.compress(b"hello gzip"), [("Content-Encoding", "gzip")])
            else:
                self.answer(200, b"hello gzip")
        elif path == "/set-cookie":
            self.answer(302, b"", [("Set-Cookie", "seen=yes; Path=/"), ("Location", "/echo")])
        else:
            self.answer(404, b"no such route")

    def serve_file(self, path):
        # Only what lies inside the folder is served.
        name = os.path.realpath(os.path.join(SERVE_DIR, unquote(path).lstrip("/")))
        if os.path.commonpath([name, SERVE_DIR]) != SERVE_DIR or not os.path.isfile(name):
            self.answer(404, b"no such file")
            return
        with open(name, "rb") as f:
            self.answer(200, f.read())

    def send_bytes(self, size):
        start = 0
        wanted = self.headers.get("Range")
        if wanted and wanted.startswith("bytes=") and wanted.endswith("-"):
            start = min(int(wanted[len("bytes="):-1]), size)
        body = bytes(i % 251 for i in range(start, size))
        if start:
            self.answer(206, body, [("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))])
        else:
            self.answer(200, body)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = serve


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False
    request_queue_size = 128

    def handle_error(self, request, client_address):
        # Refused handshakes and dropped connections are what tests provoke.
        pass


def reply(value):
    sys.stdout.write(json.dumps(value) + "\n")
    sys.stdout.flush()


def listen(port):
    if port == 0:
        return Server(("127.0.0.1", 0), Handler)
    # A fixed port may still be held by the server of the previous test for a
    # moment; reuse allows its connections in TIME_WAIT.
    Server.allow_reuse_address = True
    deadline = time.monotonic() + 10
    while True:
        try:
            return Server(("127.0.0.1", port), Handler)
        except OSError:
            if time.monotonic() >= deadline:
                raise
            time.sleep(0.05)


def main():
    global TLS_CONTEXT, SERVE_DIR
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--serve-dir")
    args = parser.parse_args()
    if args.cert:
        TLS_CONTEXT = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        TLS_CONTEXT.load_cert_chain(args.cert, args.key)
    if args.serve_dir:
        SERVE_DIR = os.path.realpath(args.serve_dir)

    server = listen(args.port)
    # A short poll interval: shutdown waits for the poll to end.
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05},
                     daemon=True).start()
    reply_line = "PORT %d\n" % server.server_address[1]
    sys.stdout.write(reply_line)
    sys.stdout.flush()

    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "requests":
            with STATE.lock:
                reply([r for r in STATE.records if len(words) < 2 or r["path"] == words[1]])
        elif words[0] == "stats":
            with STATE.lock:
                reply({"held": len(STATE.held), "maxHeld": STATE.max_held,
                       "active": STATE.active, "maxActive": STATE.max_active})
        elif words[0] == "release":
            reply({"released": STATE.release(int(words[1]) if len(words) > 1 else None)})
        elif words[0] == "quit":
            break
        else:
            reply({"error": "unknown command"})
    STATE.quit()
    server.shutdown()
    server.server_close()
    # Give released handlers a moment to answer before the process goes.
    time.sleep(0.05)
    reply({"bye": True})


if __name__ == "__main__":
    main()
