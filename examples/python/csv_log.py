"""Logs a weight a second to a CSV file (or standard output), until Ctrl-C
or --count readings:

    python3 csv_log.py 192.0.2.7:10001 weights.csv
    python3 csv_log.py /dev/ttyUSB0 - --count 10
"""

import argparse
import csv
import sys

import kolvar


def open_scale(where: str) -> kolvar.Scale:
    if where.startswith("/") or where.upper().startswith("COM"):
        return kolvar.Scale.serial(where)
    return kolvar.Scale.tcp(where)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scale", help="HOST:PORT or a serial device")
    parser.add_argument("file", help="the CSV file to append to, or - for standard output")
    parser.add_argument("--count", type=int, default=0, help="stop after this many (0: never)")
    args = parser.parse_args()
    out = sys.stdout if args.file == "-" else open(args.file, "a", newline="")
    writer = csv.writer(out)
    if out is sys.stdout or out.tell() == 0:
        writer.writerow(["time", "weight", "units", "condition", "stable"])
    try:
        with open_scale(args.scale) as scale:
            scale.auto_reconnect = True  # a lost link is opened again meanwhile
            for n, reading in enumerate(scale.readings(rate=1, timeout=60), start=1):
                writer.writerow([reading.time.isoformat(timespec="milliseconds"),
                                 "" if reading.weight is None else reading.weight,
                                 reading.units, reading.condition or "", reading.stable])
                out.flush()
                if n == args.count:
                    break
    except kolvar.KolvarError as error:
        print(f"csv_log: {error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130
    finally:
        if out is not sys.stdout:
            out.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
