#!/usr/bin/env python3
"""End-to-end tests of the shell binaries under Xvfb + openbox.

usage: run_gui_tests.py <binary> [<binary> ...] [--shipped <binary>]
Checks per binary (test builds, with the control channel): the two windows as configured, the
embedded web app running from the application scheme, local storage shared by the windows and
kept across a restart, closing behaviour and exit codes; for the fixture build also what a web
process that keeps crashing leads to. The shipped binary carries no control channel.
"""
import os
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import HANG_S, Display, Failure, Seen, Shell, child_pids, wait_for  # noqa: E402

MAIN_TITLE = "Quillora — 让作家有自己的家"
OVERLAY_TITLE = "码字小窗"

PAGE_STATE = """(function(){
  var app = document.getElementById('app');
  var x = new XMLHttpRequest();
  x.open('GET', '/index.html', false); x.send();
  var m = /<title>([^<]*)<\\/title>/.exec(x.responseText);
  return JSON.stringify({
    ready: document.readyState, href: location.href, title: document.title,
    staticTitle: m ? m[1] : null, rendered: app ? app.children.length : -1,
    modules: document.querySelectorAll('script[type=module]').length,
    bridge: typeof window.__quilloraBridge, label: window.__quilloraBridge && window.__quilloraBridge.label
  });
})()"""


def check(cond, message):
    if not cond:
        raise Failure(message)


def page_state(shell, window):
    import json
    return json.loads(shell.eval(window, PAGE_STATE))


def rendered(shell, window):
    s = page_state(shell, window)
    # The page's own code ran: the entry page's #app is empty until the app's module mounts into it.
    return s if s["ready"] == "complete" and s["rendered"] > 0 else None


def colours_in(display, xid):
    png = display.x_bytes("import", "-window", xid, "png:-")
    p = subprocess.run(["convert", "png:-", "-format", "%k", "info:"], input=png, capture_output=True, timeout=HANG_S)
    return int(p.stdout.decode().strip() or 0)


def test_windows_and_page(binary, display, home, fixture):
    shell = Shell(binary, display, home)
    try:
        wait_for("both windows", lambda: shell.call("windows") == ["main", "overlay"])
        # A script sent to the hidden window while its page is still to come runs in that page.
        early = shell.eval("overlay", "location.href")
        check(early.startswith("quillora://localhost/index.html#/"), f"early script ran in {early!r}")
        main = shell.xid(MAIN_TITLE)
        overlay = shell.xid(OVERLAY_TITLE)

        shell.wait_mapped(main, "main mapped")
        info = shell.wininfo(main)
        check(int(info["Width"]) >= 960 and int(info["Height"]) >= 640, f"main is too small: {info}")
        check(MAIN_TITLE in shell.prop(main, "_NET_WM_NAME"), "main has the wrong title")

        o = shell.wininfo(overlay)
        check(o.get("Map State") == "IsUnMapped", f"overlay should be created hidden: {o.get('Map State')}")
        motif = shell.prop(overlay, "_MOTIF_WM_HINTS")
        check("0x2, 0x0" in motif, f"overlay should have no decorations: {motif.strip()}")

        s = wait_for("the web app in main", lambda: rendered(shell, "main"))
        check(s["href"].startswith("quillora://localhost/index.html"), f"main loaded {s['href']}")
        check(s["modules"] > 0 and s["bridge"] == "object" and s["label"] == "main", f"main page: {s}")
        o = wait_for("the web app in overlay", lambda: rendered(shell, "overlay"))
        if fixture:  # the fixture keeps its route; the web app's guard may move it on
            check(o["href"] == "quillora://localhost/index.html#/overlay/0", f"overlay loaded {o['href']}")
            check(s["title"] != s["staticTitle"], f"the fixture sets its title by script: {s}")
        else:
            check(o["href"].startswith("quillora://localhost/index.html#/"), f"overlay loaded {o['href']}")
        check(o["label"] == "overlay", f"overlay bridge label: {o}")
        wait_for("a painted main window", lambda: (lambda n: n > 16 or Seen(f"{n} colours"))(colours_in(display, main)))
        if not fixture:
            test_drag_region_moves_main(shell, display, main)

        # Our own page reaches the clipboard from a script on its own (the invitation watcher reads
        # it on a timer): the timer runs past the 1 s for which the engine lets a gesture (this
        # evaluation counts as one) carry over. Other origins are refused (the WebKitGTK lane).
        shell.eval("main", "window.__clip = null; setTimeout(function () { window.__clip = "
                           "[document.execCommand('paste'), document.execCommand('copy')].join(); }, 1100); 'ok'")
        clip = wait_for("the clipboard probe", lambda: shell.eval("main", "window.__clip"))
        check(clip == "true,true", f"our page did not reach the clipboard: paste,copy = {clip}")

        # Shown, the overlay floats at 80,80 without a taskbar button.
        shell.call("show", window="overlay")
        shell.wait_mapped(overlay, "overlay mapped")
        state = shell.wait_prop(overlay, "_NET_WM_STATE", "overlay states", lambda p: "SKIP_TASKBAR" in p and "ABOVE" in p)
        check("_NET_WM_STATE_SKIP_PAGER" in state, f"overlay state: {state.strip()}")
        o = shell.wininfo(overlay)
        check((o["Absolute upper-left X"], o["Absolute upper-left Y"]) == ("80", "80"), f"overlay at {o}")

        # Closing the overlay through the window manager only hides it.
        display.keys_to(overlay, "alt+F4", what="the overlay")
        shell.wait_mapped(overlay, "overlay hidden by close", shown=False)
        check(shell.call("visible", window="overlay") is False, "overlay should report hidden")
        check(shell.proc.poll() is None, "closing the overlay ended the application")

        # Local storage: written in main, read in overlay.
        value = "草稿-" + secrets.token_hex(6)
        shell.eval("main", f"localStorage.setItem('gui_probe', {value!r}); 'ok'")
        wait_for("the value in overlay", lambda: shell.eval("overlay", "localStorage.getItem('gui_probe')") == value)

        # A navigation elsewhere that our page stops before it commits leaves our page, and with it
        # the page's clipboard reads (the switch goes off as the navigation starts).
        if not fixture:
            with socket.socket() as silent:
                silent.bind(("127.0.0.1", 0))
                silent.listen(1)
                shell.eval("main", f"location.href = 'http://127.0.0.1:{silent.getsockname()[1]}/'; 'ok'")
                silent.settimeout(HANG_S)
                held, _ = silent.accept()  # the navigation is under way: the switch is off
                with held:
                    shell.eval("main", "window.stop(); 'ok'")
                    wait_for("our page still shown", lambda: shell.eval("main", "location.protocol") == "quillora:")
                    shell.eval("main", "window.__clip = null; setTimeout(function () { window.__clip = "
                                       "[document.execCommand('paste'), document.execCommand('copy')].join(); }, 1100); 'ok'")
                    clip = wait_for("the clipboard probe after a stopped navigation", lambda: shell.eval("main", "window.__clip"))
            check(clip == "true,true", f"a stopped navigation cut our page off the clipboard: paste,copy = {clip}")

        shell.proc.send_signal(signal.SIGTERM)  # ends like a session logout: views closed, code 0
        code = shell.wait_exit()
        check(code == 0, f"SIGTERM exit code {code}: {shell.stderr()}")
        return value
    finally:
        shell.kill()


def test_drag_region_moves_main(shell, display, main):
    """A press on the web app's drag region (minimal mode's top strip) moves the main window."""
    if shell.eval("main", "typeof document.getElementById('app').__vue_app__") != "object":
        print("skip drag region: the shell embeds a stand-in page, not the web app")
        return
    # The strip is stretched over the whole page, so the press needs no page coordinates.
    shell.eval("main", "var bar = document.createElement('div'); bar.className = 'minimal-drag-bar';"
                       "bar.style.cssText = 'inset:0;height:auto;z-index:2147483647';"
                       "document.body.appendChild(bar); 'ok'")
    x0, y0, w, h = shell.geometry(main)
    shell.drag_window(main, (x0 + w // 2, y0 + h // 2), (-120, -60))
    moved = shell.wait_geometry(main, "main moved by its drag region", lambda g: g[0] <= x0 - 100)
    check(abs(moved[1] - (y0 - 60)) <= 20, f"main moved to {moved}")
    shell.eval("main", "document.querySelector('.minimal-drag-bar').remove(); 'ok'")


def test_restart_keeps_storage_and_close_main_ends(binary, display, home, value):
    shell = Shell(binary, display, home)
    try:
        main = shell.xid(MAIN_TITLE)
        wait_for("the web app after restart", lambda: rendered(shell, "main"))
        got = shell.eval("main", "localStorage.getItem('gui_probe')")
        check(got == value, f"local storage after restart: {got!r} != {value!r}")

        # A page holding text that is saved nowhere gets its say first: the window stays behind a question.
        # WebKit lets a page ask only after the author interacted with it; a key press is what counts here.
        shell.eval("main", "window.__keys = []; for (const t of ['keydown', 'keyup'])"
                           " addEventListener(t, () => window.__keys.push(t), true); 'ok'")
        display.x("xdotool", "mousemove", "--window", main, "300", "300", "click", "1")
        shell.focus_page(main)
        display.x("xdotool", "type", "a")
        wait_for("the key pressed and let go in the page", lambda: (lambda k: "keyup" in k or Seen(k))(
            shell.eval("main", "window.__keys")))
        shell.eval("main", "window.onbeforeunload = (e) => { e.preventDefault(); e.returnValue = '' }; 'ok'")
        shell.wait_page_quiet()
        display.keys_to(main, "alt+F4", what="main")

        def question():
            if shell.proc.poll() is not None:
                raise Failure(f"closing main with unsaved text ended the application unasked: {shell.stderr()[-2000:]}")
            for xid in display.x("xdotool", "search", "--onlyvisible", "--pid", str(shell.proc.pid), check=False).split():
                if xid != main and MAIN_TITLE in display.x("xprop", "-id", xid, "_NET_WM_NAME", check=False):
                    return xid
            return None
        asked = display.wait_x("the leave question", question)
        display.keys_to(asked, "Escape", what="the leave question")
        display.wait_x("the question answered", lambda: question() is None)
        check(shell.proc.poll() is None, "closing main with unsaved text ended the application unasked")
        check(rendered(shell, "main"), "the page after staying")
        shell.eval("main", "window.onbeforeunload = null; 'ok'")

        # Without a tray icon, closing main ends the application with code 0.
        display.keys_to(main, "alt+F4", what="main")
        code = shell.wait_exit()
        check(code == 0, f"closing main: exit code {code}: {shell.stderr()}")
    finally:
        shell.kill()


def web_processes(shell):
    """The web processes the shell started (they are its direct children)."""
    found = []
    for pid in child_pids().get(shell.proc.pid, []):
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().startswith("WebKitWebProces"):
                    found.append(pid)
        except OSError:
            pass
    return found


def crash_web_process(shell):
    pids = wait_for("the web process", lambda: web_processes(shell))
    for pid in pids:
        os.kill(pid, signal.SIGKILL)
    wait_for("the crashed web process gone", lambda: not set(pids) & set(web_processes(shell)))


def test_crashing_web_process(binary, display, home):
    shell = Shell(binary, display, home)
    try:
        wait_for("the web app in main", lambda: rendered(shell, "main"))
        # The first crashes within a minute reload the page by themselves.
        for n in range(3):
            shell.eval("main", f"window.__crashProbe = {n}; 'ok'")
            crash_web_process(shell)
            wait_for(f"the page reloaded after crash {n + 1}",
                     lambda: rendered(shell, "main") and shell.eval("main", "typeof window.__crashProbe") == "undefined")
        # One more: our own page with a reload button instead of another reload.
        crash_web_process(shell)
        page = wait_for("the crash page", lambda: (lambda t: t if t and "重新加载" in t else None)(shell.eval(
            "main", "document.getElementById('reload') && document.body.innerText")))
        check("页面多次意外退出" in page, f"crash page text: {page!r}")
        check(shell.eval("main", "document.documentElement.lang") == "zh-CN", "crash page language")
        check(shell.proc.poll() is None, "the application ended with its web process")
        shell.eval("main", "document.getElementById('reload').click(); 'ok'")
        s = wait_for("the web app after the reload button", lambda: rendered(shell, "main"))
        check(s["bridge"] == "object" and s["label"] == "main", f"page after reload: {s}")
    finally:
        shell.kill()


def test_shipped_binary_has_no_control_channel(binary):
    with open(binary, "rb") as f:
        image = f.read()
    check(b"QUILLORA_AUTOMATION_FD" not in image, f"{binary} carries the test control channel")


def test_no_display_fails_cleanly(binary):
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env["DISPLAY"] = ":31999"
    p = subprocess.run([binary], env=env, capture_output=True, text=True, timeout=HANG_S)
    check(p.returncode == 101, f"no display: exit code {p.returncode}")
    check("error while building the application: cannot open the X11 display" in p.stderr,
          f"no display: stderr {p.stderr!r}")
    v = subprocess.run([binary, "--version"], capture_output=True, text=True, timeout=HANG_S)
    check(v.returncode == 0 and v.stdout.strip() == "Quillora 0.42.4", f"--version: {v.stdout!r}")


def main(binaries, shipped):
    failures = 0
    display = Display()
    try:
        for binary in shipped:
            try:
                test_shipped_binary_has_no_control_channel(binary)
                test_no_display_fails_cleanly(binary)
                print(f"ok   {os.path.basename(binary)}: no control channel, no display exits 101, --version")
            except Failure as e:
                failures += 1
                print(f"FAIL {os.path.basename(binary)}: {e}")
        for binary in binaries:
            home = tempfile.mkdtemp(prefix="quillora-gui-")
            t0 = time.monotonic()
            try:
                value = test_windows_and_page(binary, display, home, "fixture" in os.path.basename(binary))
                print(f"ok   {os.path.basename(binary)}: windows, page, shared storage, overlay close "
                      f"({time.monotonic() - t0:.1f}s)")
                t0 = time.monotonic()
                test_restart_keeps_storage_and_close_main_ends(binary, display, home, value)
                print(f"ok   {os.path.basename(binary)}: storage after restart, closing main ends "
                      f"({time.monotonic() - t0:.1f}s)")
                test_no_display_fails_cleanly(binary)
                print(f"ok   {os.path.basename(binary)}: no display exits 101, --version")
                if "fixture" in os.path.basename(binary):
                    t0 = time.monotonic()
                    test_crashing_web_process(binary, display, home)
                    print(f"ok   {os.path.basename(binary)}: crashes reload a few times, then the crash page "
                          f"({time.monotonic() - t0:.1f}s)")
            except (Failure, RuntimeError) as e:
                failures += 1
                print(f"FAIL {os.path.basename(binary)}: {e}")
            finally:
                shutil.rmtree(home, ignore_errors=True)
    finally:
        display.close()
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__)
        sys.exit(2)
    args = sys.argv[1:]
    shipped = []
    while "--shipped" in args:
        i = args.index("--shipped")
        shipped.append(args[i + 1])
        del args[i:i + 2]
    sys.exit(main(args, shipped))
