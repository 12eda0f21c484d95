#!/usr/bin/env python3
"""The menu bar, the tray, F9 and the shell commands in the real shell under Xvfb + openbox.

usage: shell_gui_test.py <shell binary>
A private session bus carries a small StatusNotifierWatcher (sni_watcher.py), so the tray item
registers and its menu can be driven over com.canonical.dbusmenu the way a panel would.
"""
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

try:
    from gi.repository import Gio, GLib
except ImportError:
    # The GObject bindings come with the distribution's interpreter, not with a private one.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    raise

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import HANG_S, Display, Failure, Shell, wait_for  # noqa: E402

MAIN_TITLE = "Quillora — 让作家有自己的家"
OVERLAY_TITLE = "码字小窗"
HERE = os.path.dirname(os.path.abspath(__file__))

INVOKE = """(function(){
  var bridge = window.__quilloraBridge || window.__QUILLORA__;
  window.__probe = null;
  bridge.invoke(%s, %s).then(function (v) { window.__probe = {ok: true, value: v === undefined ? null : v}; },
                             function (e) { window.__probe = {ok: false, error: String(e)}; });
  return 'sent';
})()"""


def check(cond, message):
    if not cond:
        raise Failure(message)


class Bus:
    """A session bus of its own, with the watcher on it."""

    def __init__(self):
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.daemon.stdout.readline().strip()
        check(self.address, "dbus-daemon gave no address")
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address)
        self.watcher = subprocess.Popen([sys.executable, os.path.join(HERE, "sni_watcher.py")], env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = Lines(self.watcher.stdout)
        check(self.lines.next("the watcher").strip() == "ready", "the watcher did not start")
        self.conn = Gio.DBusConnection.new_for_address_sync(
            self.address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)

    def next_item(self, timeout=HANG_S):
        kind, name, path = self.lines.next("a tray item registered with the watcher", timeout=timeout).split()
        check(kind == "item", f"watcher said {kind}")
        return name, path

    def call(self, name, path, iface, method, args=None, reply=None):
        v = self.conn.call_sync(name, path, iface, method, args, GLib.VariantType(reply) if reply else None,
                                Gio.DBusCallFlags.NONE, int(HANG_S * 1000), None)
        return v.unpack() if v is not None else None

    def prop(self, name, path, iface, prop):
        return self.call(name, path, "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", (iface, prop)), "(v)")[0]

    def close(self):
        self.conn.close_sync(None)
        self.watcher.stdin.close()
        for p in (self.watcher, self.daemon):
            p.terminate()
            p.wait(5)


def menu_items(bus, name, menu_path):
    _, layout = bus.call(name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                         GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
    items = []
    for child in layout[2]:
        cid, props, _ = child
        items.append((cid, props.get("label", ""), props.get("visible", True)))
    return items


def click(bus, name, menu_path, item_id):
    bus.call(name, menu_path, "com.canonical.dbusmenu", "Event",
             GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), int(time.time()))))


def invoke(shell, command, args):
    shell.eval("main", INVOKE % (json.dumps(command), json.dumps(args)))
    return wait_for(f"the answer to {command}", lambda: shell.eval("main", "JSON.stringify(window.__probe)") != "null"
                    and json.loads(shell.eval("main", "JSON.stringify(window.__probe)")))


def mapped(shell, xid):
    return shell.mapped(xid)


def key(display, *keys):
    """Keys the shell takes whichever window has the focus (F9 is grabbed on the whole display)."""
    display.x("xdotool", "key", "--clearmodifiers", *keys)


def active_is(display, xid):
    return display.active() == int(xid)


def menu_open(shell):
    """A menu of the menu bar is up: a mapped menu window of the shell's."""
    for xid in shell.display.x("xdotool", "search", "--onlyvisible", "--pid", str(shell.proc.pid), check=False).split():
        kind = shell.prop(xid, "_NET_WM_WINDOW_TYPE")
        if "_NET_WM_WINDOW_TYPE_POPUP_MENU" in kind or "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU" in kind:
            return xid
    return None


LISTEN_FOR_DROPS = """(function(){
  window.__drops = [];
  document.addEventListener('dragover', function (e) { e.preventDefault(); });
  document.addEventListener('dragenter', function (e) { e.preventDefault(); window.__drops.push('enter'); });
  document.addEventListener('drop', function (e) {
    e.preventDefault();
    window.__drops.push('drop ' + Array.prototype.join.call(e.dataTransfer.types, ','));
  });
  return 1; })()"""


class Lines:
    """A helper program's output, line by line as it comes (select on a buffered pipe would miss
    lines already read ahead)."""

    def __init__(self, stream):
        self.queue = queue.Queue()
        threading.Thread(target=lambda: [self.queue.put(line) for line in stream] + [self.queue.put("")],
                         daemon=True).start()

    def next(self, what, want=lambda line: True, timeout=HANG_S):
        """The next line that `want` takes, skipping others."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self.queue.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise Failure(f"no word of {what}")
            check(line, f"the stream ended before {what}")
            if want(line):
                return line


def centre(shell, xid):
    g = shell.wininfo(xid)
    return (int(g["Absolute upper-left X"]) + int(g["Width"]) // 2,
            int(g["Absolute upper-left Y"]) + int(g["Height"]) // 2)


def drags_from_another_program(shell, display, home, main, overlay):
    """A file dragged from another program: the main page gets it, the overlay's page does not."""
    dropped = os.path.join(home, "拖入的文件.txt")
    with open(dropped, "w") as f:
        f.write("x")
    for label in ("main", "overlay"):
        shell.eval(label, LISTEN_FOR_DROPS)
    source = subprocess.Popen([sys.executable, os.path.join(HERE, "drag_source.py"), "1750", "950", dropped],
                              env=display.env(home), stdout=subprocess.PIPE, text=True)
    lines = Lines(source.stdout)
    try:
        check(lines.next("the drag source").strip() == "ready", "the drag source did not start")
        src_xid = display.wait_x("the drag source window", lambda: display.x(
            "xdotool", "search", "--pid", str(source.pid), check=False).split()[-1:])[0]
        start = centre(shell, src_xid)

        def drag_to(target, label, entered):
            display.x("xdotool", "mousemove", *map(str, start), "mousedown", "1")
            for i in range(1, 11):
                x = start[0] + (target[0] - start[0]) * i // 10
                y = start[1] + (target[1] - start[1]) * i // 10
                display.x("xdotool", "mousemove", str(x), str(y))
                time.sleep(0.03)  # a drag is a sequence of pointer motions the source follows
            if entered:
                wait_for(f"the drag entering the {label} page", lambda: "enter" in shell.eval(label, "window.__drops"))
            else:
                # The window refuses without telling the page. Once the drag is over it, a round trip
                # through the shell's main loop, which answers the drag, lets its answer go out first.
                target = str(int(shell.xid(OVERLAY_TITLE if label == "overlay" else MAIN_TITLE)))
                lines.next(f"the drag over the {label} window", lambda line: line.split()[:2] == ["status", target])
                shell.call("visible", window=label)
            display.x("xdotool", "mouseup", "1")
            return lines.next("the end of the drag", lambda line: line.startswith("end")).split()

        ended = drag_to(centre(shell, main), "main", True)
        check(ended == ["end", "1"], f"the main window refused the drop: {ended}")
        drops = wait_for("the drop in the main page", lambda: [d for d in shell.eval("main", "window.__drops")
                                                               if d.startswith("drop")])
        check(len(drops) == 1 and ("Files" in drops[0] or "text/uri-list" in drops[0]), f"main page drops {drops}")
        ended = drag_to(centre(shell, overlay), "overlay", False)
        check(ended == ["end", "0"], f"the overlay took the drop: {ended}")
        check(shell.eval("overlay", "window.__drops") == [], "the overlay page saw the drag")
        print(f"ok   a file dragged from another program reaches the main page ({drops[0]}), not the overlay's")
    finally:
        source.terminate()
        source.wait(5)


def test_shell_surface(binary, display, bus, home):
    shell = Shell(binary, display, home, {"DBUS_SESSION_BUS_ADDRESS": bus.address})
    try:
        main = shell.xid(MAIN_TITLE)
        overlay = shell.xid(OVERLAY_TITLE)
        shell.wait_mapped(main, "main mapped")
        wait_for("the main page", lambda: shell.eval("main", "document.readyState") == "complete"
                 and shell.eval("main", "!!(window.__quilloraBridge || window.__QUILLORA__)"))

        # --- tray: registered item, title in place of a tooltip, its two entries ---------------
        # The indicator registers over the bus on the shell's main loop: slow on a loaded machine.
        try:
            name, path = bus.next_item()
        except Failure as e:
            raise Failure(f"{e}; the shell wrote: {shell.errors_so_far() or 'nothing'}")
        sni = "org.kde.StatusNotifierItem"
        check(bus.prop(name, path, sni, "Id") == "main-tray", "tray id")
        check(bus.prop(name, path, sni, "Title") == "Quillora · F9 隐藏/显示", "tray title")
        icon = os.path.join(bus.prop(name, path, sni, "IconThemePath"), bus.prop(name, path, sni, "IconName") + ".png")
        check(os.path.isfile(icon), f"tray icon file {icon}")
        menu_path = bus.prop(name, path, sni, "Menu")
        entries = [(i, label) for i, label, visible in menu_items(bus, name, menu_path) if visible]
        check([label for _, label in entries] == ["显示主窗口", "退出Quillora"], f"tray menu {entries}")
        print("ok   tray item, title, icon and menu")

        # --- F9: hide, show and focus; a minimized window counts as visible --------------------
        key(display, "F9")
        shell.wait_mapped(main, "F9 hides main", shown=False)
        key(display, "F9")
        shell.wait_mapped(main, "F9 shows main")
        display.wait_x("main focused", lambda: active_is(display, main))
        display.x("xdotool", "windowminimize", main)
        shell.wait_prop(main, "_NET_WM_STATE", "main minimized", lambda p: "_NET_WM_STATE_HIDDEN" in p)
        key(display, "F9")
        shell.wait_mapped(main, "F9 hides the minimized main", shown=False)
        key(display, "F9")
        display.wait_x("F9 restores main", lambda: mapped(shell, main)
                       and "_NET_WM_STATE_HIDDEN" not in shell.prop(main, "_NET_WM_STATE"))
        display.wait_x("restored main focused", lambda: active_is(display, main))
        print("ok   F9 hides, shows, restores and focuses main")

        # --- a held F9 toggles once, while the server repeats it -----------------------------------
        # The X server's auto-repeat runs on its own clock: past its delay (660 ms) it repeats
        # the press 25 times a second, so 1.5 s of holding brings some twenty repeats.
        shell.eval("main", "window.__seen = []; document.addEventListener('visibilitychange', function () {"
                           " window.__seen.push(document.visibilityState); }); 1")
        display.x("xdotool", "keydown", "F9", "sleep", "1.5", "keyup", "F9")  # the hold is what is tested
        shell.wait_mapped(main, "held F9 hides main", shown=False)
        # Each toggle shows in the page as a change of its visibility; the page itself is alive.
        seen = wait_for("the page hidden", lambda: shell.eval("main", "window.__seen"))
        check(seen == ["hidden"] and shell.call("visible", window="main") is False,
              f"a held F9 toggled more than once: {seen}")
        key(display, "F9")
        shell.wait_mapped(main, "the next press shows main")
        print("ok   a held F9 toggles once")

        # --- tray's show entry brings main back ---------------------------------------------------
        key(display, "F9")
        shell.wait_mapped(main, "hidden again", shown=False)
        click(bus, name, menu_path, entries[0][0])
        shell.wait_mapped(main, "the tray's show entry maps main")
        display.wait_x("and focuses it", lambda: active_is(display, main))
        print("ok   tray show entry")

        # --- the icon's own activation (the indicator reports it as its secondary one) -----------
        key(display, "F9")
        shell.wait_mapped(main, "hidden again", shown=False)
        bus.call(name, path, sni, "SecondaryActivate", GLib.Variant("(ii)", (0, 0)))
        shell.wait_mapped(main, "the tray activation maps main")
        display.wait_x("and focuses it", lambda: active_is(display, main))
        print("ok   tray activation brings main forward")

        # --- menu accelerators: zoom by keys; the editing keys stay with the page -----------------
        shell.eval("main", """(function(){
          var t = document.createElement('textarea'); t.id = 'probe'; document.body.appendChild(t);
          window.__keys = [];
          t.addEventListener('keydown', function (e) { if (e.ctrlKey && e.key !== 'Control') window.__keys.push(e.key); });
          t.focus(); return 1; })()""")
        # Accelerators and editing keys go to the window with the focus, and on to its page.
        shell.focus_page(main)
        for _ in range(3):
            key(display, "ctrl+equal")
        z = wait_for("zoom 1.3", lambda: (lambda v: v if v and abs(v - 1.3) < 1e-9 else None)(
            shell.eval("main", "window.__quillora_zoom")))
        style = shell.eval("main", "(document.querySelector('.content')||document.body).style.zoom")
        check(abs(float(style) - 1.3) < 1e-6, f"CSS zoom {style!r} for factor {z}")
        key(display, "ctrl+0")
        wait_for("zoom reset", lambda: shell.eval("main", "window.__quillora_zoom") == 1)
        check(shell.eval("main", "(document.querySelector('.content')||document.body).style.zoom") == "1", "reset style")
        for _ in range(12):
            key(display, "ctrl+equal")
        wait_for("zoom capped at 2", lambda: shell.eval("main", "window.__quillora_zoom") == 2)
        for _ in range(17):
            key(display, "ctrl+minus")
        wait_for("zoom floored at 0.5", lambda: shell.eval("main", "window.__quillora_zoom") == 0.5)
        leaked = shell.eval("main", "window.__keys.splice(0)")
        check(leaked == [], f"menu accelerators reached the page: {leaked}")
        key(display, "ctrl+z", "ctrl+c", "ctrl+v")
        keys = wait_for("editing keys in the page", lambda: (lambda k: k if len(k) >= 3 else None)(
            shell.eval("main", "window.__keys")))
        check(keys == ["z", "c", "v"], f"the page saw {keys}")
        key(display, "ctrl+0")
        shell.eval("main", "window.__marker = 1")
        key(display, "ctrl+r")
        wait_for("Ctrl+R reloads the page", lambda: shell.eval("main", "typeof window.__marker") == "undefined")
        wait_for("the reloaded page", lambda: shell.eval("main", "document.readyState") == "complete")
        check(shell.eval("main", "window.__quillora_zoom === undefined"), "a reload starts without a zoom")
        print("ok   Ctrl+R reloads; zoom accelerators (1.3, reset, 2.0 cap, 0.5 floor); Ctrl+Z/C/V reach the page")

        # --- the menu bar itself: 视图 > 放大 by pointer and keys, the About box ---------------------
        g = shell.wininfo(main)
        first_title = (int(g["Absolute upper-left X"]) + 25, int(g["Absolute upper-left Y"]) + 10)

        def open_menu(rights):
            display.focus(main, "main")
            display.x("xdotool", "mousemove", *map(str, first_title), "click", "1")
            # The menu takes the keys once it is up; they reach it in the order they are pressed.
            display.wait_x("the first menu up", lambda: menu_open(shell))
            for _ in range(rights):
                key(display, "Right")

        open_menu(2)  # 视图
        key(display, "Down", "Down", "Return")  # 刷新, then 放大 (the separator is skipped)
        wait_for("放大 from the menu", lambda: (lambda v: v and abs(v - 1.1) < 1e-9)(
            shell.eval("main", "window.__quillora_zoom")))
        open_menu(0)
        key(display, "Down", "Return")  # About
        about = display.wait_x("the About box", lambda: [x for x in display.x("xdotool", "search", "--pid", str(shell.proc.pid),
                                                                               check=False).split()
                                                          if "关于 Quillora" in display.x("xprop", "-id", x, "_NET_WM_NAME",
                                                                                           check=False)])
        shell.wait_mapped(about[0], "the About box mapped")
        display.keys_to(about[0], "Escape", what="the About box")
        display.wait_x("the About box closed", lambda: not display.x("xwininfo", "-id", about[0], check=False).count("IsViewable"))
        key(display, "ctrl+0")
        print("ok   menu bar: 视图 > 放大 and the About box (关于 Quillora)")

        # --- minimal mode (as the page's ui store asks for it): no menu bar, its keys still work ---
        def page_fills_window():
            return shell.eval("main", "window.innerHeight") == int(shell.wininfo(main)["Height"])

        def window_steps(steps):
            for command, value in steps:
                got = invoke(shell, f"plugin:window|{command}", {"label": "main", "value": value})
                check(got["ok"], f"{command}: {got}")

        check(not page_fills_window(), "the menu bar is above the page")
        window_steps([("set_size", {"type": "Logical", "width": 320, "height": 240}),
                      ("set_always_on_top", True), ("set_decorations", False), ("set_resizable", True)])
        wait_for("the page fills the small window", lambda: int(shell.wininfo(main)["Width"]) == 320
                 and page_fills_window())
        display.keys_to(main, "ctrl+equal", what="main")
        wait_for("Ctrl+= without the bar", lambda: (lambda v: v and abs(v - 1.1) < 1e-9)(
            shell.eval("main", "window.__quillora_zoom")))
        key(display, "ctrl+0")
        window_steps([("set_always_on_top", False), ("set_decorations", True),
                      ("set_size", {"type": "Logical", "width": 1280, "height": 800})])
        wait_for("the menu bar back above the page", lambda: int(shell.wininfo(main)["Width"]) == 1280
                 and not page_fills_window())
        print("ok   minimal mode hides the menu bar, keeps its keys, and the bar comes back")

        # --- spawn_overlay / close_overlay from the page -----------------------------------------
        got = invoke(shell, "spawn_overlay", {"roomId": 42})
        check(got == {"ok": True, "value": None}, f"spawn_overlay(42): {got}")
        shell.wait_mapped(overlay, "overlay mapped")
        wait_for("overlay route 42", lambda: shell.eval("overlay", "location.hash") == "#/overlay/42")
        state = shell.wait_prop(overlay, "_NET_WM_STATE", "overlay above", lambda p: "_NET_WM_STATE_ABOVE" in p)
        motif = shell.prop(overlay, "_MOTIF_WM_HINTS")
        check("0x2, 0x0" in motif, f"overlay decorations: {motif.strip()}")
        o = shell.wininfo(overlay)
        check((o["Absolute upper-left X"], o["Absolute upper-left Y"]) == ("80", "80"), f"overlay at {o}")
        display.wait_x("overlay focused", lambda: active_is(display, overlay))
        got = invoke(shell, "spawn_overlay", {"roomId": 43})
        check(got == {"ok": True, "value": None}, f"spawn_overlay(43): {got}")
        wait_for("overlay route 43", lambda: shell.eval("overlay", "location.hash") == "#/overlay/43")
        check(mapped(shell, overlay), "overlay still shown")
        drags_from_another_program(shell, display, home, main, overlay)
        got = invoke(shell, "spawn_overlay", {"roomId": "44"})
        check(not got["ok"] and "invalid args `roomId`" in got["error"], f"string roomId: {got}")
        check(shell.eval("overlay", "location.hash") == "#/overlay/43", "a refused call changed the route")
        answers = [invoke(shell, "close_overlay", {}), invoke(shell, "close_overlay", {})]
        check(answers == [{"ok": True, "value": None}] * 2, f"close_overlay twice: {answers}")
        shell.wait_mapped(overlay, "overlay hidden", shown=False)
        print(f"ok   spawn_overlay 42/43 (above, undecorated, 80,80), close_overlay twice; {state.strip()}")

        # --- a second copy finds F9 taken and runs on without it ---------------------------------
        home2 = tempfile.mkdtemp(prefix="quillora-gui2-")
        second = Shell(binary, display, home2, {"DBUS_SESSION_BUS_ADDRESS": bus.address})
        try:
            second.xid(MAIN_TITLE)
            wait_for("the second copy's page", lambda: second.eval("main", "document.readyState") == "complete")
            check(second.proc.poll() is None, "the second copy ended")
            second.call("exit", code=0)
            check(second.wait_exit() == 0, "second copy exit code")
            err = second.stderr()
            warnings = [line for line in err.splitlines() if "F9" in line]
            check(len(warnings) == 1, f"one F9 warning expected: {err!r}")
        finally:
            second.kill()
            shutil.rmtree(home2, ignore_errors=True)
        key(display, "F9")
        shell.wait_mapped(main, "F9 still belongs to the first copy", shown=False)
        print("ok   a second copy warns once about F9 and starts without it")

        # --- the tray's quit entry ends the process with 0 ---------------------------------------
        click(bus, name, menu_path, entries[1][0])
        code = shell.wait_exit()
        check(code == 0, f"tray quit exit code {code}: {shell.stderr()}")
        print("ok   tray quit ends with exit code 0")
    finally:
        shell.kill()


def main(binary):
    display = Display()
    bus = Bus()
    home = tempfile.mkdtemp(prefix="quillora-gui-")
    t0 = time.monotonic()
    try:
        test_shell_surface(binary, display, bus, home)
        print(f"ok   shell surface ({time.monotonic() - t0:.1f}s)")
        return 0
    except (Failure, RuntimeError, GLib.Error) as e:
        print(f"FAIL {os.path.basename(binary)}: {e}")
        return 1
    finally:
        bus.close()
        display.close()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
