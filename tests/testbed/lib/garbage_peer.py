#!/usr/bin/env python3
"""A peer that accepts TCP connections and speaks no SSH a client could use. Each port has its own way
of breaking the protocol before any log-in:

  22    random bytes (the same 4 KiB to every connection), then silence until the client closes
  2201  an SSH-1 greeting, then silence
  2202  a real SSH-2 greeting, then a reset (RST) once the client's key exchange has begun

Usage: garbage_peer.py ADDRESS"""
import random
import selectors
import socket
import struct
import sys

RANDOM_BYTES = random.Random(20261007).randbytes(4096)
SSH1_GREETING = b"SSH-1.5-OpenSSH_3.9p1\r\n"
SSH2_GREETING = b"SSH-2.0-OpenSSH_9.2p1\r\n"


def greet(port: int, peer: socket.socket) -> None:
    if port == 22:
        peer.sendall(RANDOM_BYTES)
    elif port == 2201:
        peer.sendall(SSH1_GREETING)
    else:
        peer.sendall(SSH2_GREETING)


def reset(peer: socket.socket) -> None:
    # A zero linger time makes close() send RST instead of FIN.
    peer.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    peer.close()


def main() -> None:
    address = sys.argv[1]
    selector = selectors.DefaultSelector()
    for port in (22, 2201, 2202):
        listener = socket.create_server((address, port), backlog=128)
        selector.register(listener, selectors.EVENT_READ, ("listener", port))
    while True:
        for key, _ in selector.select():
            role, port = key.data
            sock = key.fileobj
            if role == "listener":
                peer, _ = sock.accept()
                try:
                    greet(port, peer)
                except OSError:
                    peer.close()
                    continue
                selector.register(peer, selectors.EVENT_READ, ("peer", port))
                continue
            try:
                data = sock.recv(65536)
            except OSError:
                data = b""
            if not data:
                selector.unregister(sock)
                sock.close()
            elif port == 2202 and b"\x14" in data:
                # SSH_MSG_KEXINIT (20) has arrived after the client's greeting: the exchange has begun.
                selector.unregister(sock)
                reset(sock)


if __name__ == "__main__":
    main()
