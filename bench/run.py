#!/usr/bin/env python3
"""Whole-process benchmark of voxmill on synthetic density files.

Started by bench/run.sh, which builds the programs and passes their paths.
Generates the density files it needs (or reuses them), times every option of
voxmill on one CPU and on all the CPUs the driver may use (and, on one file,
on 1, 2, 4 and 8 CPUs), the three floors and, when installed, the peer
readers on the same files, and prints one table. Exits non-zero when voxmill
fails on any option. See bench/README.md.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

OPTIONS = ["-c", "-s", "-x", "-i", "-dc", "-ds"]

# Files each option writes, in the order it writes them.
OUTPUTS = {
    "-c": ["CHGDEN.xsf", "CHGDEN.vasp"],
    "-s": ["SPNDEN.xsf", "SPNDEN.vasp"],
    "-x": ["CHGUP.xsf", "CHGUP.vasp", "CHGDN.xsf", "CHGDN.vasp"],
    "-i": ["CHGPLANE"],
    "-dc": ["CHGDIFF.xsf", "CHGDIFF.vasp"],
    "-ds": ["SPNDIFF.xsf", "SPNDIFF.vasp"],
}

KINDS = {"ns": 1, "spin": 2, "nc": 4, "1": 1, "2": 2, "4": 4}
KIND_NAMES = {1: "ns", 2: "spin", 4: "nc"}

DEFAULT_SIZES = ["160:spin", "96:nc", "256:spin"]
TINY_SIZES = ["12:spin", "12:nc", "12x10x8:ns"]

PEERS = {
    "ase": (
        "ase.calculators.vasp",
        "import sys, ase.io\n"
        "from ase.calculators.vasp import VaspChargeDensity\n"
        "d = VaspChargeDensity(sys.argv[1])\n"
        "ase.io.write('out.xsf', d.atoms[-1], format='xsf', data=d.chg[-1])\n",
    ),
    "pymatgen": (
        "pymatgen.io.vasp",
        "import sys\n"
        "from pymatgen.io.vasp import Chgcar\n"
        "Chgcar.from_file(sys.argv[1]).write_file('out')\n",
    ),
}


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


class DensityFile:
    def __init__(self, size):
        text = size.strip()
        kind = "spin"
        if ":" in text:
            text, kind = text.split(":", 1)
        if kind not in KINDS:
            raise ValueError(f"unknown kind {kind!r} in {size!r} (use ns, spin or nc)")
        dims = text.lower().split("x")
        if len(dims) == 1:
            dims = dims * 3
        if len(dims) != 3 or not all(d.isdigit() and 0 < int(d) <= 4096 for d in dims):
            raise ValueError(f"bad grid {size!r} (use N, N1xN2xN3, with :ns, :spin or :nc)")
        self.n = [int(d) for d in dims]
        self.nblock = KINDS[kind]
        self.label = "x".join(map(str, self.n)) + "-" + KIND_NAMES[self.nblock]
        self.points = self.n[0] * self.n[1] * self.n[2]
        self.path = None

    def generate(self, gen, directory):
        self.path = os.path.join(directory, f"CHGCAR-{self.label}")
        if os.path.isfile(self.path) and os.path.getsize(self.path) > 0:
            log(f"reusing {self.path}")
        else:
            log(f"generating {self.path} ...")
            t = time.perf_counter()
            subprocess.run([gen, *map(str, self.n), str(self.nblock), self.path], check=True)
            log(f"  {os.path.getsize(self.path) / 1e6:.1f} MB in {time.perf_counter() - t:.1f} s")
        # Read it once so that every timed run starts from the page cache.
        with open(self.path, "rb") as f:
            while f.read(1 << 24):
                pass


class Run:
    def __init__(self, wall, rss_kib, ok, note=""):
        self.wall = wall
        self.rss_kib = rss_kib
        self.ok = ok
        self.note = note


def taskset(cpus):
    """The command prefix that binds a run to the CPUs in `cpus` (None: no binding)."""
    return [] if cpus is None else ["taskset", "-c", ",".join(map(str, cpus))]


def timed(cmd, cwd, console):
    """Runs cmd in cwd under /usr/bin/time -v; returns a Run."""
    time_file = os.path.join(cwd, "..", "time.txt")
    with open(console, "wb") as out:
        t = time.perf_counter()
        p = subprocess.run(["/usr/bin/time", "-v", "-o", time_file, *cmd], cwd=cwd,
                           stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        wall = time.perf_counter() - t
    rss = None
    with open(time_file, encoding="utf-8", errors="replace") as f:
        m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", f.read())
        if m:
            rss = int(m.group(1))
    return Run(wall, rss, p.returncode == 0, "" if p.returncode == 0 else f"exit status {p.returncode}")


def fresh_dir(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)


def tail(path, lines=8):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return ""


class Series:
    """Several runs of one command: median wall time, largest peak RSS."""

    def __init__(self):
        self.runs = []

    @property
    def ok(self):
        return bool(self.runs) and all(r.ok for r in self.runs)

    @property
    def wall(self):
        return statistics.median(r.wall for r in self.runs) if self.ok else None

    @property
    def rss_mib(self):
        values = [r.rss_kib for r in self.runs if r.rss_kib is not None]
        return max(values) / 1024 if values and self.ok else None


class Job:
    """One command to time: `command()` gives its argument list (None when it
    cannot run yet), `check(run, work, console)` may mark a finished run as
    failed."""

    def __init__(self, name, command, check=None):
        self.name = name
        self.command = command
        self.check = check
        self.series = Series()
        self.failed = False


def run_jobs(args, jobs, scratch):
    """Runs every job args.runs times, taking the jobs in turn in each round
    so that a change of the machine's load falls on all of them alike. Each
    run takes place in an emptied scratch folder, once what earlier runs
    wrote is on disk; a job stops at its first failure."""
    work = os.path.join(scratch, "run")
    console = os.path.join(scratch, "console.txt")
    for i in range(args.runs):
        for job in jobs:
            if job.failed:
                continue
            cmd = job.command()
            if cmd is None:
                job.failed = True
                job.series.runs.append(Run(None, None, False, "not run"))
                continue
            fresh_dir(work)
            # The files earlier runs wrote go to disk now, not in the
            # background of this run's timing.
            os.sync()
            r = timed(cmd, work, console)
            if r.ok and job.check is not None:
                job.check(r, work, console)
            job.series.runs.append(r)
            log(f"  {job.name} run {i + 1}: " + (f"{r.wall:.3f} s" if r.ok else f"FAILED ({r.note})"))
            if not r.ok:
                job.failed = True
                log(tail(console))
    shutil.rmtree(work, ignore_errors=True)


def inputs_of(df, option):
    return [df.path] * (3 if option in ("-dc", "-ds") else 1)


def voxmill_job(program, label, df, option, cpus, sizes):
    """A run of `program` (voxmill or the baseline build) on `cpus`; the first
    successful run records the sizes of the output files into `sizes`."""
    def check(r, work, console):
        with open(console, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if "D O N E! S U C C E S S F U L L Y" not in text:
            r.ok, r.note = False, "no closing line"
            return
        missing = [name for name in OUTPUTS[option]
                   if not os.path.isfile(os.path.join(work, name))
                   or os.path.getsize(os.path.join(work, name)) == 0]
        if missing:
            r.ok, r.note = False, "missing output " + ", ".join(missing)
        elif not sizes:
            sizes.extend(os.path.getsize(os.path.join(work, name)) for name in OUTPUTS[option])

    where = "all CPUs" if cpus is None else f"{len(cpus)} CPU" + ("s" if len(cpus) > 1 else "")
    cmd = [*taskset(cpus), program, option, *inputs_of(df, option)]
    return Job(f"{label} {option:3} {df.label} on {where}", lambda: cmd, check)


def floor_job(args, mode, df, option, sizes):
    """A run of the floor program in `mode` (full, io or io+grids); io+grids
    is told the grid extents and the blocks of the file as well."""
    grid = [",".join(map(str, [*df.n, df.nblock]))] if mode == "io+grids" else []

    def command():
        if not sizes:
            return None  # voxmill failed: no sizes to write
        return [args.floor, mode, option, ",".join(map(str, sizes)), *grid, *inputs_of(df, option)]
    return Job(f"{mode}-floor {option:3} {df.label}", command)


def find_peer_python(module):
    """The first interpreter that can import module, or None."""
    candidates = [os.environ.get("VOXMILL_BENCH_PYTHON"), sys.executable, "/usr/bin/python3"]
    seen = set()
    for exe in candidates:
        if not exe or exe in seen or not os.path.exists(exe):
            continue
        seen.add(exe)
        probe = subprocess.run([exe, "-c", f"import {module}"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        if probe.returncode == 0:
            return exe
    return None


def peer_job(name, python, script, df):
    def check(r, work, console):
        if not any(os.path.getsize(os.path.join(work, f)) > 0 for f in os.listdir(work)):
            r.ok, r.note = False, "no output"

    return Job(f"{name} {df.label}", lambda: [python, "-c", script, df.path], check)


def values_written(option, df):
    if option == "-i":
        return 2 * df.n[2]
    return len(OUTPUTS[option]) * df.points


def fmt(value, digits=2):
    return "-" if value is None else f"{value:.{digits}f}"


def fmt_rate(value):
    """Two decimals, or three significant digits for small rates (the profile of -i)."""
    if value is None:
        return "-"
    return f"{value:.2f}" if value >= 0.1 else f"{value:.3g}"


def ratio(a, b):
    return None if a is None or b is None or b == 0 else a / b


def print_table(header, rows):
    table = [header] + rows
    widths = [max(len(row[i]) for row in table) for i in range(len(header))]
    lines = []
    for k, row in enumerate(table):
        cells = [row[0].ljust(widths[0]), row[1].ljust(widths[1])]
        cells += [cell.rjust(widths[i]) for i, cell in enumerate(row) if i >= 2]
        lines.append("  ".join(cells).rstrip())
        if k == 0:
            lines.append("  ".join("-" * w for w in widths))
    print("\n".join(lines))


def cpus_label(n):
    return f"{n} CPU" + ("s" if n > 1 else "")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--voxmill", required=True, help="the voxmill program")
    parser.add_argument("--gen", required=True, help="voxmill-bench-gen")
    parser.add_argument("--floor", required=True, help="voxmill-bench-floor")
    parser.add_argument("--baseline", metavar="PROGRAM",
                        help="another voxmill build to time beside it in the same run")
    parser.add_argument("--dir", default="/tmp/voxmill-bench",
                        help="where density files are kept and runs take place")
    parser.add_argument("--sizes", nargs="+", metavar="SIZE",
                        help="the files, each SIZE a grid N or N1xN2xN3, optionally with :ns, "
                             ":spin (default) or :nc")
    parser.add_argument("--options", metavar="LIST", default=",".join(o[1:] for o in OPTIONS),
                        help="voxmill options to time, comma-separated without their dash "
                             "(default: c,s,x,i,dc,ds)")
    parser.add_argument("--scaling", metavar="LIST", default="1,2,4,8",
                        help="CPU counts of the scaling row, comma-separated (default 1,2,4,8; "
                             "counts above the CPUs available are left out; 'none' for no row)")
    parser.add_argument("--scaling-options", metavar="LIST", default="c",
                        help="options of the scaling rows (default: c)")
    parser.add_argument("--runs", type=int, help="runs of every command (default 3)")
    parser.add_argument("--quick", action="store_true", help="one run of every command")
    parser.add_argument("--tiny", action="store_true",
                        help="12x12x12 and 12x10x8 files, one run each, no peers: a check that the benchmark works")
    parser.add_argument("--no-peers", action="store_true", help="skip the peer readers")
    args = parser.parse_args()

    def option_list(text):
        options = ["-" + o.strip().lstrip("-") for o in text.split(",") if o.strip()]
        for option in options:
            if option not in OPTIONS:
                parser.error(f"unknown option {option} (use c, s, x, i, dc, ds)")
        return options

    args.options = option_list(args.options)
    scaling_options = [o for o in option_list(args.scaling_options) if o in args.options]
    sizes = args.sizes or (TINY_SIZES if args.tiny else DEFAULT_SIZES)
    sizes = [s for item in sizes for s in item.split(",") if s]
    if args.runs is None:
        args.runs = 1 if (args.quick or args.tiny) else 3
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    try:
        files = [DensityFile(s) for s in sizes]
    except ValueError as e:
        parser.error(str(e))
    if not os.path.exists("/usr/bin/time"):
        sys.exit("/usr/bin/time is missing: apt-get install time")
    if shutil.which("taskset") is None:
        sys.exit("taskset is missing: apt-get install util-linux")
    for exe in (args.voxmill, args.gen, args.floor) + ((args.baseline,) if args.baseline else ()):
        if not os.access(exe, os.X_OK):
            sys.exit(f"not an executable: {exe}")

    # The CPUs this driver may use: voxmill runs on the first of them, and on
    # all of them (no binding, so it inherits the driver's own mask).
    allowed = sorted(os.sched_getaffinity(0))
    n_all = len(allowed)
    if args.scaling.strip().lower() == "none":
        scaling_counts = []
    else:
        try:
            scaling_counts = sorted({int(c) for c in args.scaling.split(",") if c.strip()})
        except ValueError:
            parser.error("--scaling takes CPU counts such as 1,2,4,8")
    scaling_counts = [c for c in scaling_counts if 1 <= c <= n_all]

    def cpu_set(count):
        return None if count >= n_all else allowed[:count]

    peers = {}
    if not (args.tiny or args.no_peers):
        for name, (module, script) in PEERS.items():
            python = find_peer_python(module)
            if python:
                peers[name] = (python, script)
                log(f"peer {name}: {python}")
            else:
                log(f"peer {name}: not installed, skipped (apt-get install python3-ase python3-pymatgen)")

    os.makedirs(args.dir, exist_ok=True)
    scratch = os.path.join(args.dir, "scratch")
    os.makedirs(scratch, exist_ok=True)

    programs = [("voxmill", args.voxmill)] + ([("base", args.baseline)] if args.baseline else [])
    rows = []
    scaling_rows = []
    failures = []
    for k, df in enumerate(files):
        df.generate(args.gen, args.dir)
        size = os.path.getsize(df.path)
        jobs = []
        peer_jobs = {}
        if "-c" in args.options:
            for name, (python, script) in peers.items():
                peer_jobs[name] = peer_job(name, python, script, df)
                jobs.append(peer_jobs[name])
        # Per option: the voxmill runs by program and CPU count, and the floors.
        per_option = {}
        for option in args.options:
            sizes = []
            counts = {1, n_all} | (set(scaling_counts) if k == 0 and option in scaling_options else set())
            runs = {}
            for label, program in programs:
                for count in sorted(counts if label == "voxmill" else {1, n_all}):
                    runs[(label, count)] = voxmill_job(program, label, df, option, cpu_set(count), sizes)
                    jobs.append(runs[(label, count)])
            full = floor_job(args, "full", df, option, sizes)
            io = floor_job(args, "io", df, option, sizes)
            io_grids = floor_job(args, "io+grids", df, option, sizes)
            jobs += [full, io, io_grids]
            per_option[option] = (runs, full, io, io_grids)
        run_jobs(args, jobs, scratch)

        for option in args.options:
            runs, full, io, io_grids = per_option[option]
            for (label, count), job in runs.items():
                if not job.series.ok:
                    failures.append(f"{df.label} {option} {label} on {cpus_label(count)}")
            for mode, job in (("full", full), ("io", io), ("io+grids", io_grids)):
                if not job.series.ok:
                    failures.append(f"{df.label} {option} ({mode} floor)")
            mb_in = size * len(inputs_of(df, option)) / 1e6
            for label, _ in programs:
                one = runs[(label, 1)].series.wall
                every = runs[(label, n_all)].series.wall
                rss = [r for r in (runs[(label, 1)].series.rss_mib, runs[(label, n_all)].series.rss_mib)
                       if r is not None]
                row = [df.label, option if label == "voxmill" else f"{option} base",
                       fmt(one, 3), fmt(every, 3), fmt(ratio(one, every)),
                       fmt(None if every is None else mb_in / every, 1),
                       fmt_rate(None if every is None else values_written(option, df) / 1e6 / every),
                       fmt(max(rss) if rss else None, 1)]
                if label == "voxmill":
                    row += [fmt(full.series.wall, 3), fmt(io.series.wall, 3),
                            fmt(io_grids.series.wall, 3)]
                else:
                    row += ["", "", ""]
                row += [fmt(ratio(every, full.series.wall)), fmt(ratio(one, io.series.wall)),
                        fmt(ratio(every, io.series.wall)), fmt(ratio(every, io_grids.series.wall))]
                if args.baseline:
                    if label == "voxmill":
                        row += [fmt(ratio(one, runs[("base", 1)].series.wall)),
                                fmt(ratio(every, runs[("base", n_all)].series.wall))]
                    else:
                        row += ["", ""]
                row += ["", ""]
                if label == "voxmill" and option == "-c":
                    for i, name in ((-2, "ase"), (-1, "pymatgen")):
                        if name in peer_jobs:
                            row[i] = fmt(ratio(peer_jobs[name].series.wall, every))
                rows.append(row)
            if k == 0 and option in scaling_options and scaling_counts:
                walls = [runs[("voxmill", c)].series.wall for c in scaling_counts]
                scaling_rows.append([df.label, option, *[fmt(w, 3) for w in walls],
                                     fmt(ratio(walls[0], walls[-1])),
                                     fmt(ratio(walls[-1], io.series.wall))])
        # The peers' own lines: what each writes is one grid file (ASE: the
        # charge as XSF) or the whole density file (pymatgen: every block).
        for name, job in peer_jobs.items():
            series = job.series
            if not series.ok:
                rows.append([df.label, name, "FAILED"])
                continue
            written = df.points * (1 if name == "ase" else df.nblock)
            rows.append([df.label, name, "", fmt(series.wall, 3), "", fmt(size / 1e6 / series.wall, 1),
                         fmt_rate(written / 1e6 / series.wall), fmt(series.rss_mib, 1)])
    shutil.rmtree(scratch, ignore_errors=True)

    header = ["file", "option", "1 CPU s", f"{n_all} CPU{'s' if n_all > 1 else ''} s", "speedup",
              "MB/s in", "Mval/s out", "RSS MiB", "floor s", "io s", "io+g s", "vox/floor",
              "vox/io 1", f"vox/io {n_all}", f"vox/io+g {n_all}"]
    if args.baseline:
        header += ["new/base 1", f"new/base {n_all}"]
    header += ["ase/vox", "pmg/vox"]
    print()
    print(f"voxmill benchmark: {args.runs} run(s) each, median wall time; files in {args.dir}; "
          f"1 CPU is CPU {allowed[0]}, {n_all} CPU{'s' if n_all > 1 else ''} all that the driver may use")
    print_table(header, [row + [""] * (len(header) - len(row)) for row in rows])
    if scaling_rows:
        print()
        print(f"scaling on {files[0].label}: median wall time on the first N of those CPUs")
        print_table(["file", "option", *[f"{cpus_label(c)} s" for c in scaling_counts],
                     "speedup", f"vox/io {scaling_counts[-1]}"], scaling_rows)
    if failures:
        print("\nFAILED: " + ", ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
