"""Runs the real shell on its own Xvfb display with openbox and talks to it.

Each session gets a fresh display (chosen by Xvfb itself), and each profile a temp HOME with its
own XDG folders, so runs never share state with each other or with the user.
"""
import ctypes
import ctypes.util
import json
import os
import select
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


class Seen:
    """A probe's answer while what it waits for has not come: false, and what it saw instead."""

    def __init__(self, state):
        self.state = state

    def __bool__(self):
        return False

    def __repr__(self):
        return str(self.state)


# Every wait ends on what it waits for; its time-out only catches a hang, so it is the same on an
# idle machine and on one where every core is busy.
HANG_S = 60.0


def wait_for(what, probe, timeout=HANG_S, interval=0.1):
    """Asks `probe` until it answers something truthy: for state only the page or a file shows."""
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


# --- X events -------------------------------------------------------------------------------
# Masks and event types of Xlib (X.h).
_STRUCTURE_NOTIFY = 1 << 17
_SUBSTRUCTURE_NOTIFY = 1 << 19
_PROPERTY_CHANGE = 1 << 22
_CREATE_NOTIFY = 16
_MAP_NOTIFY = 19
_CLIENT_MESSAGE = 33
_EVENT_NAMES = {16: "CreateNotify", 17: "DestroyNotify", 18: "UnmapNotify", 19: "MapNotify", 21: "ReparentNotify",
                22: "ConfigureNotify", 28: "PropertyNotify", 33: "ClientMessage"}
# Requests to the window manager a test waits for; they go to the root window, so the watch sees them.
_MESSAGES = ("_NET_WM_MOVERESIZE",)
_xlib = None
_error_handler = None


def _libx11():
    global _xlib
    if _xlib is None:
        lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XPending.argtypes = [ctypes.c_void_p]
        lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        lib.XConnectionNumber.argtypes = [ctypes.c_void_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        lib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        # A window can go between its CreateNotify and the watch taking an interest in it: that
        # BadWindow is no failure (Xlib's own handler would end the test run).
        global _error_handler
        _error_handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda _d, _e: 0)
        lib.XSetErrorHandler.argtypes = [type(_error_handler)]
        lib.XSetErrorHandler(_error_handler)
        _xlib = lib
    return _xlib


class XEvents:
    """Wakes waiters on each structure or property change of the display's windows.

    The root window's children (each top-level window as it is created) and the root itself are
    watched on a connection of our own; a wait asks its probe once at start and again after each
    event, so it ends on the change it waits for, with no polling interval of its own.
    """

    def __init__(self, display_name):
        self.name = display_name
        self.cond = threading.Condition()
        self.count = 0
        self.last_event = "none yet"
        self.messages = []  # (name, window) of each request in _MESSAGES, in order
        self.popups_mapped = 0  # override-redirect windows (menus, completion lists) mapped so far
        self.ended = None
        self._ready = threading.Event()
        self._stop_r, self._stop_w = os.pipe()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()
        if not self._ready.wait(HANG_S) or self.ended:
            raise Failure(f"no X event watch on {display_name}: {self.ended or 'it did not start'}")

    def _run(self):
        x = _libx11()
        dpy = x.XOpenDisplay(self.name.encode())
        if not dpy:
            self.ended = "cannot open the display"
            self._ready.set()
            return
        try:
            root = x.XDefaultRootWindow(dpy)
            atoms = {x.XInternAtom(dpy, name.encode(), 0): name for name in _MESSAGES}
            x.XSelectInput(dpy, root, _SUBSTRUCTURE_NOTIFY | _PROPERTY_CHANGE)
            for top in self._children(x, dpy, root):
                x.XSelectInput(dpy, top, _STRUCTURE_NOTIFY | _PROPERTY_CHANGE)
                for client in self._children(x, dpy, top):
                    x.XSelectInput(dpy, client, _STRUCTURE_NOTIFY | _PROPERTY_CHANGE)
            # The server has taken the interest before anyone probes: no change can slip between.
            x.XSync(dpy, 0)
            self._ready.set()
            fd = x.XConnectionNumber(dpy)
            event = (ctypes.c_long * 24)()
            while True:
                while x.XPending(dpy):
                    x.XNextEvent(dpy, ctypes.byref(event))
                    kind = event[0] & 0xFFFFFFFF
                    if kind == _CREATE_NOTIFY:
                        # XCreateWindowEvent: the new window follows type, serial, send_event, display, parent.
                        x.XSelectInput(dpy, event[5], _STRUCTURE_NOTIFY | _PROPERTY_CHANGE)
                        x.XSync(dpy, 0)
                    with self.cond:
                        # XClientMessageEvent: its window, then the message type.
                        if kind == _CLIENT_MESSAGE and event[5] in atoms:
                            self.messages.append((atoms[event[5]], event[4]))
                        # XMapEvent: event, window, then override_redirect; seen once, on the root.
                        if kind == _MAP_NOTIFY and event[4] == root and event[6] & 0xFFFFFFFF:
                            self.popups_mapped += 1
                        self.count += 1
                        self.last_event = f"{_EVENT_NAMES.get(kind, kind)} on {event[4]:#x}"
                        self.cond.notify_all()
                ready, _, _ = select.select([fd, self._stop_r], [], [])
                if self._stop_r in ready:
                    break
        finally:
            x.XCloseDisplay(dpy)
            with self.cond:
                self.ended = self.ended or "the watch was closed"
                self.cond.notify_all()

    @staticmethod
    def _children(x, dpy, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not x.XQueryTree(dpy, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                            ctypes.byref(count)):
            return []
        found = [children[i] for i in range(count.value)]
        if children:
            x.XFree(children)
        return found

    def wait(self, what, probe, timeout=HANG_S):
        """`probe()`'s first truthy answer, asked now and after each X event; a probe that fails
        (a window the window manager is just reframing) counts as not yet."""
        deadline = time.monotonic() + timeout
        last = None
        while True:
            with self.cond:
                seen = self.count
            try:
                last = probe()
                if last:
                    return last
            except Failure:
                raise
            except Exception as e:  # noqa: BLE001 - the next event asks again
                last = e
            with self.cond:
                while self.count == seen:
                    left = deadline - time.monotonic()
                    if self.ended or left <= 0:
                        raise Failure(f"timed out waiting for {what} (last: {last!r}; last X event: "
                                      f"{self.last_event}{'; ' + self.ended if self.ended else ''})")
                    self.cond.wait(left)

    def requests(self, name, xid):
        """How many `name` requests for the window the window manager has been sent so far."""
        with self.cond:
            return sum(1 for m, w in self.messages if m == name and w == int(xid))

    def close(self):
        os.write(self._stop_w, b"x")
        self._thread.join(5)
        os.close(self._stop_r)
        os.close(self._stop_w)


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
        self.events = XEvents(self.name)
        self.home = tempfile.mkdtemp(prefix="quillora-wm-")
        # A session bus like a desktop session has; without one GLib autolaunches a bus per program.
        self.bus, self.bus_address = _start_reporting(
            lambda fd: ["dbus-daemon", "--session", "--nofork", f"--print-address={fd}"], "dbus-daemon")
        # Openbox runs its start-up command once it manages windows: one mapped before would stay
        # unmanaged (and unmapped) for good.
        ready = "xprop -root -f _QUILLORA_WM_READY 8s -set _QUILLORA_WM_READY yes"
        self.wm = subprocess.Popen(["openbox", "--sm-disable", "--startup", ready], env=self.env(self.home),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait_x("the window manager", lambda: "yes" in self.x("xprop", "-root", "_QUILLORA_WM_READY"))

    def env(self, home):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "WAYLAND", "DBUS_SESSION"))}
        for sub in ("data", "cache", "config", "runtime"):
            os.makedirs(os.path.join(home, sub), mode=0o700, exist_ok=True)
        env.update(DISPLAY=self.name, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache",
                   XDG_CONFIG_HOME=f"{home}/config", XDG_RUNTIME_DIR=f"{home}/runtime",
                   DBUS_SESSION_BUS_ADDRESS=self.bus_address,
                   WEBKIT_DISABLE_COMPOSITING_MODE="1", NO_AT_BRIDGE="1", GDK_BACKEND="x11",
                   # GTK's own input path, also on a machine with an input method's GTK module installed.
                   GTK_IM_MODULE="gtk-im-context-simple")
        return env

    def x(self, *cmd, check=True):
        p = subprocess.run(cmd, env=self.env(self.home), capture_output=True, text=True, timeout=HANG_S)
        if check and p.returncode != 0:
            raise Failure(f"{' '.join(cmd)} failed: {p.stderr.strip()}")
        return p.stdout

    def x_bytes(self, *cmd):
        return subprocess.run(cmd, env=self.env(self.home), capture_output=True, timeout=HANG_S, check=True).stdout

    def wait_x(self, what, probe, timeout=HANG_S):
        """Waits for X state (a window's geometry, map state or properties, the root's): `probe` is
        asked now and after each X event."""
        return self.events.wait(what, probe, timeout)

    def active(self):
        """The window the window manager has given the focus (_NET_ACTIVE_WINDOW), 0 for none."""
        out = self.x("xprop", "-root", "_NET_ACTIVE_WINDOW")
        return int(out.split("#")[-1].split(",")[0].strip(), 16) if "#" in out else 0

    def focus(self, xid, what="the window"):
        """Asks the window manager once to activate the window and waits until it reports it active."""
        if self.active() != int(xid):
            self.x("xdotool", "windowactivate", str(xid))
        self.wait_x(f"{what} ({xid}) active", lambda: (lambda a: a == int(xid) or Seen(f"active: {a:#x}"))(self.active()))

    def keys_to(self, xid, *keys, what="the window"):
        """Keys for a window that has to have the focus: sent once, after the window manager gave it."""
        self.focus(xid, what)
        self.x("xdotool", "key", "--clearmodifiers", *keys)

    def close(self):
        # The watch goes first: Xlib ends the process when a server goes away under a connection.
        self.events.close()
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
        # A hang only: a slow answer read after its time-out would be taken for the next call's.
        self.sock.settimeout(HANG_S)
        self.reader = ours.makefile("r")
        self.next_id = 1

    def call(self, op, **args):
        req = dict(args, op=op, id=self.next_id)
        self.next_id += 1
        try:
            self.sock.sendall((json.dumps(req) + "\n").encode())
            line = self.reader.readline()
        except socket.timeout:
            raise Failure(f"no answer to {op} from the shell in {HANG_S:.0f}s; it wrote: {self.errors_so_far()}")
        except OSError:
            line = ""
        if not line:
            self.proc.wait(HANG_S)
            raise Failure(f"the shell went away during {op} (exit {self.proc.returncode}): {self.stderr()[-3000:]}")
        answer = json.loads(line)
        if answer.get("id", req["id"]) != req["id"]:
            raise Failure(f"the answer to call {answer.get('id')} came for call {req['id']} ({op})")
        if not answer["ok"]:
            raise RuntimeError(answer["error"])
        return answer.get("value")

    def eval(self, window, script):
        return self.call("eval", window=window, script=script)

    def wait_exit(self, timeout=HANG_S):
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
    def windows_titled(self, title, visible=False):
        """The shell's X windows named `title` (only the mapped ones with visible)."""
        want = '_NET_WM_NAME(UTF8_STRING) = "' + title + '"'
        search = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + ["--pid", str(self.proc.pid)]
        # Matched in Python: xdotool's regex does not cope with the UTF-8 titles.
        return [xid for xid in self.display.x(*search, check=False).split()
                if self.display.x("xprop", "-id", xid, "_NET_WM_NAME", check=False).strip() == want]

    def xid(self, title):
        return self.display.wait_x(f"an X window named {title}", lambda: (self.windows_titled(title) or [None])[0])

    def wininfo(self, xid):
        info = {}
        for line in self.display.x("xwininfo", "-id", xid).splitlines():
            if ":" in line:
                k, v = line.split(":", 1)
                info[k.strip()] = v.strip()
        return info

    def geometry(self, xid):
        """(x, y, width, height) of the window's own area on the screen."""
        g = self.wininfo(xid)
        return (int(g["Absolute upper-left X"]), int(g["Absolute upper-left Y"]), int(g["Width"]), int(g["Height"]))

    def mapped(self, xid):
        out = self.display.x("xwininfo", "-id", xid, check=False)
        if "Map State:" not in out:
            # The window manager is swapping the frame (a hide or show in progress): ask again.
            raise RuntimeError(f"no geometry of {xid} for now")
        return "Map State: IsViewable" in out

    def wait_geometry(self, xid, what, test):
        """Waits until test(geometry) holds and answers the geometry; the last one seen names a time-out."""
        return self.display.wait_x(what, lambda: (lambda g: g if test(g) else Seen(g))(self.geometry(xid)))

    def wait_mapped(self, xid, what, shown=True):
        self.display.wait_x(what, lambda: self.mapped(xid) == shown)

    def wait_prop(self, xid, name, what, test):
        """Waits until test(xprop's line for the property) holds and answers the line."""
        return self.display.wait_x(what, lambda: (lambda p: p if test(p) else Seen(p.strip()))(self.prop(xid, name)))

    def prop(self, xid, name):
        return self.display.x("xprop", "-id", xid, name)

    def focus_page(self, xid, window="main"):
        """The window active and its page holding the focus: where page keys go from then on."""
        self.display.focus(xid, f"the {window} window")
        wait_for(f"the {window} page to have the focus", lambda: self.eval(window, "document.hasFocus()"))

    def wait_page_quiet(self, window="main", quiet_ms=500, long_ms=20):
        """Waits until the page's main thread has run out of work: for `quiet_ms` every timer of a
        probe in the page ran within `long_ms` of its time. WebKit gives a page 50 ms to answer a
        close request and closes the window unasked after that, so a page still busy starting up
        would never get its say."""
        self.eval(window, """(function(){ if (window.__quiet) return 1;
          var q = window.__quiet = {since: performance.now(), done: false}, last = q.since;
          (function tick(){ var now = performance.now();
            if (now - last > %d) q.since = now;
            last = now;
            if (now - q.since >= %d) { q.done = true; return; }
            setTimeout(tick, 5); })();
          return 1; })()""" % (long_ms + 5, quiet_ms))
        wait_for(f"the {window} page's start-up work to run out",
                 lambda: self.eval(window, "window.__quiet.done") or Seen(
                     self.eval(window, "Math.round(performance.now() - window.__quiet.since) + ' ms quiet'")))
        self.eval(window, "delete window.__quiet; 1")

    def keys_to_page(self, xid, *keys, window="main"):
        """Keys for the page: sent once, after the window and its page have the focus."""
        self.focus_page(xid, window)
        self.display.x("xdotool", "key", "--clearmodifiers", *keys)

    def drag_window(self, xid, start, delta, window="main", steps=10):
        """Presses at `start` (screen) on what drags the window and moves the pointer by `delta` the
        way a hand does; lets go once the window manager carries the window along."""
        before = self.geometry(xid)
        self.eval(window, "window.__pointerSeen = false; addEventListener('mousemove', function () {"
                          " window.__pointerSeen = true; }, {capture: true, once: true}); 1")
        self.display.x("xdotool", "mousemove", str(start[0]), str(start[1]))
        # The press goes where the page knows the pointer to be.
        wait_for(f"the pointer in the {window} page", lambda: self.eval(window, "window.__pointerSeen"))
        asked = self.display.events.requests("_NET_WM_MOVERESIZE", xid)
        self.display.x("xdotool", "mousedown", "1")
        self.display.wait_x(f"the {window} page handing the drag to the window manager",
                            lambda: self.display.events.requests("_NET_WM_MOVERESIZE", xid) > asked)
        for step in range(1, steps + 1):
            self.display.x("xdotool", "mousemove", str(start[0] + delta[0] * step // steps),
                           str(start[1] + delta[1] * step // steps))
            time.sleep(0.05)  # a drag is a sequence of pointer motions, not one jump
        self.wait_geometry(xid, "the window following the pointer", lambda g: g[:2] != before[:2])
        self.display.x("xdotool", "mouseup", "1")

    def writers(self, path):
        """Pids of the shell and its children that hold the file open."""
        pids = [self.proc.pid] + child_pids().get(self.proc.pid, [])
        real = os.path.realpath(path)
        holding = []
        for pid in pids:
            try:
                fds = os.listdir(f"/proc/{pid}/fd")
            except OSError:
                continue
            for fd in fds:
                try:
                    if os.readlink(f"/proc/{pid}/fd/{fd}") == real:
                        holding.append(pid)
                        break
                except OSError:
                    pass
        return holding

    def wait_written(self, path, what=None):
        """Waits for the file to be there, not empty, and let go by the shell: written in full."""
        def done():
            if not os.path.exists(path):
                return Seen("missing")
            size = os.path.getsize(path)
            holding = self.writers(path)
            return size > 0 and not holding or Seen(f"{size} bytes, held open by {holding}")
        wait_for(what or f"{os.path.basename(path)} written", done)
        return path
