"""The C interface (kolvar_c.h) through ctypes: the library, its structs
and its functions, and the one place where a failure code becomes an
exception."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from pathlib import Path
from typing import Optional

from . import errors

_HERE = Path(__file__).resolve().parent


def _library_path() -> str:
    """KOLVAR_LIBRARY, the copy installed with the package, or the system's."""
    named = os.environ.get("KOLVAR_LIBRARY")
    if named:
        return named
    if sys.platform == "win32":
        candidates = [_HERE / "kolvar_c.dll"]
    else:
        candidates = [_HERE / "libkolvar_c.so.1", _HERE / "libkolvar_c.so"]
    for candidate in candidates:
        if candidate.exists():
            return str(candidate)
    found = ctypes.util.find_library("kolvar_c")
    if found:
        return found
    raise ImportError(
        "kolvar: cannot find the C library libkolvar_c.so.1; build it "
        "(./scripts/build kolvar_c), reinstall the package from the "
        "repository, or name it in KOLVAR_LIBRARY"
    )


class Status(ctypes.Structure):
    _fields_ = [
        ("in_motion", ctypes.c_int),
        ("at_zero", ctypes.c_int),
        ("ram_error", ctypes.c_int),
        ("eeprom_error", ctypes.c_int),
        ("under_capacity", ctypes.c_int),
        ("over_capacity", ctypes.c_int),
        ("rom_error", ctypes.c_int),
        ("calib_error", ctypes.c_int),
        ("has_third_byte", ctypes.c_int),
        ("high_range", ctypes.c_int),
        ("net", ctypes.c_int),
        ("zero_error", ctypes.c_int),
        ("chars", ctypes.c_char * 8),
    ]


class Reading(ctypes.Structure):
    _fields_ = [
        ("value", ctypes.c_double),
        ("is_weight", ctypes.c_int),
        ("units", ctypes.c_int),
        ("resolution", ctypes.c_int),
        ("time_us", ctypes.c_int64),
        ("status", Status),
        ("text", ctypes.c_char * 64),
        ("text_length", ctypes.c_size_t),
        ("text_truncated", ctypes.c_int),
    ]


class Counters(ctypes.Structure):
    _fields_ = [
        ("requests", ctypes.c_int32),
        ("good_replies", ctypes.c_int32),
        ("timeouts", ctypes.c_int32),
        ("malformed_replies", ctypes.c_int32),
        ("refused_replies", ctypes.c_int32),
        ("link_errors", ctypes.c_int32),
        ("closings", ctypes.c_int32),
        ("reconnections", ctypes.c_int32),
        ("last_round_trip_ms", ctypes.c_double),
        ("round_trip_99_ms", ctypes.c_double),
    ]


class Settling(ctypes.Structure):
    _fields_ = [
        ("count", ctypes.c_int16),
        ("time_ms", ctypes.c_int32),
        ("tolerance", ctypes.c_float),
        ("tolerance_in_units", ctypes.c_int),
        ("zero_return", ctypes.c_int),
    ]


class Member(ctypes.Structure):
    _fields_ = [
        ("name", ctypes.c_char_p),
        ("is_method", ctypes.c_int),
        ("type", ctypes.c_int),
        ("type_name", ctypes.c_char_p),
        ("writable", ctypes.c_int),
        ("argument_name", ctypes.c_char_p),
        ("argument_type", ctypes.c_int),
        ("argument_in", ctypes.c_int),
    ]


class Value(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("integer", ctypes.c_int32),
        ("number", ctypes.c_double),
        ("text", ctypes.c_char_p),
        ("text_size", ctypes.c_size_t),
        ("text_length", ctypes.c_size_t),
    ]


TYPE_NONE, TYPE_BOOLEAN, TYPE_INTEGER, TYPE_LONG, TYPE_SINGLE, TYPE_STRING = range(6)
E_WRONG_THREAD = -1
E_ARGUMENT = -2
E_TRUNCATED = -3
E_FAILED = -4
E_NOT_SUPPORTED = -5
E_BUSY = -6

EventCallback = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int16, ctypes.c_void_p)
PostCallback = ctypes.CFUNCTYPE(None, ctypes.c_void_p)

_p = ctypes.POINTER
_void = ctypes.c_void_p
_int = ctypes.c_int
_size = ctypes.c_size_t
_text = ctypes.c_char_p

# name: argument types; every one returns int unless said below.
_SIGNATURES = {
    "kolvar_last_error_number": [],
    "kolvar_last_error_text": [],
    "kolvar_version": [_p(_int), _p(_int), _p(_int)],
    "kolvar_c_interface_version": [_p(_int), _p(_int)],
    "kolvar_event_words": [ctypes.c_int16, _text, _size, _p(_size)],
    "kolvar_event_name": [ctypes.c_int16, _text, _size, _p(_size)],
    "kolvar_units_name": [_int],
    "kolvar_host_create": [_p(_void)],
    "kolvar_host_destroy": [_void],
    "kolvar_host_map_serial_port": [_void, ctypes.c_int16, _text],
    "kolvar_host_run_for": [_void, ctypes.c_double],
    "kolvar_host_wait": [_void, ctypes.c_double],
    "kolvar_host_event_descriptor": [_void, _p(_int)],
    "kolvar_host_run_due": [_void],
    "kolvar_host_seconds_until_due": [_void, _p(ctypes.c_double)],
    "kolvar_host_post": [_void, PostCallback, _void],
    "kolvar_control_create": [_void, _p(_void)],
    "kolvar_control_load": [_void, _text, _p(_void)],
    "kolvar_control_save": [_void, _text],
    "kolvar_control_destroy": [_void],
    "kolvar_set_event_callback": [_void, EventCallback, _void],
    "kolvar_use_serial": [_void, _text, _text],
    "kolvar_use_tcp_client": [_void, _text, ctypes.c_int32],
    "kolvar_use_tcp_server": [_void, ctypes.c_int32],
    "kolvar_open": [_void],
    "kolvar_close": [_void],
    "kolvar_is_open": [_void, _p(_int)],
    "kolvar_abort_listen": [_void],
    "kolvar_set_auto_reconnect": [_void, _int],
    "kolvar_set_updates": [_void, _int, _int],
    "kolvar_set_notification": [_void, _int, _int],
    "kolvar_link_error": [_void, _p(ctypes.c_int32), _text, _size, _p(_size)],
    "kolvar_zero": [_void, _p(Status)],
    "kolvar_tare": [_void, _p(Status)],
    "kolvar_change_units": [_void, _p(Status)],
    "kolvar_get_status": [_void, _p(Status)],
    "kolvar_weigh": [_void, _int, _p(Reading)],
    "kolvar_weigh_settled": [_void, ctypes.c_double, _int, _p(Reading)],
    "kolvar_zero_refusal": [_p(Status), _text, _size, _p(_size)],
    "kolvar_tare_refusal": [_p(Status), _text, _size, _p(_size)],
    "kolvar_last_reading": [_void, _p(Reading)],
    "kolvar_set_settling": [_void, _p(Settling)],
    "kolvar_get_settling": [_void, _p(Settling)],
    "kolvar_read_counters": [_void, _p(Counters)],
    "kolvar_reset_counters": [_void],
    "kolvar_member_count": [],
    "kolvar_member_at": [_size, _p(Member)],
    "kolvar_find_member": [_text, _p(Member)],
    "kolvar_get": [_void, _text, _p(Value)],
    "kolvar_set": [_void, _text, _p(Value)],
    "kolvar_call": [_void, _text, _p(Value), _p(Value)],
}
_RESULTS = {
    "kolvar_last_error_number": ctypes.c_int32,
    "kolvar_last_error_text": ctypes.c_char_p,
    "kolvar_version": None,
    "kolvar_c_interface_version": None,
    "kolvar_units_name": ctypes.c_char_p,
    "kolvar_member_count": ctypes.c_size_t,
}


def _load() -> ctypes.CDLL:
    # CDLL, not PyDLL: every call releases the GIL while C runs, waits
    # included, and callbacks take it back.
    library = ctypes.CDLL(_library_path())
    for name, arguments in _SIGNATURES.items():
        function = getattr(library, name)
        function.argtypes = arguments
        function.restype = _RESULTS.get(name, ctypes.c_int)
    return library


lib = _load()


def last_error() -> tuple[int, str]:
    text = lib.kolvar_last_error_text() or b""
    return int(lib.kolvar_last_error_number()), text.decode("utf-8", "replace")


def check(code: int, kind: Optional[type] = None) -> None:
    """Raises the failure that code and the thread's last error describe."""
    if code == 0:
        return
    number, text = last_error()
    if number != code:  # a failure that left no text of its own
        number, text = code, f"kolvar: failed with error {code}"
    raise errors.from_number(number, text, kind)


def text_out(function, *arguments) -> str:
    """Calls a C function that puts text in a buffer, with a buffer that fits."""
    raw = bytes_out(function, *arguments)
    return raw.decode("utf-8", "replace")


def bytes_out(function, *arguments) -> bytes:
    size = 256
    while True:
        buffer = ctypes.create_string_buffer(size)
        length = ctypes.c_size_t(0)
        code = function(*arguments, buffer, size, ctypes.byref(length))
        if code == E_TRUNCATED and length.value + 1 > size:
            size = length.value + 1
            continue
        check(code)
        return buffer.raw[: length.value]
