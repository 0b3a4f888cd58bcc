"""One scale: open it, weigh, zero and tare, hear its events."""

from __future__ import annotations

import ctypes
import time
from collections import deque
from typing import Any, Callable, Deque, Iterator, List, Optional, Union

from . import _native
from .errors import KolvarError, LinkError, RefusedError, RequestError
from .host import Host
from .readings import EVENT_NAMES, RESOLUTIONS, Counters, Event, Reading, Status
from ._native import check, lib, text_out

Resolution = str  # "standard", "high" or "metrology"
EventHandler = Callable[[Event], None]


def _resolution_number(resolution: Resolution) -> int:
    words = {"standard": 0, "std": 0, "high": 1, "metrology": 2, "metro": 2}
    try:
        return words[resolution]
    except KeyError:
        raise ValueError(
            f"kolvar: resolution {resolution!r} is none of 'standard', 'high', "
            "'metrology'") from None


def _split_address(address: str) -> tuple[str, int]:
    host, sep, port = address.rpartition(":")
    if not sep or not port.isdigit():
        raise ValueError(f"kolvar: {address!r} is no HOST:PORT, as 192.0.2.7:10001")
    return host.strip("[]"), int(port)


class Control:
    """Every member of the classic interface by name, exact as the control
    names them: ``scale.control.OpMode``, ``scale.control["Settings"] =
    "9600,E,7,1"``, ``scale.control.call("GetStdWt")``. A method with a
    by-reference argument returns ``(result, argument)``."""

    def __init__(self, scale: "Scale") -> None:
        object.__setattr__(self, "_scale", scale)

    @staticmethod
    def members() -> List[str]:
        """The members' names in slot order."""
        names = []
        for index in range(lib.kolvar_member_count()):
            m = _native.Member()
            check(lib.kolvar_member_at(index, ctypes.byref(m)))
            names.append(m.name.decode())
        return names

    @staticmethod
    def _member(name: str) -> _native.Member:
        m = _native.Member()
        check(lib.kolvar_find_member(name.encode(), ctypes.byref(m)))
        return m

    def get(self, name: str) -> Any:
        """A property's value (bool, int, float or str)."""
        member = self._member(name)
        value = _native.Value()
        return self._value_out(lambda: self._scale._call(
            lib.kolvar_get, name.encode(), ctypes.byref(value)), value, member.type)

    def set(self, name: str, value: Any) -> None:
        """Sets a property; the control converts numbers to its type."""
        self._scale._call(lib.kolvar_set, name.encode(), ctypes.byref(self._value_in(value)))

    def call(self, name: str, argument: Any = None) -> Any:
        """Calls a method; with a by-reference argument the result is
        ``(result, argument on return)``."""
        member = self._member(name)
        if not member.is_method:
            raise KolvarError(438, f"kolvar: {name} is a property, not a method")
        result = _native.Value()
        result_buffer = ctypes.create_string_buffer(4096)
        result.text, result.text_size = ctypes.cast(result_buffer, ctypes.c_char_p), 4096
        if member.argument_type == _native.TYPE_NONE:
            self._scale._call(lib.kolvar_call, name.encode(), None, ctypes.byref(result))
            return self._plain(result)
        arg = self._value_in(argument) if argument is not None else _native.Value()
        buffer = ctypes.create_string_buffer(64 * 1024)
        if arg.type == _native.TYPE_STRING:
            ctypes.memmove(buffer, arg.text, len(arg.text) + 1)
        arg.text, arg.text_size = ctypes.cast(buffer, ctypes.c_char_p), 64 * 1024
        self._scale._call(lib.kolvar_call, name.encode(), ctypes.byref(arg),
                          ctypes.byref(result))
        return self._plain(result), self._plain(arg)

    __getitem__ = get
    __setitem__ = set

    def __getattr__(self, name: str) -> Any:
        if name.startswith("_"):
            raise AttributeError(name)
        member = self._member(name)
        if member.is_method:
            return lambda argument=None: self.call(name, argument)
        return self.get(name)

    def __setattr__(self, name: str, value: Any) -> None:
        self.set(name, value)

    def __dir__(self) -> List[str]:
        return self.members()

    @staticmethod
    def _value_in(value: Any) -> _native.Value:
        v = _native.Value()
        if isinstance(value, bool):
            v.type, v.integer = _native.TYPE_BOOLEAN, int(value)
        elif isinstance(value, int):
            v.type, v.integer = _native.TYPE_LONG, value
        elif isinstance(value, float):
            v.type, v.number = _native.TYPE_SINGLE, value
        elif isinstance(value, str):
            v.type, v.text = _native.TYPE_STRING, value.encode()
        elif value is not None:
            raise TypeError(f"kolvar: a member takes bool, int, float or str, not {type(value).__name__}")
        return v

    @staticmethod
    def _plain(v: _native.Value) -> Any:
        if v.type == _native.TYPE_BOOLEAN:
            return bool(v.integer)
        if v.type in (_native.TYPE_INTEGER, _native.TYPE_LONG):
            return int(v.integer)
        if v.type == _native.TYPE_SINGLE:
            return float(f"{v.number:.7g}")
        if v.type == _native.TYPE_STRING:
            return ctypes.string_at(v.text, v.text_length).decode("utf-8", "replace")
        return None

    def _value_out(self, call, value: _native.Value, member_type: int) -> Any:
        size = 256
        while True:
            buffer = ctypes.create_string_buffer(size)
            value.text, value.text_size = ctypes.cast(buffer, ctypes.c_char_p), size
            try:
                call()
            except KolvarError as error:
                if error.number == _native.E_TRUNCATED and value.text_length + 1 > size:
                    size = value.text_length + 1
                    continue
                raise
            return self._plain(value)


class Scale:
    """One weighing scale on a serial port or TCP.

    Make one with ``Scale.serial(path)``, ``Scale.tcp("host:port")``,
    ``Scale.listen(port)`` or ``Scale.load("saved.kvp")``; each opens the
    link unless given ``open=False``. Use it as a context manager to close
    the link at the end::

        with kolvar.Scale.tcp("192.0.2.7:10001") as scale:
            print(scale.weigh())

    Every call runs on the thread that made the scale's host (by default
    the calling thread's own); a call from another thread raises
    WrongThreadError. A call that waits for the scale (``open``, ``weigh``
    and the other commands, at most 3 s a reply) lets other threads run
    meanwhile, and the scale's event handlers run inside it."""

    def __init__(self, host: Optional[Host] = None) -> None:
        """A new control, its link not yet chosen; the class methods below
        are the usual way in."""
        self._adopt(host, None)

    def _adopt(self, host: Optional[Host], saved: Optional[str]) -> None:
        self.host = host or Host.default()
        handle = ctypes.c_void_p()
        if saved is None:
            code = lib.kolvar_control_create(self.host.handle, ctypes.byref(handle))
        else:
            code = lib.kolvar_control_load(self.host.handle, saved.encode(), ctypes.byref(handle))
        self._handle: Optional[int] = None
        check(code)
        self._handle = handle.value
        self._handlers: List[EventHandler] = []
        self._event_callback = _native.EventCallback(self._on_c_event)
        check(lib.kolvar_set_event_callback(self._handle, self._event_callback, None))
        #: The classic interface by name.
        self.control = Control(self)

    # --- Making one -------------------------------------------------------

    @classmethod
    def serial(cls, path: str, settings: str = "9600,E,7,1", *, open: bool = True,
               host: Optional[Host] = None) -> "Scale":
        """A scale on a serial device ("/dev/ttyUSB0", "COM3"), with its
        line settings (baud, parity, data bits, stop bits)."""
        scale = cls(host)
        scale._call(lib.kolvar_use_serial, path.encode(), settings.encode())
        return scale._opened(open)

    @classmethod
    def tcp(cls, address: str, *, open: bool = True, host: Optional[Host] = None) -> "Scale":
        """A scale that serves TCP at ``"host:port"``."""
        name, port = _split_address(address)
        scale = cls(host)
        scale._call(lib.kolvar_use_tcp_client, name.encode(), port)
        return scale._opened(open)

    @classmethod
    def listen(cls, port: int, *, open: bool = True, host: Optional[Host] = None) -> "Scale":
        """A scale that connects to us: listens on ``port``; opening waits
        until the scale connects."""
        scale = cls(host)
        scale._call(lib.kolvar_use_tcp_server, int(port))
        return scale._opened(open)

    @classmethod
    def load(cls, path: str, *, open: bool = True, host: Optional[Host] = None) -> "Scale":
        """A saved control (a .kvp file, as ``save`` or ``kolvar --save``
        writes), with the link it names."""
        scale = cls.__new__(cls)
        scale._adopt(host, path)
        return scale._opened(open)

    def save(self, path: str) -> None:
        """Saves the control's settings to a .kvp file."""
        self._call(lib.kolvar_control_save, path.encode())

    def _opened(self, open_now: bool) -> "Scale":
        if open_now:
            try:
                self.open()
            except BaseException:
                self.close()
                raise
        return self

    # --- The link ---------------------------------------------------------

    def open(self) -> None:
        """Opens the link and probes the scale; LinkError says why not."""
        self._call(lib.kolvar_open, kind=LinkError)

    def close(self) -> None:
        """Closes the link and frees the control; later calls fail."""
        if self._handle is not None:
            check(lib.kolvar_control_destroy(self._handle))
            self._handle = None

    @property
    def is_open(self) -> bool:
        answer = ctypes.c_int(0)
        self._call(lib.kolvar_is_open, ctypes.byref(answer))
        return bool(answer.value)

    def __enter__(self) -> "Scale":
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:
            pass  # a finalizer on another thread cannot close it

    @property
    def auto_reconnect(self) -> bool:
        """Whether a link that went down is opened again by itself (events
        "reconnecting" and "reconnected")."""
        return bool(self.control.get("AutoReconnect"))

    @auto_reconnect.setter
    def auto_reconnect(self, on: bool) -> None:
        self._call(lib.kolvar_set_auto_reconnect, int(bool(on)))

    @property
    def link_error(self) -> tuple[int, str]:
        """Why the link last failed to open, reported an error or was lost:
        ``(number, text)``, ``(0, "")`` after a good opening."""
        number = ctypes.c_int32(0)
        text = text_out(lambda *a: lib.kolvar_link_error(self._live(), ctypes.byref(number), *a))
        return number.value, text

    # --- The scale commands ----------------------------------------------

    def weigh(self, resolution: Resolution = "standard") -> Reading:
        """One weighing: a Reading whose ``weight`` is None over or under
        capacity. RequestError when no good reply came."""
        reading = _native.Reading()
        self._call(lib.kolvar_weigh, _resolution_number(resolution), ctypes.byref(reading),
                   kind=RequestError)
        return Reading._from_c(reading)

    def weigh_settled(self, timeout: float = 10.0, resolution: Resolution = "standard") -> Reading:
        """Weighs until the weight settles (at most ten times a second), at
        most ``timeout`` seconds; RequestError says what it last showed."""
        reading = _native.Reading()
        self._call(lib.kolvar_weigh_settled, float(timeout), _resolution_number(resolution),
                   ctypes.byref(reading), kind=RequestError)
        return Reading._from_c(reading)

    def zero(self) -> Status:
        """Zeroes the scale; RefusedError when the scale did not take it."""
        return self._refusable("zero", lib.kolvar_zero, lib.kolvar_zero_refusal)

    def tare(self) -> Status:
        """Tares the scale; RefusedError when the scale did not take it."""
        return self._refusable("tare", lib.kolvar_tare, lib.kolvar_tare_refusal)

    def change_units(self) -> Status:
        """Switches the scale to its next units."""
        return self._status_command(lib.kolvar_change_units)

    def status(self) -> Status:
        """Asks the scale for its status."""
        return self._status_command(lib.kolvar_get_status)

    def _status_command(self, function) -> Status:
        status = _native.Status()
        self._call(function, ctypes.byref(status), kind=RequestError)
        return Status._from_c(status)

    def _refusable(self, command: str, function, refusal) -> Status:
        raw = _native.Status()
        self._call(function, ctypes.byref(raw), kind=RequestError)
        reasons = text_out(refusal, ctypes.byref(raw))
        status = Status._from_c(raw)
        if reasons:
            raise RefusedError(command, reasons.split("; "), status)
        return status

    # --- Events and streams ----------------------------------------------

    def on_event(self, handler: EventHandler) -> EventHandler:
        """Calls ``handler(event)`` for every event; usable as a decorator.
        Weights and statuses raise events only while notification is on
        (``notify``) and the scale is polled (``poll``) or asked."""
        self._handlers.append(handler)
        return handler

    def remove_handler(self, handler: EventHandler) -> None:
        self._handlers.remove(handler)

    def notify(self, weights: str = "every", statuses: str = "never") -> None:
        """When weights and statuses raise an event: "never", "every" time,
        or when "changed"."""
        words = {"never": 0, "every": 1, "changed": 2}
        try:
            self._call(lib.kolvar_set_notification, words[weights], words[statuses])
        except KeyError:
            raise ValueError("kolvar: notification is 'never', 'every' or 'changed'") from None

    def poll(self, rate: Optional[int] = 5, resolution: Resolution = "standard") -> None:
        """Lets the control weigh by itself ``rate`` times a second (1 to
        10, 0 as fast as the scale answers); None stops it."""
        if rate is None:
            self._call(lib.kolvar_set_updates, 0, 0)
        else:
            self._call(lib.kolvar_set_updates, _resolution_number(resolution) + 1, int(rate))

    def _reading_or_end(self, event: Event) -> Optional[Union[Reading, KolvarError]]:
        """What an event means to a stream of readings: a reading, the
        error that ends the stream (a link that closed with no
        reconnection to come), or nothing."""
        if event.code == 1 and event.reading is not None:
            return event.reading
        if event.code == 3 and not self.auto_reconnect:
            number, text = self.link_error
            return LinkError(number or 3, text or "kolvar: the link closed")
        return None

    def readings(self, rate: int = 5, resolution: Resolution = "standard",
                 timeout: float = 10.0) -> Iterator[Reading]:
        """The readings of the control's own polling, as they come, for as
        long as the loop asks::

            for reading in scale.readings(rate=5):
                print(reading.weight)

        A link that closes ends it with LinkError, unless ``auto_reconnect``
        is on; no reading within ``timeout`` seconds raises RequestError."""
        queue: Deque[Union[Reading, KolvarError]] = deque()

        def collect(event: Event) -> None:
            item = self._reading_or_end(event)
            if item is not None:
                queue.append(item)

        self.on_event(collect)
        self.notify("every", "never")
        self.poll(rate, resolution)
        try:
            while True:
                deadline = time.monotonic() + timeout
                while not queue:
                    left = deadline - time.monotonic()
                    if left <= 0:
                        raise RequestError(4, f"kolvar: no reading within {timeout:g} s")
                    self.host.wait(left)
                item = queue.popleft()
                if isinstance(item, KolvarError):
                    raise item
                yield item
        finally:
            if self._handle is not None:
                self.remove_handler(collect)
                try:
                    self.poll(None)
                except KolvarError:
                    pass  # closed, or left on another thread: nothing polls on

    def last_reading(self) -> Reading:
        """The last decoded reading, as the control holds it."""
        reading = _native.Reading()
        self._call(lib.kolvar_last_reading, ctypes.byref(reading))
        return Reading._from_c(reading)

    # --- Health -----------------------------------------------------------

    @property
    def counters(self) -> Counters:
        c = _native.Counters()
        self._call(lib.kolvar_read_counters, ctypes.byref(c))
        return Counters._from_c(c)

    def reset_counters(self) -> None:
        self._call(lib.kolvar_reset_counters)

    # --- Inside -----------------------------------------------------------

    def _live(self) -> int:
        if self._handle is None:
            raise LinkError(-2, "kolvar: the scale is closed; make a new one")
        return self._handle

    def _call(self, function, *arguments, kind: Optional[type] = None) -> None:
        code = function(self._live(), *arguments)
        self.host._raise_pending()
        check(code, kind)

    def _on_c_event(self, _control: Optional[int], code: int, _user: Optional[int]) -> None:
        reading = None
        if code in (1, 8):
            raw = _native.Reading()
            if lib.kolvar_last_reading(self._handle, ctypes.byref(raw)) == 0:
                reading = Reading._from_c(raw)
        name = EVENT_NAMES.get(code, "socket-error")
        words = text_out(lib.kolvar_event_words, code)
        event = Event(code=code, name=name, words=words, reading=reading)
        for handler in list(self._handlers):
            self.host._guarded(handler, event)
