"""Runs the real shell on its own Xvfb display with openbox and talks to it.

Each session gets a fresh display (chosen by Xvfb itself), and each profile a temp HOME with its
own XDG folders, so runs never share state with each other or with the user.
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time


class Failure(AssertionError):
    pass


def _shell_version():
    with open(os.path.join(os.path.dirname(__file__), "..", "..", "CMakeLists.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("project(quillora VERSION "):
                return line.split()[2]
    raise RuntimeError("no version in desktop/CMakeLists.txt")


# The layout's start-up jobs (this version's release notes, the update check) count as done, so
# their dialog and toasts never cover what a test clicks. Run before the reload that signs in.
QUIET_START_JS = ("localStorage.setItem('quillora_last_seen_version', %s);"
                  "localStorage.setItem('quillora_update_last_check', String(Date.now()));"
                  % json.dumps(_shell_version()))


def wait_for(what, probe, timeout=15.0, interval=0.1):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            last = probe()
            if last:
                return last
        except Failure:
            raise
        except Exception as e:  # noqa: BLE001 - keep polling, report the last error
            last = e
        time.sleep(interval)
    raise Failure(f"timed out waiting for {what} (last: {last!r})")


def child_pids():
    """{parent pid: [child pids]} of every process /proc shows."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        except (OSError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    return children


def _start_reporting(command, name):
    """Starts a server that writes one line (its display or address) to a descriptor we pass it."""
    r, w = os.pipe()
    process = subprocess.Popen(command(w), pass_fds=[w], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    line = b""
    while not line.endswith(b"\n"):
        chunk = os.read(r, 256)
        if not chunk:
            os.close(r)
            raise Failure(f"{name} did not start")
        line += chunk
    os.close(r)
    return process, line.decode().strip()


class Display:
    def __init__(self, width=1920, height=1080):
        self.xvfb, number = _start_reporting(
            lambda fd: ["Xvfb", "-displayfd", str(fd), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
            "Xvfb")
        self.name = ":" + number
        self.home = tempfile.mkdtemp(prefix="quillora-wm-")
        # A session bus like a desktop session has; without one GLib autolaunches a bus per program.
        self.bus, self.bus_address = _start_reporting(
            lambda fd: ["dbus-daemon", "--session", "--nofork", f"--print-address={fd}"], "dbus-daemon")
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env(self.home),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the window manager", lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.x(
            "xprop", "-root", "_NET_SUPPORTING_WM_CHECK"))

    def env(self, home):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "WAYLAND", "DBUS_SESSION"))}
        for sub in ("data", "cache", "config", "runtime"):
            os.makedirs(os.path.join(home, sub), mode=0o700, exist_ok=True)
        env.update(DISPLAY=self.name, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache",
                   XDG_CONFIG_HOME=f"{home}/config", XDG_RUNTIME_DIR=f"{home}/runtime",
                   DBUS_SESSION_BUS_ADDRESS=self.bus_address,
                   WEBKIT_DISABLE_COMPOSITING_MODE="1", NO_AT_BRIDGE="1", GDK_BACKEND="x11")
        return env

    def x(self, *cmd, check=True):
        p = subprocess.run(cmd, env=self.env(self.home), capture_output=True, text=True, timeout=20)
        if check and p.returncode != 0:
            raise Failure(f"{' '.join(cmd)} failed: {p.stderr.strip()}")
        return p.stdout

    def x_bytes(self, *cmd):
        return subprocess.run(cmd, env=self.env(self.home), capture_output=True, timeout=20, check=True).stdout

    def close(self):
        for p in (self.wm, self.bus, self.xvfb):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(self.home, ignore_errors=True)


class Shell:
    """One run of the binary with the automation channel on an inherited socket."""

    def __init__(self, binary, display, home, extra_env=None, env_override=None):
        self.display = display
        ours, theirs = socket.socketpair()
        env = dict(env_override) if env_override is not None else display.env(home)
        env["QUILLORA_AUTOMATION_FD"] = str(theirs.fileno())
        env.update(extra_env or {})
        self.started = time.monotonic()
        self.proc = subprocess.Popen([binary], env=env, pass_fds=[theirs.fileno()],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        # Read all along: a full pipe would stop the shell (and the web processes that share it).
        self._errors = []
        self._drains = [threading.Thread(target=self._drain, args=(stream, sink), daemon=True)
                        for stream, sink in ((self.proc.stdout, None), (self.proc.stderr, self._errors))]
        for drain in self._drains:
            drain.start()
        theirs.close()
        self.sock = ours
        self.sock.settimeout(15)
        self.reader = ours.makefile("r")
        self.next_id = 1

    def call(self, op, **args):
        req = dict(args, op=op, id=self.next_id)
        self.next_id += 1
        self.sock.sendall((json.dumps(req) + "\n").encode())
        line = self.reader.readline()
        if not line:
            raise Failure(f"the shell went away during {op}: {self.stderr()}")
        answer = json.loads(line)
        if not answer["ok"]:
            raise RuntimeError(answer["error"])
        return answer.get("value")

    def eval(self, window, script):
        return self.call("eval", window=window, script=script)

    def wait_exit(self, timeout=15):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the shell did not end")

    @staticmethod
    def _drain(stream, sink):
        for line in stream:
            if sink is not None:
                sink.append(line)
                del sink[:-2000]

    def errors_so_far(self, lines=30):
        """The last lines the shell wrote to its error output while it runs, for a failure's report."""
        return "".join(self._errors[-lines:]).strip()

    def stderr(self):
        """What the shell wrote to its error output, once it has ended."""
        if self.proc.poll() is None:
            return ""
        for drain in self._drains:
            drain.join(5)
        return "".join(self._errors)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.sock.close()

    # --- X11 views of the windows ------------------------------------------------------
    def xid(self, title):
        want = '_NET_WM_NAME(UTF8_STRING) = "' + title + '"'

        def find():
            # Matched in Python: xdotool's regex does not cope with the UTF-8 titles.
            for xid in self.display.x("xdotool", "search", "--pid", str(self.proc.pid), check=False).split():
                if self.display.x("xprop", "-id", xid, "_NET_WM_NAME", check=False).strip() == want:
                    return xid
            return None
        return wait_for(f"an X window named {title}", find)

    def wininfo(self, xid):
        info = {}
        for line in self.display.x("xwininfo", "-id", xid).splitlines():
            if ":" in line:
                k, v = line.split(":", 1)
                info[k.strip()] = v.strip()
        return info

    def prop(self, xid, name):
        return self.display.x("xprop", "-id", xid, name)
