"""The README's Python example and the examples in examples/python, run
as a user would, against the simulated scale."""

from __future__ import annotations

import csv
import re
import sqlite3
import subprocess
import sys
from pathlib import Path
from typing import List

from conftest import REPOSITORY, Sim

EXAMPLES = REPOSITORY / "examples" / "python"


def readme_example() -> str:
    """The first python block under the README's "From Python" heading."""
    text = (REPOSITORY / "README.md").read_text(encoding="utf-8")
    section = text.split("\n## From Python\n", 1)[1].split("\n## ", 1)[0]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def run(*arguments: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, *arguments], capture_output=True, text=True,
                          timeout=60)


def test_the_readme_example_reads_a_weight(sim: Sim, tmp_path: Path) -> None:
    sim.tell("load 2.5")
    code = readme_example()
    assert len(code.strip().splitlines()) == 5
    program = tmp_path / "example.py"
    program.write_text(code.replace("127.0.0.1:10001", sim.address))
    done = run(str(program))
    assert done.returncode == 0, done.stderr
    assert done.stdout == "5.51 lb stable\n"


def test_csv_a_weight_a_second(sim: Sim, tmp_path: Path) -> None:
    out = tmp_path / "weights.csv"
    done = run(str(EXAMPLES / "csv_log.py"), sim.address, str(out), "--count", "2")
    assert done.returncode == 0, done.stderr
    rows = list(csv.DictReader(out.open()))
    assert len(rows) == 2 and rows[0]["weight"] == "0.0" and rows[0]["units"] == "lb"


def test_sqlite_readings(sim: Sim, tmp_path: Path) -> None:
    sim.tell("over")
    db = tmp_path / "readings.db"
    done = run(str(EXAMPLES / "sqlite_log.py"), sim.address, str(db), "--rate", "10",
               "--count", "3")
    assert done.returncode == 0, done.stderr
    with sqlite3.connect(db) as connection:
        rows = connection.execute("select weight, condition from readings").fetchall()
    assert rows == [(None, "over capacity")] * 3


def test_two_scales_in_one_asyncio_program(sims: List[Sim]) -> None:
    sims[0].tell("load 1")
    sims[1].tell("load 2")
    done = run(str(EXAMPLES / "two_scales.py"), sims[0].address, sims[1].address,
               "--count", "2")
    assert done.returncode == 0, done.stderr
    assert "first: 2.2 lb" in done.stdout and "second: 4.41 lb" in done.stdout
    assert "together: 6.61 lb" in done.stdout
