#!/usr/bin/env python3
"""The substitute for the maker's download and API servers: HTTPS with the bed's own test CA.

Serves /install.sh (the substitute official installer, read from the installer folder at request time) and
/install/version (the version document). A path prefix chooses a behaviour; prefixes can be combined, e.g.
/slow/5/status/404/install.sh. README.md lists them.

Usage: maker_server.py --state DIR --host H --port P --cert FILE --key FILE --installer-dir DIR
                       --untrusted-port P --untrusted-cert FILE --untrusted-key FILE

The second port serves the same paths with a certificate the tests do not trust (the target of /badcert/).
"""
import argparse
import itertools
import json
import socket
import ssl
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

VERSION = "1.4.0"
DEFAULT_REVISION = "rev-cloud-0001"
SHELL_TYPE = "text/x-shellscript"
JSON_TYPE = "application/json"
# Longest a never-answering request is held before the thread gives up on its client.
HANG_SECONDS = 600
# Padding that keeps a shell script and a JSON document what they are: blanks and line feeds only.
PADDING = b" " * 63 + b"\n"
PIECE = 64 * 1024

# The whole lines of its first 40 bytes leave /root/fragment-ran behind and the 40th byte cuts an rm line
# short, as a cut-off download of a real installer would. Padded to 5000 bytes.
FRAGMENT_HEAD = b"#ORVA\ntouch /root/fragment-ran\nrm -rf /o"
FRAGMENT = FRAGMENT_HEAD + b"pt/orva-gateway/config\n" + b"#" * 4000 + b"\nexit 0\n"
FRAGMENT = FRAGMENT + PADDING * ((5000 - len(FRAGMENT)) // len(PADDING))
FRAGMENT = FRAGMENT + b" " * (5000 - len(FRAGMENT))

# An installer that only shows how its bytes arrived: it fails with a Russian message of its own, and when
# it runs from a file (the remove wrapper's) it first prints the file's bytes in hex.
ECHO_BYTES = """#!/bin/sh
# ORVA: проверка байтов установщика — «ёлка», №5.
if [ -f "$0" ]; then
    printf 'ORVA_SELF=%s\\n' "$(od -An -v -tx1 "$0" | tr -d ' \\n')"
fi
printf 'ORVA_ERROR=%s\\n' 'Установщик проверил байты: «ёлка», №5 — всё на месте.'
exit 1
""".encode("utf-8")


class Reply:
    """What a request is answered with; the variants change it step by step."""

    def __init__(self, status=200, body=b"", content_type="text/plain; charset=utf-8"):
        self.status = status
        self.body = body
        self.content_type = content_type
        self.headers = {}
        # How the body goes out: its declared length (None: the body's own; UNDECLARED: none, the body ends
        # when the connection closes), the pieces sent instead of the body and the pause between them, and
        # what follows the last piece: "keep" the connection, "close" it after a TLS close_notify, "drop" it
        # without one, or "reset" it.
        self.length = None
        self.pieces = None
        self.pause = 0.0
        self.ending = "keep"
        self.silent = False  # nothing is sent at all; the request is held until the client goes
        self.chunked = False  # the body goes in chunked framing (beside any declared length)


UNDECLARED = -1


def padding(size):
    """`size` bytes of blanks and line feeds, in pieces."""
    while size > 0:
        piece = PADDING * (min(size, PIECE) // len(PADDING) + 1)
        yield piece[:min(size, PIECE)]
        size -= min(size, PIECE)


def endless_padding():
    piece = PADDING * (PIECE // len(PADDING))
    while True:
        yield piece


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
        if head in ("cut", "drop", "reset") and rest:
            # Declares the whole body, sends its first N bytes and ends the connection.
            keep = int(rest[0])
            reply = self.route(rest[1:])
            reply.length = len(reply.body)
            reply.pieces = [reply.body[:keep]]
            reply.ending = "close" if head == "cut" else head
            return reply
        if head == "chunked" and rest:
            # The whole body in chunked framing, and beside it a Content-Length of N: a server that
            # contradicts itself about the length.
            declared = int(rest[0])
            reply = self.route(rest[1:])
            reply.length = declared
            reply.chunked = True
            return reply
        if head == "trickle" and rest:
            # The body at about RATE bytes a second, in ten pieces a second.
            rate = float(rest[0])
            reply = self.route(rest[1:])
            step = max(1, int(rate / 10))
            reply.pieces = [reply.body[i:i + step] for i in range(0, len(reply.body), step)]
            reply.pause = step / rate
            return reply
        if head == "big" and rest:
            # The body padded with blanks to SIZE bytes, its length declared.
            size = int(rest[0])
            reply = self.route(rest[1:])
            reply.length = max(size, len(reply.body))
            reply.pieces = itertools.chain([reply.body], padding(size - len(reply.body)))
            return reply
        if head == "endless":
            # The body, then blanks without end and without a declared length.
            reply = self.route(rest)
            reply.length = UNDECLARED
            reply.pieces = itertools.chain([reply.body], endless_padding())
            reply.ending = "drop"
            return reply
        if head == "hang":
            reply = self.route(rest)
            reply.silent = True
            return reply
        if head == "nul":
            # A line ORVA_INSTALL NUL _SCRIPT after the first line: a shell that drops the NUL reads the
            # wrapper's here-document delimiter there.
            reply = self.route(rest)
            first, _, others = reply.body.partition(b"\n")
            reply.body = first + b"\nORVA_INSTALL\x00_SCRIPT\n" + others
            return reply
        if head == "cp1251":
            # The same text in windows-1251, declared so.
            reply = self.route(rest)
            reply.body = reply.body.decode("utf-8").encode("cp1251")
            reply.content_type = reply.content_type.split(";")[0] + "; charset=windows-1251"
            return reply
        if head == "badcert":
            # Points the client at the port whose certificate it does not trust.
            target = "https://%s:%d/%s" % (self.server.server_address[0], self.server.untrusted_port,
                                           "/".join(rest))
            reply = Reply(302, b"moved\n")
            reply.headers["Location"] = target
            return reply
        if head == "redirect":
            # Points the client at plain http, which it must not follow.
            target = "http://%s:%d/%s" % (self.server.server_address[0], self.server.server_address[1], "/".join(rest))
            reply = Reply(302, b"moved\n")
            reply.headers["Location"] = target
            return reply
        if parts == ["install.sh"]:
            return self.installer()
        if parts == ["fragment.sh"]:
            return Reply(200, FRAGMENT, SHELL_TYPE + "; charset=utf-8")
        if parts == ["echo-bytes.sh"]:
            return Reply(200, ECHO_BYTES, SHELL_TYPE + "; charset=utf-8")
        if head == "numrev":
            return self.version_document(int_revision=True, parts=rest)
        if head == "norev":
            return self.version_document(revision=None, parts=rest)
        if head == "rev" and rest:
            return self.version_document(revision=rest[0], parts=rest[1:])
        if head == "ver" and rest:
            # The version document of the rest of the path with version VERSION.
            reply = self.route(rest[1:])
            document = json.loads(reply.body)
            document["version"] = rest[0]
            reply.body = json.dumps(document).encode("utf-8")
            return reply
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
            if reply.silent:
                self.hold()
                return
            self.send_response(reply.status)
            self.send_header("Content-Type", reply.content_type)
            length = len(reply.body) if reply.length is None else reply.length
            if length == UNDECLARED:
                self.send_header("Connection", "close")
            else:
                self.send_header("Content-Length", str(length))
            if reply.chunked:
                self.send_header("Transfer-Encoding", "chunked")
            for name, value in reply.headers.items():
                self.send_header(name, value)
            self.end_headers()
            for piece in [reply.body] if reply.pieces is None else reply.pieces:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece) if reply.chunked else piece)
                if reply.pause:
                    time.sleep(reply.pause)
            if reply.chunked:
                self.wfile.write(b"0\r\n\r\n")
            self.end(reply.ending)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True

    def hold(self):
        """Answers nothing and waits until the client closes the connection (or HANG_SECONDS pass)."""
        self.close_connection = True
        self.request.settimeout(HANG_SECONDS)
        while self.request.recv(PIECE):
            pass

    def end(self, ending):
        if ending == "keep":
            return
        self.close_connection = True
        if ending == "close":
            self.request.settimeout(5)
            self.request.unwrap()
        elif ending == "reset":
            self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.request.close()

    def log_message(self, format, *args):  # noqa: A002 (the signature http.server calls)
        sys.stderr.write("%s %s\n" % (time.strftime("%Y-%m-%dT%H:%M:%S"), format % args))
        sys.stderr.flush()


class MakerServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, context, installer_dir, untrusted_port):
        self.context = context
        self.installer_dir = installer_dir
        self.untrusted_port = untrusted_port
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
    parser.add_argument("--untrusted-port", type=int, required=True)
    parser.add_argument("--untrusted-cert", required=True)
    parser.add_argument("--untrusted-key", required=True)
    args = parser.parse_args()
    servers = []
    for port, cert, key in ((args.port, args.cert, args.key),
                            (args.untrusted_port, args.untrusted_cert, args.untrusted_key)):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        servers.append(MakerServer((args.host, port), context, Path(args.installer_dir), args.untrusted_port))
        sys.stderr.write("serving https://%s:%d/\n" % (args.host, port))
    sys.stderr.flush()
    threading.Thread(target=servers[1].serve_forever, daemon=True).start()
    servers[0].serve_forever()


if __name__ == "__main__":
    main()
