"""The simulated scale (kolvar sim) for the tests, over TCP and a
pseudo-terminal."""

from __future__ import annotations

import os
import socket
import subprocess
from pathlib import Path
from typing import Iterator, List

import pytest

REPOSITORY = Path(__file__).resolve().parents[2]
KOLVAR = os.environ.get("KOLVAR_PROGRAM", str(REPOSITORY / "build" / "apps" / "kolvar"))


class Sim:
    """kolvar sim in a child process, told what to do through its input."""

    def __init__(self, *arguments: str) -> None:
        self.arguments = list(arguments)
        self.process = subprocess.Popen(
            [KOLVAR, "sim", "--settle", "0", *arguments], stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        first = self.process.stdout.readline()
        if "Simulated TQS scale" not in first:
            self.stop()
            raise RuntimeError(f"kolvar sim did not start: {first!r}")
        self.banner = first
        self.address = ""
        if "127.0.0.1:" in first:
            port = first.split("127.0.0.1:")[1].split()[0].rstrip(").")
            self.address = f"127.0.0.1:{port}"

    def tell(self, command: str) -> str:
        """Types a command and returns the simulator's answer line."""
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        while True:
            line = self.process.stdout.readline()
            if not line or line.startswith("scale:"):
                return line

    def stop(self) -> None:
        if self.process.poll() is None:
            try:
                self.process.stdin.write("quit\n")
                self.process.stdin.close()
            except BrokenPipeError:
                pass
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()


@pytest.fixture
def sim() -> Iterator[Sim]:
    s = Sim("--tcp-server", "0")
    yield s
    s.stop()


@pytest.fixture
def sims() -> Iterator[List[Sim]]:
    both = [Sim("--tcp-server", "0"), Sim("--tcp-server", "0")]
    yield both
    for s in both:
        s.stop()


@pytest.fixture
def pty_sim(tmp_path: Path) -> Iterator[Sim]:
    s = Sim("--pty", "--link", str(tmp_path / "scale"))
    s.link = str(tmp_path / "scale")
    yield s
    s.stop()


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
