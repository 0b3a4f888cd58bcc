#!/usr/bin/env python3
"""A scale poller in plain Python, written the way most people would: a
blocking socket, send W, read until CR ETX, take the number.

The benchmark drives it over standard input: each line holding a count N
asks for N requests, answered by one JSON line with each request's time in
microseconds and the CPU time the requests took.

    python3 python_poller.py HOST PORT
"""
import json
import socket
import sys
import time


def get_weight(sock):
    sock.sendall(b"W\r")
    reply = b""
    while not reply.endswith(b"\r\x03"):
        chunk = sock.recv(1024)
        if not chunk:
            raise SystemExit("python_poller: the scale closed the connection")
        reply += chunk
    field = reply[1:].split(b"\r\n")[0]
    return float(field.split()[0])


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: python_poller.py HOST PORT")
    sock = socket.create_connection((sys.argv[1], int(sys.argv[2])))
    for line in sys.stdin:
        count = int(line)
        times = []
        cpu_start = time.process_time()
        for _ in range(count):
            start = time.perf_counter()
            get_weight(sock)
            times.append((time.perf_counter() - start) * 1e6)
        cpu = time.process_time() - cpu_start
        print(json.dumps({"us": times, "cpu_s": cpu}), flush=True)


if __name__ == "__main__":
    main()
