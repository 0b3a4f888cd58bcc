"""The asyncio face: scales on one loop, driven by the host's descriptor."""

from __future__ import annotations

import asyncio
from typing import List

import pytest

import kolvar
from conftest import Sim


@pytest.mark.asyncio
async def test_two_scales_at_once_on_one_loop(sims: List[Sim]) -> None:
    sims[0].tell("load 1")
    sims[1].tell("load 2")
    async with kolvar.AsyncScale.tcp(sims[0].address) as a, \
            kolvar.AsyncScale.tcp(sims[1].address) as b:
        assert (await a.weigh()).weight == pytest.approx(2.2, abs=0.01)
        assert (await b.weigh()).weight == pytest.approx(4.41, abs=0.01)
        ticks = 0

        async def ticker() -> None:
            nonlocal ticks
            while True:
                await asyncio.sleep(0.01)
                ticks += 1

        async def take(scale: kolvar.AsyncScale, n: int) -> List[float]:
            weights = []
            async for reading in scale.readings(rate=10):
                weights.append(reading.weight)
                if len(weights) == n:
                    break
            return weights

        tick = asyncio.create_task(ticker())
        first, second = await asyncio.gather(take(a, 3), take(b, 3))
        tick.cancel()
        assert first == [pytest.approx(2.2, abs=0.01)] * 3
        assert second == [pytest.approx(4.41, abs=0.01)] * 3
        # The loop ran other work between the readings.
        assert ticks > 0


@pytest.mark.asyncio
async def test_errors_on_the_loop_carry_their_numbers(sim: Sim) -> None:
    async with kolvar.AsyncScale.tcp(sim.address) as scale:
        sim.tell("over")
        assert (await scale.weigh()).weight is None
        with pytest.raises(kolvar.RefusedError):
            await scale.zero()
    with pytest.raises(kolvar.LinkError):
        await scale.weigh()
