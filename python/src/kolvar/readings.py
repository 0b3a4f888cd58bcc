"""What the scale answers: statuses, readings, events and counters, as
plain immutable values."""

from __future__ import annotations

import datetime
from dataclasses import dataclass, field
from typing import Optional

from . import _native

_UNITS = {1: "MM", 2: "lb", 3: "kg", 4: "g", 5: "oz", 6: "oz"}
RESOLUTIONS = ("standard", "high", "metrology")


@dataclass(frozen=True)
class Status:
    """The scale's status from one reply, each flag a named boolean.

    ``high_range``, ``net`` and ``zero_error`` come in a third status byte
    that not every scale sends (``has_third_byte``); without it they are
    False and mean nothing."""

    in_motion: bool = False
    at_zero: bool = False
    under_capacity: bool = False
    over_capacity: bool = False
    ram_error: bool = False
    eeprom_error: bool = False
    rom_error: bool = False
    calib_error: bool = False
    has_third_byte: bool = False
    net: bool = False
    high_range: bool = False
    zero_error: bool = False
    #: The status characters as received.
    chars: str = ""

    @property
    def stable(self) -> bool:
        return not self.in_motion

    @property
    def condition(self) -> Optional[str]:
        """"over capacity", "under capacity", or None."""
        if self.over_capacity:
            return "over capacity"
        if self.under_capacity:
            return "under capacity"
        return None

    def words(self) -> list[str]:
        """The status in words: "stable" or "in motion", then each flag set."""
        words = ["in motion" if self.in_motion else "stable"]
        for name in ("at_zero", "under_capacity", "over_capacity", "ram_error",
                     "eeprom_error", "rom_error", "calib_error", "net",
                     "high_range", "zero_error"):
            if getattr(self, name):
                words.append(name.replace("_", " "))
        return words

    @classmethod
    def _from_c(cls, s: _native.Status) -> "Status":
        return cls(
            in_motion=bool(s.in_motion), at_zero=bool(s.at_zero),
            under_capacity=bool(s.under_capacity),
            over_capacity=bool(s.over_capacity), ram_error=bool(s.ram_error),
            eeprom_error=bool(s.eeprom_error), rom_error=bool(s.rom_error),
            calib_error=bool(s.calib_error),
            has_third_byte=bool(s.has_third_byte), net=bool(s.net),
            high_range=bool(s.high_range), zero_error=bool(s.zero_error),
            chars=s.chars.decode("latin-1"),
        )

    def _to_c(self) -> _native.Status:
        s = _native.Status()
        for name, _ in _native.Status._fields_:
            if name != "chars":
                setattr(s, name, int(getattr(self, name)))
        s.chars = self.chars.encode("latin-1")[:7]
        return s


@dataclass(frozen=True)
class Reading:
    """One weight reply.

    ``weight`` is the number, or None over or under capacity (``condition``
    says which). ``units`` names its units ("lb", "kg", "g", "oz", "MM");
    a pounds-ounces display gives the total in ounces, with
    ``display_units`` "lb-oz". ``text`` is the weight field as the scale
    sent it (``raw_text`` the same bytes), ``status`` the flags, ``time``
    when it was decoded (local, with its offset)."""

    weight: Optional[float]
    units: str
    text: str
    status: Status
    time: datetime.datetime
    resolution: str = "standard"
    display_units: str = ""
    raw_text: bytes = field(default=b"", repr=False)

    @property
    def stable(self) -> bool:
        return self.status.stable

    @property
    def condition(self) -> Optional[str]:
        return self.status.condition

    def __str__(self) -> str:
        shown = f"{self.weight:g} {self.units}" if self.weight is not None else self.condition
        return f"{shown} ({', '.join(self.status.words())})"

    @classmethod
    def _from_c(cls, r: _native.Reading) -> "Reading":
        raw = bytes(r.text[: r.text_length])
        status = Status._from_c(r.status)
        moment = datetime.datetime.fromtimestamp(
            r.time_us / 1e6, tz=datetime.timezone.utc).astimezone()
        return cls(
            weight=float(f"{r.value:.7g}") if r.is_weight else None,
            units=_UNITS.get(r.units, ""),
            display_units="lb-oz" if r.units == 6 else "",
            text=raw.decode("latin-1"),
            raw_text=raw,
            status=status,
            time=moment,
            resolution=RESOLUTIONS[r.resolution] if 0 <= r.resolution < 3 else "standard",
        )


#: Event codes by name.
EVENT_NAMES = {1: "weight", 2: "status", 3: "closed", 4: "timeout",
               5: "serial-error", 6: "reconnecting", 7: "reconnected",
               8: "settled"}


@dataclass(frozen=True)
class Event:
    """One event of the control: ``code`` (1 weight, 2 status, 3 link
    closed, 4 reply time-out, 5 serial error, 6 reconnecting, 7
    reconnected, 8 settled, or a socket error number), its ``name``, its
    ``words`` for a person, and for a weight or a settled weight the
    ``reading``."""

    code: int
    name: str
    words: str
    reading: Optional[Reading] = None


@dataclass(frozen=True)
class Counters:
    """The link's health since the control was created or the counters
    were reset; round trips in milliseconds (0 before any)."""

    requests: int
    good_replies: int
    timeouts: int
    malformed_replies: int
    refused_replies: int
    link_errors: int
    closings: int
    reconnections: int
    last_round_trip_ms: float
    round_trip_99_ms: float

    @classmethod
    def _from_c(cls, c: _native.Counters) -> "Counters":
        return cls(*(getattr(c, name) for name, _ in _native.Counters._fields_))
