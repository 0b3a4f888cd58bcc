"""Kolvar for Python: weighing scales that speak the TQS command/reply
protocol, over RS-232 or TCP.

    import kolvar
    with kolvar.Scale.tcp("192.0.2.7:10001") as scale:
        reading = scale.weigh()
        print(reading.weight, reading.units, reading.status.in_motion)

``Scale`` is the everyday face (readings, zero and tare, events, a
stream of readings); ``scale.control`` reaches every member of the
classic interface by name; ``AsyncScale`` (kolvar.aio) is the same for
asyncio. Errors are KolvarError and its kinds, each with the control's
``number`` and ``text``. The package calls the C library libkolvar_c
through ctypes."""

from ._native import lib as _lib
from .aio import AsyncScale
from .errors import (KolvarError, LinkError, MemberError, RefusedError,
                     RequestError, ValueRefusedError, WrongThreadError)
from .host import Host
from .readings import Counters, Event, Reading, Status
from .scale import Control, Scale


def version() -> str:
    """The control's version, as "1.0.0"."""
    import ctypes

    parts = [ctypes.c_int(), ctypes.c_int(), ctypes.c_int()]
    _lib.kolvar_version(*(ctypes.byref(p) for p in parts))
    return ".".join(str(p.value) for p in parts)


__version__ = "1.0.0"
__all__ = [
    "AsyncScale", "Control", "Counters", "Event", "Host", "KolvarError",
    "LinkError", "MemberError", "Reading", "RefusedError", "RequestError",
    "Scale", "Status", "ValueRefusedError", "WrongThreadError", "version",
]
