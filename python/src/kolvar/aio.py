"""The asyncio face: scales on the running loop, driven by the host's one
descriptor (loop.add_reader), so many scales share one loop::

    async with kolvar.AsyncScale.tcp("192.0.2.7:10001") as scale:
        print(await scale.weigh())
        async for reading in scale.readings(rate=5):
            print(reading.weight)

Each command is one request on the loop's thread: it holds the loop for
that exchange (a round trip, at most the 3 s reply time-out) and lets the
host's other scales go on inside it, as the control's waits always do;
``readings`` waits for the control's polling without holding the loop.
POSIX only (the host's descriptor)."""

from __future__ import annotations

import asyncio
from typing import AsyncIterator, Dict, Optional, Union

from .errors import KolvarError, LinkError, RequestError
from .host import Host
from .readings import Event, Reading, Status
from .scale import Resolution, Scale

# Loops that watch a host's descriptor, and how many scales use each.
_watching: Dict[int, int] = {}


def _watch(host: Host, loop: asyncio.AbstractEventLoop) -> None:
    key = id(host)
    if _watching.get(key, 0) == 0:
        loop.add_reader(host.fileno(), host.run_due)
    _watching[key] = _watching.get(key, 0) + 1


def _unwatch(host: Host, loop: asyncio.AbstractEventLoop) -> None:
    key = id(host)
    _watching[key] -= 1
    if _watching[key] == 0:
        del _watching[key]
        loop.remove_reader(host.fileno())


class AsyncScale:
    """A Scale for asyncio. Make it with ``AsyncScale.tcp``, ``.serial``,
    ``.listen`` or ``.load`` (not yet open), then ``async with`` it, or
    ``await scale.open()`` and ``await scale.close()``. ``scale.sync`` is
    the Scale underneath, for everything else."""

    def __init__(self, make) -> None:
        self._make = make
        self.sync: Optional[Scale] = None
        self._loop: Optional[asyncio.AbstractEventLoop] = None

    @classmethod
    def tcp(cls, address: str) -> "AsyncScale":
        return cls(lambda: Scale.tcp(address, open=False))

    @classmethod
    def serial(cls, path: str, settings: str = "9600,E,7,1") -> "AsyncScale":
        return cls(lambda: Scale.serial(path, settings, open=False))

    @classmethod
    def listen(cls, port: int) -> "AsyncScale":
        return cls(lambda: Scale.listen(port, open=False))

    @classmethod
    def load(cls, path: str) -> "AsyncScale":
        return cls(lambda: Scale.load(path, open=False))

    async def open(self) -> "AsyncScale":
        """Opens the link on the running loop's thread."""
        self._loop = asyncio.get_running_loop()
        self.sync = self._make()
        _watch(self.sync.host, self._loop)
        try:
            self.sync.open()
        except BaseException:
            await self.close()
            raise
        return self

    async def close(self) -> None:
        if self.sync is not None and self._loop is not None:
            _unwatch(self.sync.host, self._loop)
            self.sync.close()
            self.sync = None

    async def __aenter__(self) -> "AsyncScale":
        return await self.open()

    async def __aexit__(self, *exc_info: object) -> None:
        await self.close()

    def _scale(self) -> Scale:
        if self.sync is None:
            raise LinkError(-2, "kolvar: the scale is not open; await scale.open() first")
        return self.sync

    async def weigh(self, resolution: Resolution = "standard") -> Reading:
        return self._scale().weigh(resolution)

    async def zero(self) -> Status:
        return self._scale().zero()

    async def tare(self) -> Status:
        return self._scale().tare()

    async def status(self) -> Status:
        return self._scale().status()

    async def readings(self, rate: int = 5, resolution: Resolution = "standard",
                       timeout: float = 10.0) -> AsyncIterator[Reading]:
        """The readings of the control's own polling, as they come; the
        loop runs other tasks between them."""
        scale = self._scale()
        queue: asyncio.Queue[Union[Reading, KolvarError]] = asyncio.Queue()

        def collect(event: Event) -> None:
            item = scale._reading_or_end(event)
            if item is not None:
                queue.put_nowait(item)

        scale.on_event(collect)
        scale.notify("every", "never")
        scale.poll(rate, resolution)
        try:
            while True:
                try:
                    item = await asyncio.wait_for(queue.get(), timeout)
                except asyncio.TimeoutError:
                    raise RequestError(4, f"kolvar: no reading within {timeout:g} s") from None
                if isinstance(item, KolvarError):
                    raise item
                yield item
        finally:
            if self.sync is not None:
                scale.remove_handler(collect)
                scale.poll(None)
