#!/usr/bin/env python3
"""Benchmarks of the desktop shell, printed as `BENCH <name> <value> <unit> [ratio=<r>]`.

usage: bench_shell.py <build dir> <web build dir>

- shell_first_paint_ms: process start until its window shows the painted sign-in page (content
  with many colours, seen through X11 by the same probe for both programs);
- shell_rss_mb: proportional set size of the program and all its child processes, 3 s after
  that paint;
both against `chromium --app=` on the same web build served by the devservice (ratio ours/theirs);
- asset_serve_us: median time to answer the largest script from the table;
- asset_table_ratio and executable size against the raw web build.
"""
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(HERE, "..", "gui"))
from harness import Display, child_pids, wait_for  # noqa: E402

RUNS = int(os.environ.get("QUILLORA_BENCH_RUNS", "5"))
MIN_COLOURS = 24
IDLE_SECONDS = 3.0


def bench(name, value, unit, ratio=None):
    line = f"BENCH {name} {value} {unit}"
    if ratio is not None:
        line += f" ratio={ratio:.3f}"
    print(line, flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def descendants(root):
    children = child_pids()
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def pss_mb(root):
    total_kb = 0
    for pid in descendants(root):
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total_kb += int(line.split()[1])
        except OSError:
            pass
    return total_kb / 1024.0


def measure(display, probe, argv, env):
    start = time.monotonic_ns()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    try:
        p = subprocess.run([probe, str(proc.pid), str(start), str(MIN_COLOURS), "30000"],
                           env=env, capture_output=True, text=True, timeout=40)
        if p.returncode != 0:
            raise RuntimeError(f"{argv[0]} never painted")
        paint = float(p.stdout.strip())
        time.sleep(IDLE_SECONDS)
        return paint, pss_mb(proc.pid)
    finally:
        try:
            os.killpg(proc.pid, 15)
            proc.wait(10)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            os.killpg(proc.pid, 9)


def start_devservice(dist):
    port = free_port()
    env = dict(os.environ, QUILLORA_DEVSERVICE_PORT=str(port), DEVSERVICE_PORT=str(port))
    svc = subprocess.Popen(["npx", "tsx", "devservice/src/main.ts"], cwd=ROOT, env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    url = f"http://127.0.0.1:{port}/"

    def serves_page():
        with urllib.request.urlopen(url, timeout=2) as r:
            return b'id="app"' in r.read()
    try:
        wait_for("the devservice", serves_page, timeout=30, interval=0.3)
        return svc, url, "devservice"
    except Exception:  # noqa: BLE001 - fall back to a plain file server of the same build
        os.killpg(svc.pid, 15)
    port = free_port()
    svc = subprocess.Popen([sys.executable, "-m", "http.server", str(port), "--bind", "127.0.0.1",
                            "--directory", dist], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           start_new_session=True)
    url = f"http://127.0.0.1:{port}/"
    wait_for("the file server", serves_page, timeout=10)
    return svc, url, "http.server"


def main(build, dist):
    build = os.path.abspath(build)
    binary = os.path.join(build, "quillora")
    probe = os.path.join(build, "bench", "qf-paint-probe")

    out = subprocess.run([os.path.join(build, "bench", "qf-asset-bench")], capture_output=True, text=True,
                         check=True).stdout.split("\n")
    fields = {line.split()[0]: line.split()[1:] for line in out if line.strip()}
    raw = int(fields["asset_raw_bytes"][0])
    table = int(fields["asset_table_bytes"][0])
    stripped = os.path.join(tempfile.mkdtemp(prefix="quillora-strip-"), "quillora")
    subprocess.run(["strip", "-o", stripped, binary], check=True)  # the size a package would ship
    exe = os.path.getsize(stripped)
    shutil.rmtree(os.path.dirname(stripped), ignore_errors=True)
    bench("asset_serve_us", fields["asset_serve_us"][0], "us")
    bench("asset_table_ratio", f"{table / raw:.3f}", "x", table / raw)
    bench("shell_executable_mb", f"{exe / 1e6:.2f}", "MB", exe / raw)

    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    display = Display()
    svc = None
    try:
        if chromium:
            svc, url, server = start_devservice(dist)
        chromium_argv = lambda home: [  # noqa: E731
            chromium, f"--app={url}", f"--user-data-dir={home}/profile", "--no-first-run",
            "--no-default-browser-check", "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--no-sandbox", "--window-size=1280,800", "--password-store=basic"]
        ours, theirs = [], []
        # Interleaved, so both programs meet the same load of the machine.
        for _ in range(RUNS):
            home = tempfile.mkdtemp(prefix="quillora-bench-")
            ours.append(measure(display, probe, [binary], display.env(home)))
            shutil.rmtree(home, ignore_errors=True)
            if chromium:
                home = tempfile.mkdtemp(prefix="quillora-bench-chromium-")
                theirs.append(measure(display, probe, chromium_argv(home), display.env(home)))
                shutil.rmtree(home, ignore_errors=True)
        paint = statistics.median(p for p, _ in ours)
        rss = statistics.median(r for _, r in ours)
        if not chromium:
            print("bench-desktop: chromium not installed, shell_first_paint_ms and shell_rss_mb have no ratio")
            bench("shell_first_paint_ms", f"{paint:.0f}", "ms")
            bench("shell_rss_mb", f"{rss:.1f}", "MB")
            return 0
        c_paint = statistics.median(p for p, _ in theirs)
        c_rss = statistics.median(r for _, r in theirs)
        print(f"bench-desktop: chromium --app on {server}: first paint {c_paint:.0f} ms, {c_rss:.1f} MB")
        bench("shell_first_paint_ms", f"{paint:.0f}", "ms", paint / c_paint)
        bench("shell_rss_mb", f"{rss:.1f}", "MB", rss / c_rss)
    finally:
        if svc:
            os.killpg(svc.pid, 15)
        display.close()
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
