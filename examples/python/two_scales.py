"""Two scales in one asyncio program: each one's readings as they come,
and their sum once both have spoken:

    python3 two_scales.py 192.0.2.7:10001 192.0.2.8:10001 --count 20
"""

import argparse
import asyncio
import sys
from typing import Dict, Optional

import kolvar


async def follow(name: str, address: str, latest: Dict[str, Optional[float]], count: int) -> None:
    async with kolvar.AsyncScale.tcp(address) as scale:
        print(f"{name}: status {', '.join((await scale.status()).words())}")
        n = 0
        async for reading in scale.readings(rate=5):
            latest[name] = reading.weight
            print(f"{name}: {reading}")
            if all(w is not None for w in latest.values()) and len(latest) == 2:
                print(f"together: {sum(latest.values()):g} {reading.units}")
            n += 1
            if n == count:
                break


async def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("first", help="HOST:PORT")
    parser.add_argument("second", help="HOST:PORT")
    parser.add_argument("--count", type=int, default=0, help="readings from each (0: never stop)")
    args = parser.parse_args()
    latest: Dict[str, Optional[float]] = {}
    try:
        await asyncio.gather(follow("first", args.first, latest, args.count),
                             follow("second", args.second, latest, args.count))
    except kolvar.KolvarError as error:
        print(f"two_scales: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    try:
        sys.exit(asyncio.run(main()))
    except KeyboardInterrupt:
        sys.exit(130)
