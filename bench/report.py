#!/usr/bin/env python3
"""Turns the benchmark's measurements into one table, beside each aim, and
writes it as Markdown and the round-trip latencies as a PNG chart.

    report.py MEASUREMENTS.jsonl DECODER.json OUT_DIR

MEASUREMENTS.jsonl holds the JSON lines of kolvar_bench, DECODER.json the
Google Benchmark output of kolvar_decoder_bench. Writes OUT_DIR/results.md
and OUT_DIR/latency.png, and prints the table.
"""
import datetime
import json
import os
import platform
import statistics
import subprocess
import sys

ROUND_TRIP_AIM = 1.1
ALLOCATION_AIM = 0
CPU_AIM = 0.8
CADENCE_AIM = 0.995
SILENT_WAKEUP_AIM = 5
IDLE_PUMP_WAKEUP_AIM = 0
MEMORY_AIM_KIB = 256
GATEWAY_CPU_AIM = 2.0
GATEWAY_POLLS_AIM = 0.995
GATEWAY_MEMORY_AIM_KIB = 12
GATEWAY_DESCRIPTOR_AIM = 3
GATEWAY_P99_AIM_MS = 2.0
ONE_SHOT_AIM = 3.0


def percentile(values, q):
    ordered = sorted(values)
    index = min(len(ordered) - 1, int(q * (len(ordered) - 1) + 0.5))
    return ordered[index]


def load(measurements_path, decoder_path):
    records = [json.loads(line) for line in open(measurements_path)
               if line.strip()]
    with open(decoder_path) as f:
        decoder = json.load(f)
    return records, decoder


def verdict_at_most(value, aim, unit=""):
    if value <= aim:
        return "met"
    if unit == "×":
        return f"missed by {100 * (value / aim - 1):.0f}% ({value:.2f}× for {aim}×)"
    return f"missed by {value - aim:g}{unit}"


def build_rows(records, decoder):
    rows = []  # (measurement, figure, aim, result)
    notes = []
    meta = next((r for r in records if r["part"] == "meta"), {})
    pinned = meta.get("pinned_cpu", -1)

    trips = {r["case"]: r for r in records if r["part"] == "round_trip"}
    if trips:
        raw = trips["raw"]
        raw_median = statistics.median(raw["us"])
        python_cpu = trips["python"]["cpu_us_per_request"]
        for case in ["raw", "library", "console", "python", "spinning"]:
            r = trips[case]
            median = statistics.median(r["us"])
            p99 = percentile(r["us"], 0.99)
            figure = (f"median {median:.1f} µs ({median / raw_median:.2f}× raw), "
                      f"p99 {p99:.1f} µs, CPU {r['cpu_us_per_request']:.1f} µs "
                      f"a request ({r['cpu_us_per_request'] / python_cpu:.2f}× "
                      f"Python), {r['requests']} requests")
            aim, result = "", "reference" if case in ("raw", "python") else ""
            if case == "library":
                aim = f"≤ {ROUND_TRIP_AIM}× raw, pinned"
                result = verdict_at_most(median / raw_median, ROUND_TRIP_AIM, "×")
                if pinned < 0:
                    result += " (this run was not pinned)"
            rows.append((f"Round trip: {r['label']}", figure, aim, result))
        calls_rows(trips, rows)
        library_cpu = trips["library"]["cpu_us_per_request"]
        ratio = library_cpu / python_cpu
        rows.append(("CPU a request: the control beside the Python poller",
                     f"{library_cpu:.1f} µs against {python_cpu:.1f} µs "
                     f"= {ratio:.2f}×",
                     f"≤ {CPU_AIM}× Python",
                     verdict_at_most(ratio, CPU_AIM, "×")))
        raw_ratio = raw["cpu_us_per_request"] / python_cpu
        if ratio > CPU_AIM and raw_ratio > CPU_AIM:
            notes.append(
                f"CPU a request: the raw socket alone costs {raw_ratio:.2f}× the "
                "Python poller here; the kernel's loopback TCP work, the same "
                "for every client, is most of it, so no socket client reaches "
                f"{CPU_AIM}×.")
        if median_ratio(trips) > ROUND_TRIP_AIM:
            notes.append(
                "Round trip: a raw client blocks in one read(); the control "
                "waits in ppoll() for any of its host's events, which sets up "
                "and takes down a wait on each of the host's descriptors, "
                "then reads, and pumps once more after the reply, as every "
                "pass of its collection does: two system calls more a "
                "request. That last pump must handle whatever is pending "
                "when the reply completes, a descriptor the caller's own "
                "handlers made ready included, and only the kernel knows "
                "what is ready. A host that never blocks is no faster.")

    timer = next((r for r in records if r["part"] == "timer"), None)
    polls = [r for r in records if r["part"] == "polling"]
    if timer and any(r["ratio"] < CADENCE_AIM for r in polls):
        notes.append(
            f"Sync polling: the host's 25 ms timer, with nothing else to do, "
            f"fires a median {timer['median_late_us']:.0f} µs late here "
            f"(p99 {timer['p99_late_us']:.0f} µs): the kernel's timer slack "
            "of 50 µs for poll() and the wake-up of an idle CPU. Each pause "
            "is that much longer than its interval, which weighs most at "
            "Fastest.")
    for r in polls:
        figure = (f"{r['polls_per_second']:.3f} polls/s by the median interval "
                  f"(mean {r['mean_polls_per_second']:.3f}, {r['polls']} polls); "
                  f"limit {r['limit_per_second']:.3f} "
                  f"({r['pause_ms']:g} ms pause + {r['exchange_ms']:.3f} ms "
                  f"exchange); ratio {r['ratio']:.4f}")
        result = ("met" if r["ratio"] >= CADENCE_AIM
                  else f"missed by {CADENCE_AIM - r['ratio']:.4f}")
        rows.append((f"Sync polling, {r['rate']}, {r['link']}", figure,
                     f"≥ {CADENCE_AIM} of the limit", result))

    for r in records:
        if r["part"] != "waits":
            continue
        wakeups = max(0, r["wakeups"])
        switches = r["voluntary_switches"]
        figure = (f"{wakeups} wake-ups ({switches} voluntary "
                  f"switch{'' if switches == 1 else 'es'}), CPU {r['cpu_ms']:.2f} ms = "
                  f"{r['core_percent']:.3f}% of a core over {r['wall_s']:.2f} s")
        aim, result = "", ""
        if r["case"] == "blocked_poll":
            figure = (f"{r['voluntary_switches']} voluntary switch, CPU "
                      f"{r['cpu_ms']:.2f} ms = {r['core_percent']:.3f}% of a core")
            result = "reference"
        elif r["case"] == "silent_wait":
            aim = f"≤ {SILENT_WAKEUP_AIM} wake-ups"
            result = verdict_at_most(wakeups, SILENT_WAKEUP_AIM, " wake-ups")
        elif r["case"] == "idle_pump":
            aim = "no wake-up"
            result = verdict_at_most(wakeups, IDLE_PUMP_WAKEUP_AIM, " wake-ups")
        elif r["case"] == "silent_wait_spinning":
            figure = (f"never sleeps: CPU {r['cpu_ms']:.0f} ms = "
                      f"{r['core_percent']:.1f}% of a core")
        elif r["case"] == "silent_wait_2ms":
            result = "as before"
        rows.append((f"Waiting: {r['label']}", figure, aim, result))

    for r in records:
        if r["part"] != "flood":
            continue
        growth = r["after_kib"] - r["idle_kib"]
        figure = (f"idle {r['idle_kib']} KiB, peak {r['peak_kib']} KiB "
                  f"(+{r['peak_kib'] - r['idle_kib']}), after "
                  f"{r['after_kib']} KiB (+{growth}); "
                  f"{r['failed_replies']} flooded replies")
        link = "TCP" if r["link"] == "tcp" else "pseudo-terminal"
        rows.append((f"Memory: a peer flooding without a terminator, {link}",
                     figure, f"after ≤ idle + {MEMORY_AIM_KIB} KiB",
                     verdict_at_most(growth, MEMORY_AIM_KIB, " KiB")))

    gateway_rows(records, trips, rows, notes)
    one_shot_rows(records, rows)

    for b in decoder.get("benchmarks", []):
        ns = b["cpu_time"] if b.get("time_unit") == "ns" else b["cpu_time"] * 1e3
        rows.append((f"Decoding: {b['name']}",
                     f"{ns:.1f} ns a reply, "
                     f"{b.get('items_per_second', 0) / 1e6:.1f} million a second",
                     "", ""))
    return rows, notes, pinned


def calls_rows(trips, rows):
    """Heap allocations and system calls a request, of the clients that run
    on the benchmark's own thread, once warm."""
    counted = [c for c in ["raw", "library", "spinning"]
               if "allocations_per_request" in trips.get(c, {})]
    if "library" not in counted:
        return
    for case in counted:
        r = trips[case]
        allocations = r["allocations_per_request"]
        aim, result = "", "reference" if case == "raw" else ""
        if case == "library":
            aim = f"{ALLOCATION_AIM} allocations a request"
            result = verdict_at_most(allocations, ALLOCATION_AIM,
                                     " allocations")
        rows.append((f"Allocations a request: {r['label']}",
                     f"{allocations:.3f} a request once warm "
                     f"({r['requests']} requests)", aim, result))
    for case in counted:
        r = trips[case]
        rows.append((f"System calls a request: {r['label']}",
                     f"{r['system_calls_per_request']:.2f} a request "
                     "(ppoll, poll, read, write, send, recv)", "",
                     "reference" if case == "raw" else ""))


def gateway_rows(records, trips, rows, notes):
    runs = sorted((r for r in records if r["part"] == "gateway"),
                  key=lambda r: r["asked"])
    if not runs:
        return
    reference = None
    if "library" in trips:
        reference = trips["library"]["cpu_us_per_request"]
        rows.append(("Gateway reference: the same exchange in one thread "
                     "(the control's GetStdWt round trip)",
                     f"{reference:.1f} µs of CPU a request", "",
                     "reference"))
    for r in runs:
        n = r["scales"]
        name = f"Gateway, {r['asked']:,} scales at 10 polls/s"
        if n != r["asked"]:
            name += f" ({n:,} run: the descriptor limit)"
            notes.append(
                f"Gateway: {r['asked']:,} scales need more descriptors than "
                f"this machine's hard limit lets one process have (it cannot "
                f"be raised here); the row ran {n:,}.")
        share = r["polls_per_second"] / r["limit_per_second"]
        big = r["asked"] >= 10000
        rows.append((f"{name}: polls",
                     f"{r['polls_per_second']:,.0f} of {r['limit_per_second']:,.0f}"
                     f" a second ({100 * share:.2f} %), {r['threads']} threads, "
                     f"{r['published']:,} of {n:,} published",
                     f"≥ {100 * GATEWAY_POLLS_AIM:g} % at 10,000" if big else "",
                     ("met" if share >= GATEWAY_POLLS_AIM else
                      f"missed by {100 * (GATEWAY_POLLS_AIM - share):.2f} points")
                     if big else ""))
        cpu = r["cpu_us_per_poll"]
        if reference:
            ratio = cpu / reference
            rows.append((f"{name}: CPU a poll",
                         f"{cpu:.1f} µs ({ratio:.1f}× the exchange in one "
                         f"thread), {r['core_percent']:.0f} % of a core",
                         f"≤ {GATEWAY_CPU_AIM:g}× the exchange",
                         verdict_at_most(ratio, GATEWAY_CPU_AIM, "×")))
        else:
            rows.append((f"{name}: CPU a poll", f"{cpu:.1f} µs", "", ""))
        kib = r["rss_kib"] / n
        fds = r["descriptors"] / n
        memory_ok = kib <= GATEWAY_MEMORY_AIM_KIB
        fds_ok = fds <= GATEWAY_DESCRIPTOR_AIM
        rows.append((f"{name}: memory and descriptors a scale",
                     f"{kib:.1f} KiB ({r['rss_kib'] / 1024:.1f} MiB resident "
                     f"in all), {fds:.2f} descriptors",
                     f"≤ {GATEWAY_MEMORY_AIM_KIB} KiB, ≤ "
                     f"{GATEWAY_DESCRIPTOR_AIM} descriptors",
                     "met" if memory_ok and fds_ok else
                     ", ".join(x for x in [
                         "" if memory_ok else
                         f"memory missed by {kib - GATEWAY_MEMORY_AIM_KIB:.1f} KiB",
                         "" if fds_ok else
                         f"descriptors missed by {fds - GATEWAY_DESCRIPTOR_AIM:.2f}"]
                         if x)))
        p99_ms = r["p99_us"] / 1000
        at_1000 = r["asked"] == 1000
        rows.append((f"{name}: reply to subscriber",
                     f"p50 {r['p50_us'] / 1000:.2f} ms, p99 {p99_ms:.2f} ms "
                     f"({r['readings']:,} readings)",
                     f"p99 ≤ {GATEWAY_P99_AIM_MS:g} ms at 1,000" if at_1000
                     else "",
                     verdict_at_most(p99_ms, GATEWAY_P99_AIM_MS, " ms")
                     if at_1000 else ""))


def one_shot_rows(records, rows):
    shots = {r["case"]: r for r in records if r["part"] == "one_shot"}
    if "kolvar" not in shots or "raw" not in shots:
        return
    kolvar = statistics.median(shots["kolvar"]["ms"])
    raw = statistics.median(shots["raw"]["ms"])
    rows.append(("One shot: a raw client's whole process (connect, W, reply)",
                 f"median {raw:.1f} ms of {len(shots['raw']['ms'])}", "",
                 "reference"))
    rows.append(("One shot: a whole `kolvar weigh --tcp-client` process",
                 f"median {kolvar:.1f} ms of {len(shots['kolvar']['ms'])} "
                 f"({kolvar / raw:.1f}× raw)",
                 f"≤ {ONE_SHOT_AIM:g}× raw",
                 verdict_at_most(kolvar / raw, ONE_SHOT_AIM, "×")))


def median_ratio(trips):
    return (statistics.median(trips["library"]["us"]) /
            statistics.median(trips["raw"]["us"]))


def markdown_table(rows):
    lines = ["| Measurement | Figure | Aim | Result |", "|---|---|---|---|"]
    for row in rows:
        lines.append("| " + " | ".join(cell.replace("|", "\\|")
                                        for cell in row) + " |")
    return "\n".join(lines)


def chart(records, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    trips = [r for r in records if r["part"] == "round_trip"]
    order = ["raw", "library", "spinning", "python", "console"]
    trips.sort(key=lambda r: order.index(r["case"]))
    fig, (cdf, box) = plt.subplots(1, 2, figsize=(13, 5.2),
                                   gridspec_kw={"width_ratios": [3, 2]})
    for r in trips:
        values = sorted(r["us"])
        n = len(values)
        cdf.plot(values, [(i + 1) / n for i in range(n)],
                 label=f"{r['label']} (median {statistics.median(values):.1f} µs)")
    everything = [v for r in trips for v in r["us"]]
    cdf.set_xscale("log")
    cdf.set_xlim(min(everything) * 0.9, percentile(everything, 0.999) * 1.5)
    ticks = [t for t in (10, 12, 15, 20, 25, 30, 40, 50, 70, 100, 150, 200,
                         300, 500, 1000)
             if cdf.get_xlim()[0] <= t <= cdf.get_xlim()[1]]
    cdf.set_xticks(ticks)
    cdf.set_xticklabels([str(t) for t in ticks])
    cdf.minorticks_off()
    cdf.set_xlabel("round trip of W and its reply, µs (log scale; "
                   "the slowest 0.1% beyond the edge)")
    cdf.set_ylabel("share of requests at or below")
    cdf.set_title("GetStdWt round trips, loopback TCP: distribution")
    cdf.grid(True, which="both", alpha=0.3)
    cdf.legend(fontsize=8, loc="lower right")
    box.boxplot([r["us"] for r in trips], vert=False, whis=(1, 99),
                showfliers=False,
                labels=[r["label"].replace("the control ", "control ")
                        for r in trips])
    box.set_xlabel("µs; box: quartiles and median, whiskers: p1 to p99")
    box.set_title("Spread")
    box.tick_params(axis="y", labelsize=8)
    box.grid(True, axis="x", which="both", alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, dpi=110)


def git_commit():
    try:
        return subprocess.run(["git", "rev-parse", "--short", "HEAD"],
                              capture_output=True, text=True,
                              check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    records, decoder = load(sys.argv[1], sys.argv[2])
    out_dir = sys.argv[3]
    rows, notes, pinned = build_rows(records, decoder)
    table = markdown_table(rows)
    where = (f"pinned to CPU {pinned}" if pinned >= 0
             else "not pinned to one CPU")
    heading = (f"Kolvar benchmark, {datetime.date.today().isoformat()}, "
               f"commit {git_commit()}, {platform.machine()} with "
               f"{os.cpu_count()} CPUs, {where}")
    print(heading)
    print()
    print(table)
    for note in notes:
        print(f"\nNote. {note}")
    png = os.path.join(out_dir, "latency.png")
    md = os.path.join(out_dir, "results.md")
    with open(md, "w") as f:
        f.write(f"# {heading}\n\n{table}\n")
        for note in notes:
            f.write(f"\n{note}\n")
        f.write("\n![Round-trip latency distributions](latency.png)\n")
    chart(records, png)
    print(f"\nWrote {md} and {png}")


if __name__ == "__main__":
    main()
