#!/usr/bin/env python3
"""HTTP/1.1 report server for the crash-report client tests.

Listens on 127.0.0.1 on an ephemeral port (HTTPS with --cert/--key), prints
"PORT <n>" on stdout, then answers one JSON line on stdout per command line
read from stdin:

  requests         every request received so far, in arrival order:
                   {"method", "path", "headers": [[name, value]...], "body"}
                   with the body in Base64
  answer <json>    queues the answer for the next request that has none:
                   {"status": 200, "headers": [[name, value]...], "body": text}
                   or {"never": true} (the request is read and never answered)
                   or {"close": true} (the connection is closed without an answer)
                   or {"hold": true, ...} (answered once released)
  release          lets every held answer go
  quit             lets everything go and exits (so does the end of stdin)

A request without a queued answer gets 200 with {"id": "<32 hex digits>"}.
"""

import argparse
import base64
import json
import ssl
import sys
import threading
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.records = []
        self.answers = []
        self.release = threading.Event()
        self.quit = threading.Event()

    def take(self, record):
        with self.lock:
            self.records.append(record)
            if self.answers:
                return self.answers.pop(0)
        return {"status": 200, "body": json.dumps({"id": uuid.uuid4().hex})}


STATE = State()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        answer = STATE.take({
            "method": self.command,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": base64.b64encode(body).decode("ascii"),
        })
        if answer.get("never"):
            STATE.quit.wait()
            self.close_connection = True
            return
        if answer.get("close"):
            self.close_connection = True
            return
        if answer.get("hold"):
            STATE.release.wait()
        data = answer.get("body", "").encode("utf-8")
        self.send_response(int(answer.get("status", 200)))
        for name, value in answer.get("headers", []):
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = do_POST = do_PUT = do_DELETE = handle_any


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)

    def reply(value):
        print(json.dumps(value), flush=True)

    for line in sys.stdin:
        command, _, argument = line.strip().partition(" ")
        if command == "requests":
            with STATE.lock:
                reply(list(STATE.records))
        elif command == "answer":
            with STATE.lock:
                STATE.answers.append(json.loads(argument))
            reply({"ok": True})
        elif command == "release":
            STATE.release.set()
            reply({"ok": True})
        elif command == "quit":
            reply({"ok": True})
            break
        else:
            reply({"error": "unknown command " + command})
    STATE.release.set()
    STATE.quit.set()
    server.shutdown()


if __name__ == "__main__":
    main()
