#!/usr/bin/env python3
"""The substitute for the maker's download and API servers: HTTPS with the bed's own test CA.

Serves /install.sh (the substitute official installer, read from the installer folder at request time) and
/install/version (the version document). A path prefix chooses a behaviour; prefixes can be combined, e.g.
/slow/5/status/404/install.sh. README.md lists them.

Usage: maker_server.py --state DIR --host H --port P --cert FILE --key FILE --installer-dir DIR
"""
import argparse
import json
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

VERSION = "1.4.0"
DEFAULT_REVISION = "rev-cloud-0001"
SHELL_TYPE = "text/x-shellscript"
JSON_TYPE = "application/json"


class Reply:
    """What a request is answered with; the variants change it step by step."""

    def __init__(self, status=200, body=b"", content_type="text/plain; charset=utf-8"):
        self.status = status
        self.body = body
        self.content_type = content_type
        self.headers = {}


class MakerHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "orva-bed-maker/1"
    # A client that stops talking is dropped after this many seconds.
    timeout = 60

    def do_GET(self):  # noqa: N802 (the name http.server calls)
        parts = [p for p in self.path.split("?", 1)[0].split("/") if p]
        try:
            reply = self.route(parts)
        except ValueError as fault:
            reply = Reply(400, f"bad request: {fault}\n".encode())
        self.send_reply(reply)

    def route(self, parts):
        if not parts:
            return Reply(404, b"not found\n")
        head, rest = parts[0], parts[1:]
        if head == "slow" and rest:
            time.sleep(float(rest[0]))
            return self.route(rest[1:])
        if head == "status" and rest:
            status = int(rest[0])
            return Reply(status, f"status {status} chosen by the test\n".encode(), "text/plain; charset=utf-8")
        if head == "empty":
            reply = self.route(rest)
            reply.status, reply.body = 200, b""
            return reply
        if head == "notorva":
            reply = self.route(rest)
            reply.status, reply.content_type = 200, SHELL_TYPE + "; charset=utf-8"
            reply.body = b"#!/bin/sh\necho 'a shell script of somebody else'\nexit 0\n"
            return reply
        if head == "crlf":
            reply = self.route(rest)
            reply.body = reply.body.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
            return reply
        if head == "latin1":
            # The same bytes, declared as Latin-1: a reader that honours the declaration sees every UTF-8
            # sequence as two or three Latin-1 characters.
            reply = self.route(rest)
            reply.content_type = reply.content_type.split(";")[0] + "; charset=iso-8859-1"
            return reply
        if head == "nocharset":
            reply = self.route(rest)
            reply.content_type = reply.content_type.split(";")[0]
            return reply
        if head == "redirect":
            # Points the client at plain http, which it must not follow.
            target = "http://%s:%d/%s" % (self.server.server_address[0], self.server.server_address[1], "/".join(rest))
            reply = Reply(302, b"moved\n")
            reply.headers["Location"] = target
            return reply
        if parts == ["install.sh"]:
            return self.installer()
        if head == "numrev":
            return self.version_document(int_revision=True, parts=rest)
        if head == "norev":
            return self.version_document(revision=None, parts=rest)
        if head == "rev" and rest:
            return self.version_document(revision=rest[0], parts=rest[1:])
        if head == "notjson":
            reply = self.route(rest)
            reply.body = b"<html>this is not JSON</html>\n"
            return reply
        if parts == ["install", "version"]:
            return self.version_document()
        return Reply(404, b"not found\n")

    def installer(self):
        path = self.server.installer_dir / "orva-install.sh"
        try:
            body = path.read_bytes()
        except OSError:
            return Reply(404, b"no installer\n")
        return Reply(200, body, SHELL_TYPE + "; charset=utf-8")

    def current_revision(self):
        try:
            return (self.server.installer_dir / "REVISION").read_text(encoding="utf-8").strip() or DEFAULT_REVISION
        except OSError:
            return DEFAULT_REVISION

    def version_document(self, revision="", int_revision=False, parts=("install", "version")):
        if list(parts) != ["install", "version"]:
            return Reply(404, b"not found\n")
        document = {"version": VERSION}
        if int_revision:
            document["revision"] = 20250101
        elif revision is not None:
            document["revision"] = revision or self.current_revision()
        return Reply(200, json.dumps(document).encode("utf-8"), JSON_TYPE)

    def send_reply(self, reply):
        try:
            self.send_response(reply.status)
            self.send_header("Content-Type", reply.content_type)
            self.send_header("Content-Length", str(len(reply.body)))
            for name, value in reply.headers.items():
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(reply.body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True

    def log_message(self, format, *args):  # noqa: A002 (the signature http.server calls)
        sys.stderr.write("%s %s\n" % (time.strftime("%Y-%m-%dT%H:%M:%S"), format % args))
        sys.stderr.flush()


class MakerServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, context, installer_dir):
        self.context = context
        self.installer_dir = installer_dir
        super().__init__(address, MakerHandler)

    def get_request(self):
        # The TLS handshake runs in the request's own thread, so a client that never finishes it blocks
        # nobody else.
        sock, address = self.socket.accept()
        return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        sys.stderr.write("%s error with %s: %s\n" % (time.strftime("%Y-%m-%dT%H:%M:%S"), client_address,
                                                     sys.exc_info()[1]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--state", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--installer-dir", required=True)
    args = parser.parse_args()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server = MakerServer((args.host, args.port), context, Path(args.installer_dir))
    sys.stderr.write("serving https://%s:%d/ (thread %s)\n" % (args.host, args.port, threading.get_ident()))
    sys.stderr.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
