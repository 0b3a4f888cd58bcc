"""The host: the loop that runs a thread's scales (their timers, serial
ports and sockets). One host, one thread: a host belongs to the thread
that made it, and a call on it or on its scales from another thread raises
WrongThreadError and does nothing; only ``post`` crosses threads."""

from __future__ import annotations

import ctypes
import math
import threading
from typing import Callable, List, Optional

from . import _native
from ._native import check, lib

_default = threading.local()


class Host:
    """Runs the scales made on it. Each thread has a default one
    (``Host.default()``), which scales use unless given another."""

    def __init__(self) -> None:
        handle = ctypes.c_void_p()
        check(lib.kolvar_host_create(ctypes.byref(handle)))
        self._handle: Optional[int] = handle.value
        self._errors: List[BaseException] = []
        self._posts: dict[int, Callable[[], None]] = {}
        self._post_lock = threading.Lock()
        self._post_callback = _native.PostCallback(self._run_post)
        self._next_post = 1

    @classmethod
    def default(cls) -> "Host":
        """The calling thread's default host, made at the first use."""
        host = getattr(_default, "host", None)
        if host is None:
            host = _default.host = cls()
        return host

    @property
    def handle(self) -> int:
        if self._handle is None:
            raise RuntimeError("kolvar: the host is closed")
        return self._handle

    def map_serial_port(self, port: int, path: str) -> None:
        """Serial port ``port`` (as CommPort numbers it) opens ``path``."""
        self._call(lib.kolvar_host_map_serial_port, port, path.encode())

    def run_for(self, seconds: float) -> None:
        """Runs the loop for that many seconds; events arrive meanwhile."""
        self._call(lib.kolvar_host_run_for, float(seconds))

    def wait(self, seconds: float) -> None:
        """Waits up to that many seconds for something to do, and does it."""
        self._call(lib.kolvar_host_wait, float(seconds))

    def fileno(self) -> int:
        """A descriptor that is readable whenever the host has work (POSIX):
        watch it in another loop and call ``run_due``."""
        fd = ctypes.c_int(-1)
        self._call(lib.kolvar_host_event_descriptor, ctypes.byref(fd))
        return fd.value

    def run_due(self) -> None:
        """Runs what is due without waiting."""
        self._call(lib.kolvar_host_run_due)

    def seconds_until_due(self) -> float:
        """Seconds until the next timer: 0 when something is due,
        ``math.inf`` when no timer is set."""
        seconds = ctypes.c_double(0)
        self._call(lib.kolvar_host_seconds_until_due, ctypes.byref(seconds))
        return math.inf if seconds.value < 0 else seconds.value

    def post(self, call: Callable[[], None]) -> None:
        """Runs ``call`` on the host's thread at its next pass; safe from
        any thread."""
        with self._post_lock:
            key = self._next_post
            self._next_post += 1
            self._posts[key] = call
        check(lib.kolvar_host_post(self.handle, self._post_callback, key))

    def close(self) -> None:
        """Frees the host; its scales must be closed first."""
        if self._handle is not None:
            check(lib.kolvar_host_destroy(self._handle))
            self._handle = None
            if getattr(_default, "host", None) is self:
                _default.host = None

    def _run_post(self, key: Optional[int]) -> None:
        with self._post_lock:
            call = self._posts.pop(key or 0, None)
        if call is not None:
            self._guarded(call)

    def _guarded(self, call: Callable[..., None], *arguments: object) -> None:
        """Runs a Python handler inside C; what it raises is raised again by
        the host's call under way, not lost inside C."""
        try:
            call(*arguments)
        except BaseException as error:  # noqa: B902 - carried to the caller
            self._errors.append(error)

    def _raise_pending(self) -> None:
        if self._errors:
            error = self._errors.pop(0)
            self._errors.clear()
            raise error

    def _call(self, function, *arguments, kind: Optional[type] = None) -> None:
        code = function(self.handle, *arguments)
        self._raise_pending()
        check(code, kind)
