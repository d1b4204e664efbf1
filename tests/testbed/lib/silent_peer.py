#!/usr/bin/env python3
"""A peer that accepts TCP connections and never sends a byte: it keeps each socket open until the other
side closes it. Usage: silent_peer.py ADDRESS PORT"""
import selectors
import socket
import sys


def main() -> None:
    address, port = sys.argv[1], int(sys.argv[2])
    listener = socket.create_server((address, port), backlog=128, reuse_port=False)
    selector = selectors.DefaultSelector()
    selector.register(listener, selectors.EVENT_READ)
    while True:
        for key, _ in selector.select():
            sock = key.fileobj
            if sock is listener:
                peer, _ = listener.accept()
                selector.register(peer, selectors.EVENT_READ)
                continue
            # Read and drop what the client sends; forget the socket once it is closed.
            try:
                data = sock.recv(65536)
            except OSError:
                data = b""
            if not data:
                selector.unregister(sock)
                sock.close()


if __name__ == "__main__":
    main()
