"""The exceptions of the package. Each carries the control's error number
(``number``) and its text (``text``), as the C interface reports them."""

from __future__ import annotations

from typing import Optional, Sequence


class KolvarError(Exception):
    """A failure of the control: ``number`` is the control's error number
    (a socket error such as 10061, 4 for a reply that timed out, 438 for no
    such member, ...) or a negative number of the C interface; ``text`` says
    what happened and what to do."""

    def __init__(self, number: int, text: str) -> None:
        super().__init__(text)
        self.number = number
        self.text = text

    def __str__(self) -> str:
        return f"{self.text} (error {self.number})"


class WrongThreadError(KolvarError, RuntimeError):
    """A call from a thread that does not own the scale's host: refused,
    and nothing was done. Post to the owning thread instead
    (``Host.post``, or ``loop.call_soon_threadsafe``)."""


class LinkError(KolvarError, ConnectionError):
    """The link could not be opened, or went down: the device and the
    system's reason, a refused connection, no answer to the probe."""


class RequestError(KolvarError):
    """A scale command got no good reply (a time-out, a refused or
    malformed reply, a closed link)."""


class RefusedError(KolvarError):
    """The scale answered a zero or a tare, but did not take it;
    ``reasons`` lists why and ``status`` is the status it answered with."""

    def __init__(self, command: str, reasons: Sequence[str], status: object) -> None:
        super().__init__(
            0, f"kolvar: the scale refused the {command} command: " + "; ".join(reasons)
        )
        self.reasons = list(reasons)
        self.status = status


class MemberError(KolvarError, AttributeError):
    """A member by name that does not exist (438), or a method called
    without its needed argument (449)."""


class ValueRefusedError(KolvarError, ValueError):
    """A value of the wrong type (13), out of range (6), or invalid (380),
    or a property that is read-only (383)."""


_BY_NUMBER = {
    -1: WrongThreadError,
    438: MemberError,
    449: MemberError,
    6: ValueRefusedError,
    13: ValueRefusedError,
    380: ValueRefusedError,
    383: ValueRefusedError,
}


def from_number(number: int, text: str, kind: Optional[type] = None) -> KolvarError:
    """The exception for an error number; kind is what the call fails with
    when the number has no class of its own."""
    cls = _BY_NUMBER.get(number) or kind or KolvarError
    return cls(number, text)
