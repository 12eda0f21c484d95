#!/usr/bin/env python3
"""Benchmarks of the desktop shell, printed as `BENCH <name> <value> <unit> [ratio=<r>]`.

usage: bench_shell.py <build dir> <web build dir>

- shell_first_paint_ms: process start until the page's own first paint of the sign-in card (the
  page's performance mark, read back from the page: through the test control channel here,
  through the DevTools protocol in Chromium);
- shell_rss_mb: proportional set size (PSS) of the program and all its descendant processes,
  3 s after that paint; shell_written_mb: the anonymous and shared-memory part of it, which does
  not depend on how many other programs on the machine map the same libraries;
both against `chromium --app=` on the same web build served by the devservice (ratio ours/theirs),
both without GPU compositing unless QUILLORA_BENCH_COMPOSITING=gpu (see README.md);
- asset_serve_us: median time to answer the largest script from the table;
- asset_table_ratio and executable size against the raw web build.
"""
import fcntl
import json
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
from harness import Display, Shell, child_pids, wait_for  # noqa: E402

RUNS = int(os.environ.get("QUILLORA_BENCH_RUNS", "5"))
IDLE_SECONDS = 3.0
# "off": neither engine composites on the GPU (WebKit's compositing mode off, Chromium's GPU
# compositing and rasterisation off); "gpu": both as they come.
COMPOSITING = os.environ.get("QUILLORA_BENCH_COMPOSITING", "off")
# The sign-in page marks the first frame that shows its card (frontend/src/paintMarks.ts); the
# answer is that moment in ms since the epoch, on the clock the launch time is taken from.
PAINT_MARK = "signin-card-painted"
PAINTED_AT = ("(function () { var m = performance.getEntriesByName(%r, 'mark')[0];"
              " return m ? performance.timeOrigin + m.startTime : null; })()" % PAINT_MARK)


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


def memory(root):
    """PSS of the program's process tree, in MB: in all, the part the program wrote itself
    (anonymous and shared memory: heaps, scripts, buffers), and per process name."""
    total_kb = written_kb = 0
    per_name = {}
    for pid in descendants(root):
        try:
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
            fields = {}
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    parts = line.split()
                    if len(parts) >= 3 and parts[0] in ("Pss:", "Pss_Anon:", "Pss_Shmem:"):
                        fields[parts[0]] = int(parts[1])
        except OSError:
            continue
        pss, written = fields.get("Pss:", 0), fields.get("Pss_Anon:", 0) + fields.get("Pss_Shmem:", 0)
        total_kb += pss
        written_kb += written
        mine = per_name.setdefault(name, [0, 0, 0])
        mine[0] += 1
        mine[1] += pss
        mine[2] += written
    return {"pss": total_kb / 1024.0, "written": written_kb / 1024.0,
            "per_name": {k: (n, p / 1024.0, w / 1024.0) for k, (n, p, w) in per_name.items()}}


def per_process_text(per_name):
    return ", ".join(f"{name}{f' x{n}' if n > 1 else ''} {pss:.1f} MB ({written:.1f} written)"
                     for name, (n, pss, written) in sorted(per_name.items(), key=lambda kv: -kv[1][1]))


def painted_after(launched_ms, read_mark, what):
    painted = wait_for(f"{what}'s paint mark", read_mark, timeout=40, interval=0.05)
    return painted - launched_ms


def measure_ours(display, binary, home):
    env = display.env(home)
    if COMPOSITING == "gpu":
        env.pop("WEBKIT_DISABLE_COMPOSITING_MODE", None)
    launched_ms = time.time() * 1000
    shell = Shell(binary, display, home, env_override=env)
    try:
        paint = painted_after(launched_ms, lambda: shell.eval("main", PAINTED_AT), "the shell")
        time.sleep(IDLE_SECONDS)
        return paint, memory(shell.proc.pid)
    finally:
        shell.kill()


class DevToolsPipe:
    """Chromium's DevTools protocol over --remote-debugging-pipe: JSON messages ended by NUL, read
    on fd 4 of the browser, written to its fd 3."""

    def __init__(self, argv, env):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        # Out of the way of 3 and 4, which the child gets them as.
        high = [fcntl.fcntl(fd, fcntl.F_DUPFD, 10) for fd in (to_browser_r, from_browser_w)]
        for fd in (to_browser_r, from_browser_w):
            os.close(fd)

        def wire():
            os.dup2(high[0], 3)
            os.dup2(high[1], 4)

        self.proc = subprocess.Popen(argv + ["--remote-debugging-pipe"], env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True, preexec_fn=wire,
                                     pass_fds=(3, 4, *high))
        for fd in high:
            os.close(fd)
        self.buffer = b""
        self.next_id = 1

    def call(self, method, params=None, session=None):
        msg = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = session
        self.next_id += 1
        os.write(self.to_browser, json.dumps(msg).encode() + b"\0")
        while True:
            while b"\0" not in self.buffer:
                chunk = os.read(self.from_browser, 65536)
                if not chunk:
                    raise RuntimeError("chromium closed the DevTools pipe")
                self.buffer += chunk
            raw, self.buffer = self.buffer.split(b"\0", 1)
            answer = json.loads(raw)
            if answer.get("id") == msg["id"]:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer["result"]

    def page_session(self, url):
        targets = self.call("Target.getTargets")["targetInfos"]
        page = next((t for t in targets if t["type"] == "page" and t["url"].startswith(url)), None)
        if not page:
            return None
        return self.call("Target.attachToTarget", {"targetId": page["targetId"], "flatten": True})["sessionId"]

    def evaluate(self, session, expression):
        r = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True}, session)
        return r["result"].get("value")

    def close(self):
        os.close(self.to_browser)
        os.close(self.from_browser)
        try:
            os.killpg(self.proc.pid, 15)
            self.proc.wait(10)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            os.killpg(self.proc.pid, 9)


def measure_chromium(display, argv, url, home):
    env = display.env(home)
    if COMPOSITING != "gpu":
        argv = argv + ["--disable-gpu", "--disable-gpu-compositing"]
    launched_ms = time.time() * 1000
    browser = DevToolsPipe(argv, env)
    try:
        session = wait_for("chromium's page", lambda: browser.page_session(url), timeout=40, interval=0.05)
        paint = painted_after(launched_ms, lambda: browser.evaluate(session, PAINTED_AT), "chromium")
        time.sleep(IDLE_SECONDS)
        return paint, memory(browser.proc.pid)
    finally:
        browser.close()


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
    bench_shell = os.path.join(build, "quillora-test")  # the same shell, with the control channel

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
            ours.append(measure_ours(display, bench_shell, home))
            shutil.rmtree(home, ignore_errors=True)
            if chromium:
                home = tempfile.mkdtemp(prefix="quillora-bench-chromium-")
                theirs.append(measure_chromium(display, chromium_argv(home), url, home))
                shutil.rmtree(home, ignore_errors=True)
        paint = statistics.median(p for p, _ in ours)
        rss = statistics.median(m["pss"] for _, m in ours)
        written = statistics.median(m["written"] for _, m in ours)
        print(f"bench-desktop: per process, last run: {per_process_text(ours[-1][1]['per_name'])}")
        if not chromium:
            print("bench-desktop: chromium not installed, shell_first_paint_ms and shell_rss_mb have no ratio")
            bench("shell_first_paint_ms", f"{paint:.0f}", "ms")
            bench("shell_rss_mb", f"{rss:.1f}", "MB")
            bench("shell_written_mb", f"{written:.1f}", "MB")
            return 0
        c_paint = statistics.median(p for p, _ in theirs)
        c_rss = statistics.median(m["pss"] for _, m in theirs)
        c_written = statistics.median(m["written"] for _, m in theirs)
        print(f"bench-desktop: chromium per process, last run: {per_process_text(theirs[-1][1]['per_name'])}")
        print(f"bench-desktop: chromium --app on {server}: first paint {c_paint:.0f} ms, {c_rss:.1f} MB,"
              f" {c_written:.1f} MB written (GPU compositing {COMPOSITING} on both sides)")
        bench("shell_first_paint_ms", f"{paint:.0f}", "ms", paint / c_paint)
        bench("shell_rss_mb", f"{rss:.1f}", "MB", rss / c_rss)
        bench("shell_written_mb", f"{written:.1f}", "MB", written / c_written)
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
