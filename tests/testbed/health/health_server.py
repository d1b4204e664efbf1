#!/usr/bin/python3
"""The gateway's health endpoint on a substitute controller: http://0.0.0.0:8088/api/health.

It answers with the body kept in /opt/orva-gateway/health.json, read at every request, so the installed
gateway decides what the probe sees (the installer writes it; a test may change it through `bed ctl`).
Without that file it answers 503 with an empty body. `systemctl start orva-gateway` (the shim) starts it;
after it is listening it creates the file named by its one argument.
"""
import http.server
import pathlib
import sys

BODY = pathlib.Path("/opt/orva-gateway/health.json")
PORT = 8088


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/api/health":
            try:
                self._answer(200, "application/json", BODY.read_bytes())
            except OSError:
                self._answer(503, "text/plain", b"")
        elif self.path == "/":
            self._answer(200, "text/html; charset=utf-8", "<h1>ORVA Gateway (test bed)</h1>".encode())
        else:
            self._answer(404, "text/plain", b"not found")

    def _answer(self, status, content_type, body):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    server = http.server.ThreadingHTTPServer(("0.0.0.0", PORT), Handler)
    pathlib.Path(sys.argv[1]).touch()
    server.serve_forever()


if __name__ == "__main__":
    main()
