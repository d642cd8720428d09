"""Measures voskel-upgrade against what the machine needs at least for the same work.

Every figure is a ratio of two commands timed side by side in one run, over
several rounds that alternate between them, so that neither the machine's
speed nor its mood of the moment decides the result:

1. an input whose first line is one huge line without a CR, against `cat`
   of the same file to /dev/null, the file in the page cache;
2. an input with a huge run of blanks and blank lines before the number on
   line 3, against `cat` of the same file;
3. batches of normal runs in a directory that holds nothing else, then 100,000
   and 1,000,000 other files, against the same batches of a minimal C program
   that does the same durable work (bench/min_upgrade.c) in the same
   directory: the cost of a run must not grow with what else the directory
   holds;
4. the peak resident set of each run, which must stay small and must not grow
   with the input;
5. with --before, the same batch of normal runs against another build of
   voskel-upgrade (say, one without a change), for what the change costs;
   no target, a figure to report.

The big inputs are kept under a second hard link outside the run directory:
the upgrade removes "voskel.cfg", and removing the last link of a gigabyte
costs more than reading it, which would swamp what is being measured. Before
every run "voskel.cfg" is linked anew; "voskel2.cfg" is written every time.
Every child runs in a session of its own, with no terminal and its output
thrown away, so that the console falls back to plain standard output.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

OLD = "voskel.cfg"
NEW = "voskel2.cfg"
RECORD_SIZE = 5442
CLOSING_OUTPUT = b"Thankyou for using VOSKEL UPGRADE V1.00 - V2.00. To run type:\r\nVOSKEL\r\n"
GIB = 1 << 30
MIB = 1 << 20

TARGET_LONG_LINE = 1.3
TARGET_BLANKS = 1.15
# A normal run against the minimal C program in the same directory, by the
# number of other files there; a count not listed is shown without a limit.
TARGET_NORMAL = {0: 1.08, 100_000: 3.0, 1_000_000: 3.0}
DEFAULT_CROWDS = "0,100000,1000000"
TARGET_RSS_KIB = 4096
GNU_TIME = "/usr/bin/time"  # Debian's package "time"
RSS_RUNS = 9
# How far the peak of a huge input may lie above a normal one's and still be
# the same: the reader's one block (128 KiB at most) is touched all through
# only when the file is longer than it, and the kernel keeps its counts of
# resident pages per CPU in batches of 32 pages (128 KiB), so that its
# figures are good to about that much.
RSS_SLACK_KIB = 128 + 128


class RunFailed(Exception):
    pass


def spawn(argv, cwd, stdout_path=os.devnull):
    """Runs `argv` in `cwd` in a new session with no terminal. Returns
    (seconds, exit status) and adds the child's processor time (user and
    system) to `processor_seconds`."""
    os.chdir(cwd)
    actions = [
        (os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
        (os.POSIX_SPAWN_OPEN, 1, stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
    ]
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions, setsid=True)
    _, wait_status, usage = os.wait4(pid, 0)
    seconds = (time.perf_counter_ns() - start) / 1e9
    processor_seconds[0] += usage.ru_utime + usage.ru_stime
    return seconds, os.waitstatus_to_exitcode(wait_status)


# The processor time of the children spawned so far. Beside the clock it
# shows what a program itself costs: on a machine shared with others the
# clock also counts the waits that the others cause.
processor_seconds = [0.0]


def processor_time_of(work):
    """What `work()` returns, and the processor time of the children it spawned."""
    before = processor_seconds[0]
    result = work()
    return result, processor_seconds[0] - before


def peak_rss(argv, cwd):
    """The peak resident set of `argv` in KiB, as GNU time reports it. The
    child's own rusage would not do here: a child spawned from this Python
    process carries the parent's resident set until its exec, and the kernel
    counts that as the child's peak; GNU time is small."""
    report = os.path.join(os.path.dirname(cwd), "peak-rss.txt")
    # On one CPU the kernel's per-CPU page counts drift the least.
    cpus = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {min(cpus)})
    try:
        _, status = spawn([GNU_TIME, "-f", "%M", "-o", report] + argv, cwd)
    finally:
        os.sched_setaffinity(0, cpus)
    with open(report) as f:
        lines = f.read().split()
    os.unlink(report)
    if status != 0:
        raise RunFailed(f"{argv[0]} ended with status {status} in {cwd}")
    return int(lines[-1])


class Upgrade:
    """One upgrade program with its run directory and the input it is given."""

    def __init__(self, program, run_dir, source):
        self.program = program
        self.run_dir = run_dir
        self.source = source
        os.makedirs(run_dir, exist_ok=True)

    def restore(self):
        old = os.path.join(self.run_dir, OLD)
        if os.path.lexists(old):
            os.unlink(old)
        os.link(self.source, old)

    def run(self):
        self.restore()
        seconds, status = spawn([self.program], self.run_dir)
        if status != 0:
            raise RunFailed(f"{self.program} ended with status {status} in {self.run_dir}")
        return seconds

    def peak_rss(self):
        """The peak resident set of a few runs, in KiB."""
        peaks = []
        for _ in range(RSS_RUNS):
            self.restore()
            peaks.append(peak_rss([self.program], self.run_dir))
        return peaks

    def check(self, expect_closing_lines):
        """An untimed run that must do the whole upgrade: it also brings the
        program and the input into the page cache."""
        self.restore()
        out = os.path.join(os.path.dirname(self.run_dir), "check-output.txt")
        _, status = spawn([self.program], self.run_dir, stdout_path=out)
        with open(out, "rb") as f:
            output = f.read()
        os.unlink(out)
        problems = []
        if status != 0:
            problems.append(f"status {status}, output {output!r}")
        if expect_closing_lines and output != CLOSING_OUTPUT:
            problems.append(f"output {output!r}")
        if os.path.lexists(os.path.join(self.run_dir, OLD)):
            problems.append(f"{OLD} is still there")
        new = os.path.join(self.run_dir, NEW)
        if not os.path.exists(new) or os.path.getsize(new) != RECORD_SIZE:
            problems.append(f"{NEW} is not {RECORD_SIZE} bytes")
        if problems:
            raise RunFailed(f"{self.program} on {self.source}: " + "; ".join(problems))


def cat(cat_path, file_name, cwd):
    seconds, status = spawn([cat_path, file_name], cwd)
    if status != 0:
        raise RunFailed(f"cat {file_name} ended with status {status}")
    return seconds


def sample_lines(sample):
    with open(sample, "rb") as f:
        data = f.read()
    lines = data.split(b"\r\n")
    if lines[-1] == b"":
        lines.pop()
    if len(lines) != 63:
        sys.exit(f"{sample}: expected 63 lines ended by CR LF, found {len(lines)}")
    return [line + b"\r\n" for line in lines]


def write_repeated(f, pattern, size):
    """Writes `pattern` repeated to exactly `size` bytes."""
    chunk = (pattern * (MIB // len(pattern) + 1))[:MIB]
    left = size
    while left > 0:
        n = min(left, len(chunk))
        f.write(chunk[:n])
        left -= n


def make_inputs(folder, sample, size):
    lines = sample_lines(sample)
    os.makedirs(folder, exist_ok=True)
    normal = os.path.join(folder, "normal.cfg")
    with open(normal, "wb") as f:
        f.write(b"".join(lines))

    # Line 1 of `size` bytes without a CR (its name repeated), then lines 2 to 63.
    long_line = os.path.join(folder, "long-line.cfg")
    with open(long_line, "wb") as f:
        write_repeated(f, lines[0][:-2] + b" ", size)
        f.write(b"\r\n")
        f.write(b"".join(lines[1:]))

    # Lines 1 and 2, then `size` bytes of spaces, tabs, empty lines and lone
    # LFs, then the number of line 3 and the rest.
    blanks = os.path.join(folder, "blanks.cfg")
    with open(blanks, "wb") as f:
        f.write(b"".join(lines[:2]))
        write_repeated(f, b"        \t" * 8 + b"\r\n\r\n\n \r\n", size)
        f.write(b"".join(lines[2:]))

    # The new files' data must be on disk before anything is timed: the first
    # directory flush would otherwise have to write out gigabytes.
    os.sync()
    return normal, long_line, blanks


def size_text(size):
    for unit, name in ((GIB, "GiB"), (MIB, "MiB")):
        if size % unit == 0:
            return f"{size // unit} {name}"
    return f"{size} bytes"


def median(values):
    return statistics.median(values)


def show_series(label, values, unit_scale=1.0, unit="s"):
    figures = " ".join(f"{v * unit_scale:.4f}" for v in values)
    print(f"     {label:<16} {unit}: {figures}   median {median(values) * unit_scale:.4f}")


def show_ratio(name, times, yardstick_name, yardstick_times, target, results):
    """Both series, the ratio of each round, and the verdict on the ratio of the medians."""
    show_series(name, times)
    show_series(yardstick_name, yardstick_times)
    per_round = [t / y for t, y in zip(times, yardstick_times)]
    print(f"     {'ratio per round':<16}  : " + " ".join(f"{r:.4f}" for r in per_round))
    ratio = median(times) / median(yardstick_times)
    print(f"     ratio of the medians {ratio:.3f} (at most {target}): {verdict(ratio, target)}")
    results.append(ratio <= target)


def show_processor_time(program_cpu, yardstick_cpu):
    """The children's processor time in the same rounds: a figure beside the
    clock's, with no limit of its own."""
    ratio = median(program_cpu) / median(yardstick_cpu)
    print(f"     processor time (user + system), medians {median(program_cpu):.4f} s against "
          f"{median(yardstick_cpu):.4f} s: ratio {ratio:.3f} (no limit; the limit is on the clock)")


def verdict(ratio, target):
    return "met" if ratio <= target else "MISSED"


def compare_with_cat(title, upgrade, cat_path, rounds, target, results):
    size = os.path.getsize(upgrade.source)
    print(f"{title} ({size} bytes), {rounds} rounds, program then cat, in the page cache")
    # Brings the file into the page cache and shows that the run is complete.
    cat(cat_path, upgrade.source, upgrade.run_dir)
    upgrade.check(expect_closing_lines=True)
    program_times, cat_times, program_cpu, cat_cpu = [], [], [], []
    for _ in range(rounds):
        seconds, cpu = processor_time_of(upgrade.run)
        program_times.append(seconds)
        program_cpu.append(cpu)
        seconds, cpu = processor_time_of(lambda: cat(cat_path, upgrade.source, upgrade.run_dir))
        cat_times.append(seconds)
        cat_cpu.append(cpu)
    show_ratio("voskel-upgrade", program_times, "cat > /dev/null", cat_times, target, results)
    show_processor_time(program_cpu, cat_cpu)
    print(f"     throughput {size / median(program_times) / GIB:.2f} GiB/s against cat's {size / median(cat_times) / GIB:.2f} GiB/s")
    return upgrade.peak_rss()


def fill_directory(folder, count):
    """Gives `folder` `count` other empty files, as a program's data folder
    might hold, and their names on disk."""
    os.makedirs(folder, exist_ok=True)
    fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for i in range(count):
            os.close(os.open(f"data{i:07d}.dat", os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644, dir_fd=fd))
    finally:
        os.close(fd)
    os.sync()


def file_system(path):
    """The type of the file system that holds `path`, as the mount table names
    it (stat -f would call ext4 ext2/ext3)."""
    result = subprocess.run(["df", "--output=fstype", path], capture_output=True, text=True)
    lines = result.stdout.split()
    return lines[-1] if result.returncode == 0 and len(lines) > 1 else "unknown"


def compare_normal(program_path, minimal_path, normal, run_dir, others, rounds, batch, results):
    """Both programs take turns in one directory that holds `others` other files."""
    target = TARGET_NORMAL.get(others)
    print(
        f"3. normal 63-line run among {others} other files, batches of {batch} runs, {rounds} rounds, "
        "program then minimal C, in the same directory"
    )
    started = time.perf_counter()
    fill_directory(run_dir, others)
    if others:
        print(f"     ({others} files made in {time.perf_counter() - started:.1f} s; directory {os.stat(run_dir).st_size} bytes)")
    program = Upgrade(program_path, run_dir, normal)
    minimal = Upgrade(minimal_path, run_dir, normal)
    program.check(expect_closing_lines=True)
    minimal.check(expect_closing_lines=False)
    program_times, minimal_times, program_cpu, minimal_cpu = [], [], [], []
    for _ in range(rounds):
        for times, cpu, upgrade in ((program_times, program_cpu, program), (minimal_times, minimal_cpu, minimal)):
            seconds, processor = processor_time_of(lambda: sum(upgrade.run() for _ in range(batch)))
            times.append(seconds)
            cpu.append(processor)
    if target is None:
        show_series("voskel-upgrade", program_times)
        show_series("min_upgrade (C)", minimal_times)
        print(f"     ratio of the medians {median(program_times) / median(minimal_times):.3f} (no limit)")
    else:
        show_ratio("voskel-upgrade", program_times, "min_upgrade (C)", minimal_times, target, results)
    show_processor_time(program_cpu, minimal_cpu)
    print(
        f"     one run: {median(program_times) / batch * 1e3:.3f} ms against {median(minimal_times) / batch * 1e3:.3f} ms"
    )
    ratio = median(program_times) / median(minimal_times)
    if others == 0:
        return ratio, (program.peak_rss(), minimal.peak_rss())
    return ratio, None


def compare_builds(program, before, rounds, batch):
    print(f"5. (--before) normal 63-line run, batches of {batch} runs, {rounds} rounds, program then the build before")
    program.check(expect_closing_lines=True)
    before.check(expect_closing_lines=True)
    program_times, before_times = [], []
    for _ in range(rounds):
        for times, upgrade in ((program_times, program), (before_times, before)):
            times.append(sum(upgrade.run() for _ in range(batch)))
    show_series("voskel-upgrade", program_times)
    show_series("build before", before_times)
    per_run = (median(program_times) - median(before_times)) / batch
    print(f"     ratio of the medians {median(program_times) / median(before_times):.3f}; "
          f"one run costs {per_run * 1e3:+.3f} ms ({median(program_times) / batch * 1e3:.3f} ms "
          f"against {median(before_times) / batch * 1e3:.3f} ms)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the built voskel-upgrade")
    parser.add_argument("--minimal", required=True, help="the built min_upgrade")
    parser.add_argument("--sample", required=True, help="a normal 63-line voskel.cfg")
    parser.add_argument("--scratch", help="folder for the inputs and runs (default: a new one in $TMPDIR or /var/tmp)")
    parser.add_argument("--size", type=int, default=GIB, help="bytes of the long line and of the blanks (default 1 GiB)")
    parser.add_argument("--rounds", type=int, default=7, help="alternating rounds for each comparison (default 7)")
    parser.add_argument("--batch", type=int, default=200, help="normal runs in one batch among no other files (default 200)")
    parser.add_argument(
        "--crowds",
        default=DEFAULT_CROWDS,
        help=f"numbers of other files in the directory of the normal runs, comma-separated (default {DEFAULT_CROWDS})",
    )
    parser.add_argument("--before", help="another build of voskel-upgrade to time normal runs against (no target)")
    parser.add_argument("--crowd-batch", type=int, default=50, help="normal runs in one batch among other files (default 50)")
    parser.add_argument(
        "--normal-scratch",
        help="folder for the normal runs among other files, on the file system they are to measure (default: the scratch folder)",
    )
    parser.add_argument("--keep", action="store_true", help="leave the scratch folder in place")
    parser.add_argument("--check", action="store_true", help="exit with status 1 when a target is missed")
    args = parser.parse_args()

    crowds = [int(n) for n in args.crowds.split(",") if n.strip()]
    if 0 not in crowds:
        crowds.insert(0, 0)  # the peak resident set is measured there
    program = os.path.abspath(args.program)
    minimal = os.path.abspath(args.minimal)
    sample = os.path.abspath(args.sample)
    cat_path = shutil.which("cat")
    if not os.access(GNU_TIME, os.X_OK):
        sys.exit(f"{GNU_TIME} is missing: install Debian's package time")
    base = args.scratch or tempfile.mkdtemp(prefix="voskel-bench-", dir=os.environ.get("TMPDIR") or "/var/tmp")
    base = os.path.abspath(base)
    os.makedirs(base, exist_ok=True)
    need = 2 * args.size + 64 * MIB
    free = shutil.disk_usage(base).free
    if free < need:
        sys.exit(f"{base}: {free // MIB} MiB free, the inputs need {need // MIB} MiB; choose another with --scratch")
    if args.normal_scratch:
        os.makedirs(args.normal_scratch, exist_ok=True)
        normal_base = tempfile.mkdtemp(prefix="voskel-bench-normal-", dir=os.path.abspath(args.normal_scratch))
    else:
        normal_base = base
    # Every other file is an inode and a directory entry of some 30 bytes,
    # which the directory's blocks hold with room to spare.
    most = max(crowds)
    space = os.statvfs(normal_base)
    if space.f_favail < most + 1000 or space.f_bavail * space.f_frsize < 128 * MIB + most * 128:
        shutil.rmtree(normal_base if normal_base != base else base, ignore_errors=True)
        sys.exit(f"{normal_base}: too few free inodes or blocks for {most} other files; choose another with --normal-scratch")

    load = " ".join(f"{x:.2f}" for x in os.getloadavg())
    print(f"voskel-upgrade benchmark: {os.cpu_count()} cores, load {load}, kernel {os.uname().release}")
    print(f"  scratch {base} (file system {file_system(base)})")
    if normal_base != base:
        print(f"  normal runs in {normal_base} (file system {file_system(normal_base)})")
    print(f"  program {program}")
    print(f"  minimal {minimal}")
    results = []
    try:
        inputs = os.path.join(base, "inputs")
        normal, long_line, blanks = make_inputs(inputs, sample, args.size)
        rss_line = compare_with_cat(
            f"1. first line of {size_text(args.size)} without a CR",
            Upgrade(program, os.path.join(base, "run-long-line"), long_line),
            cat_path,
            args.rounds,
            TARGET_LONG_LINE,
            results,
        )
        rss_blanks = compare_with_cat(
            f"2. {size_text(args.size)} of blanks and blank lines before line 3's number",
            Upgrade(program, os.path.join(base, "run-blanks"), blanks),
            cat_path,
            args.rounds,
            TARGET_BLANKS,
            results,
        )
        if normal_base != base:
            # The input is linked anew before every run, so it must be on the same file system.
            normal = shutil.copy(normal, os.path.join(normal_base, "normal.cfg"))
        crowd_ratios = []
        for others in crowds:
            ratio, rss = compare_normal(
                program,
                minimal,
                normal,
                os.path.join(normal_base, f"run-normal-{others}"),
                others,
                args.rounds,
                args.batch if others == 0 else args.crowd_batch,
                results,
            )
            crowd_ratios.append((others, ratio))
            if rss:
                rss_normal, rss_minimal = rss
            # A million files are no use once measured; rmtree of them takes a while.
            if others:
                shutil.rmtree(os.path.join(normal_base, f"run-normal-{others}"), ignore_errors=True)
        print("   normal run against the minimal C program, by the other files in the directory:")
        print("     " + "   ".join(f"{others}: {ratio:.2f}" for others, ratio in crowd_ratios))
        if args.before:
            before_dir = os.path.join(normal_base, "run-before")
            compare_builds(
                Upgrade(program, before_dir, normal),
                Upgrade(os.path.abspath(args.before), before_dir, normal),
                args.rounds,
                args.batch,
            )
    except RunFailed as failure:
        sys.exit(f"run failed: {failure}")
    finally:
        os.chdir("/")
        if not args.keep:
            shutil.rmtree(base, ignore_errors=True)
            shutil.rmtree(normal_base, ignore_errors=True)

    print(f"4. peak resident set (KiB, GNU time's %M) of {RSS_RUNS} runs of each kind, on one CPU")
    for label, peaks in (
        ("normal input", rss_normal),
        ("long line", rss_line),
        ("blanks", rss_blanks),
        ("min_upgrade (C)", rss_minimal),
    ):
        print(f"     {label:<16}  : " + " ".join(str(k) for k in peaks) + f"   median {median(peaks):g}, largest {max(peaks)}")
    largest = max(max(rss_normal), max(rss_line), max(rss_blanks))
    growth = max(median(rss_line), median(rss_blanks)) - median(rss_normal)
    met = largest <= TARGET_RSS_KIB and growth <= RSS_SLACK_KIB
    print(
        f"     largest {largest} (at most {TARGET_RSS_KIB}); median growth with the input {growth:g} "
        f"(at most {RSS_SLACK_KIB}, the reader's block and the kernel's counting): {'met' if met else 'MISSED'}"
    )
    results.append(met)
    print(f"{sum(results)} of {len(results)} targets met")
    if args.check and not all(results):
        sys.exit(1)


if __name__ == "__main__":
    main()
