"""Writes readings into an SQLite database, one row each, as the scale's
events bring them:

    python3 sqlite_log.py 192.0.2.7:10001 readings.db --rate 5
    sqlite3 readings.db 'select time, weight, units from readings'
"""

import argparse
import sqlite3
import sys

import kolvar

SCHEMA = """create table if not exists readings (
  time text not null, weight real, units text not null, condition text,
  in_motion integer not null, net integer not null, weight_text text not null)"""


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("address", help="the scale's HOST:PORT")
    parser.add_argument("database")
    parser.add_argument("--rate", type=int, default=5, help="readings a second (1 to 10)")
    parser.add_argument("--count", type=int, default=0, help="stop after this many (0: never)")
    args = parser.parse_args()
    db = sqlite3.connect(args.database)
    db.execute(SCHEMA)
    written = 0
    try:
        with kolvar.Scale.tcp(args.address) as scale:
            for reading in scale.readings(rate=args.rate):
                db.execute("insert into readings values (?, ?, ?, ?, ?, ?, ?)", (
                    reading.time.isoformat(), reading.weight, reading.units,
                    reading.condition, reading.status.in_motion, reading.status.net,
                    reading.text))
                db.commit()
                written += 1
                if written == args.count:
                    break
    except kolvar.KolvarError as error:
        print(f"sqlite_log: {error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130
    finally:
        db.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
