#!/usr/bin/env python3
"""Logs in to a VNC server on 127.0.0.1 as a viewer would, once for each
password on standard input (one a line, so none shows on a command line),
and prints "let in" or "refused" for each.

Usage: vnc_login.py PORT <passwords

Exit status 0, or 2 when the server offers a way in without a password or
does not speak the protocol: it must offer VNC password authentication
(security type 2) and nothing else.
"""
import socket
import struct
import subprocess
import sys

VNC_AUTH = 2


def receive(sock, size):
    data = b""
    while len(data) < size:
        chunk = sock.recv(size - len(data))
        if not chunk:
            raise ConnectionError("the server closed the connection")
        data += chunk
    return data


def response(challenge, password):
    # VNC authentication: the challenge encrypted with DES, the key being the
    # password's first 8 bytes (padded with NULs), each byte's bits reversed.
    key = (password.encode() + b"\0" * 8)[:8]
    key = bytes(int(f"{b:08b}"[::-1], 2) for b in key)
    des = subprocess.run(
        ["openssl", "enc", "-des-ecb", "-nopad", "-provider", "legacy", "-provider", "default",
         "-K", key.hex()],
        input=challenge, capture_output=True, check=True)
    return des.stdout


class NotVnc(Exception):
    pass


def login(port, password):
    """True when the server lets a viewer with this password in."""
    # A loaded machine (a parallel test run) can keep the server from
    # answering for several seconds; a minute still ends a hang.
    with socket.create_connection(("127.0.0.1", port), timeout=60) as sock:
        version = receive(sock, 12)
        if not version.startswith(b"RFB 003."):
            raise NotVnc(f"not a VNC server: {version!r}")
        sock.sendall(b"RFB 003.008\n")
        count = receive(sock, 1)[0]
        if count == 0:
            return False  # refused before authentication
        offered = list(receive(sock, count))
        if offered != [VNC_AUTH]:
            raise NotVnc(f"security types offered: {offered}, not VNC authentication alone")
        sock.sendall(bytes([VNC_AUTH]))
        sock.sendall(response(receive(sock, 16), password))
        return struct.unpack(">I", receive(sock, 4))[0] == 0


def main():
    port = int(sys.argv[1])
    try:
        for line in sys.stdin:
            print("let in" if login(port, line.rstrip("\n")) else "refused", flush=True)
    except NotVnc as problem:
        print(problem)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
