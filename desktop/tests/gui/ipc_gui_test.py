#!/usr/bin/env python3
"""The IPC bridge in the real shell over the IPC fixture page, under Xvfb + openbox.

usage: ipc_gui_test.py <quillora-ipc-fixture binary>
HOME and the XDG folders point at a temporary directory; a fake default browser (an
x-scheme-handler entry in the temporary XDG data folder) records what it is asked to open; a
local HTTP server plays the remote site.
"""
import http.server
import json
import os
import shutil
import socketserver
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import HANG_S, Display, Failure, Shell, wait_for  # noqa: E402

MAIN_TITLE = "Quillora — 让作家有自己的家"
OVERLAY_TITLE = "码字小窗"
REMOTE_PAGE = b"""<!doctype html><html><head><meta charset="utf-8"><title>remote</title></head>
<body><p id="remote">remote page</p></body></html>"""

# Loaded in an iframe of our page: it reports what it can see and tries the message handler.
FRAME_PAGE = b"""<!doctype html><html><head><meta charset="utf-8"></head><body><script>
var seen = {bridge: typeof window.__quilloraBridge,
            parent: (function () { try { return typeof parent.__quilloraBridge; } catch (e) { return 'blocked'; } })()};
var path = decodeURIComponent(location.hash.slice(1));
function tell(extra) { var m = {frame: seen}; for (var k in extra) m[k] = extra[k]; parent.postMessage(m, '*'); }
try {
  window.webkit.messageHandlers.quillora.postMessage({h: JSON.stringify({cmd: 'plugin:fs|write_text_file',
    args: {path: path, contents: 'x'}, key: 'guess'})}).then(function (v) { tell({answer: String(v)}); },
    function (e) { tell({error: String(e)}); });
  setTimeout(function () { tell({pending: true}); }, 500);
} catch (e) { tell({handler: String(e)}); }
</script></body></html>"""

attempts = 0
accepted = 0
# An absence (no navigation, no file, no answer) has no event to end on: the window in which the
# wrong outcome would have shown. It can only miss a fault on a slow machine, never fail a good run.
ABSENCE_S = 1.0


def check(cond, message):
    if not cond:
        raise Failure(message)


def hostile(was_accepted, what):
    global attempts, accepted
    attempts += 1
    if was_accepted:
        accepted += 1
        print(f"     hostile call accepted: {what}")


class Remote:
    def __init__(self):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):  # noqa: N802
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.end_headers()
                self.wfile.write(FRAME_PAGE if self.path.startswith("/frame.html") else REMOTE_PAGE)

            def log_message(self, *args):
                pass

        self.server = socketserver.TCPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/remote.html"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def prepare_home(home):
    """User folders and a fake default browser for http, https and mailto."""
    docs = os.path.join(home, "Documents")
    for d in ("Documents", "Downloads", "Desktop", "outside"):
        os.makedirs(os.path.join(home, d), exist_ok=True)
    os.makedirs(os.path.join(home, "config"), exist_ok=True)
    with open(os.path.join(home, "config", "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOCUMENTS_DIR="$HOME/Documents"\nXDG_DOWNLOAD_DIR="$HOME/Downloads"\n'
                'XDG_DESKTOP_DIR="$HOME/Desktop"\n')
    apps = os.path.join(home, "data", "applications")
    os.makedirs(apps, exist_ok=True)
    log = os.path.join(home, "browser.log")
    browser = os.path.join(home, "fake-browser")
    with open(browser, "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{log}"\n')
    os.chmod(browser, 0o755)
    with open(os.path.join(apps, "fake-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Fake Browser\n"
                f"Exec={browser} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n")
    with open(os.path.join(home, "config", "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n")
        for scheme in ("http", "https", "mailto"):
            f.write(f"x-scheme-handler/{scheme}=fake-browser.desktop\n")
    return docs, log


def browser_log(log):
    try:
        with open(log) as f:
            return [line.strip() for line in f if line.strip()]
    except FileNotFoundError:
        return []


class Page:
    def __init__(self, shell, window="main"):
        self.shell = shell
        self.window = window
        self.n = 0

    def eval(self, script):
        return self.shell.eval(self.window, script)

    def call(self, method, *args, timeout=HANG_S):
        """Runs fixture.<method>(id, ...args) and waits for its outcome."""
        self.n += 1
        rid = f"r{self.n}"
        self.eval(f"fixture.{method}({json.dumps(rid)}, {', '.join(json.dumps(a) for a in args)}); 'ok'")
        return wait_for(f"{method}{args}", lambda: self.eval(
            f"JSON.stringify(fixture.results[{json.dumps(rid)}] || null)") != "null" and json.loads(
            self.eval(f"JSON.stringify(fixture.results[{json.dumps(rid)}])")), timeout=timeout)

    def href(self):
        return self.eval("location.href")


def click(display, xid, page, element_id, modifier=None):
    rect = json.loads(page.eval(
        f"JSON.stringify([document.getElementById({json.dumps(element_id)}).getBoundingClientRect(), innerHeight])"))
    rect, inner_height = rect
    # The web view fills the window below the menu bar, if the window has one.
    top = int(page.shell.wininfo(xid)["Height"]) - int(inner_height)
    x, y = int(rect["left"] + 10), top + int(rect["top"] + rect["height"] / 2)
    display.focus(xid)
    # The press goes where the page knows the pointer to be: over the element. The page notes the
    # click as it comes, for checks that something did not follow it.
    page.eval("""(function(){ var el = document.getElementById(%s); window.__over = false; window.__clicked = false;
      el.addEventListener('mousemove', function () { window.__over = true; }, {once: true});
      window.addEventListener('click', function (e) { if (el.contains(e.target)) window.__clicked = true; }, true);
      return 1; })()""" % json.dumps(element_id))
    display.x("xdotool", "mousemove", "--window", xid, str(x), str(y))
    wait_for(f"the pointer over #{element_id}", lambda: page.eval("window.__over"))
    if modifier:
        display.x("xdotool", "keydown", modifier, "click", "1", "keyup", modifier)
    else:
        display.x("xdotool", "click", "1")


def titled(display, shell, title):
    want = '_NET_WM_NAME(UTF8_STRING) = "' + title + '"'
    return [x for x in display.x("xdotool", "search", "--onlyvisible", "--pid", str(shell.proc.pid), check=False).split()
            if display.x("xprop", "-id", x, "_NET_WM_NAME", check=False).strip() == want]


def test_ipc(binary, display, home, remote):
    docs, log = prepare_home(home)
    shell = Shell(binary, display, home)
    try:
        main = shell.xid(MAIN_TITLE)
        page = Page(shell)
        wait_for("the fixture page", lambda: page.eval("document.readyState === 'complete' && !!window.fixture"))
        check(page.eval("fixture.hasShell()") is True, "the bridge is missing in our own page")

        r = page.call("version")
        check(r == {"ok": True, "value": ["0.42.4", "Quillora", "com.korvane.quillora"]}, f"app info: {r}")

        # Writes into Documents through the bindings: text, then bytes.
        text_path = os.path.join(docs, "第一章.txt")
        r = page.call("writeText", text_path, "春眠不觉晓\n")
        check(r["ok"], f"text write: {r}")
        with open(text_path, encoding="utf-8") as f:
            check(f.read() == "春眠不觉晓\n", "text file content")
        png_path = os.path.join(docs, "card.png")
        r = page.call("writePng", png_path)
        check(r["ok"], f"png write: {r}")
        expected = bytes(page.eval("Array.from(fixture.png)"))
        with open(png_path, "rb") as f:
            got = f.read()
        check(got == expected and got.startswith(b"\x89PNG"), f"png bytes: {got[:16]!r}")

        # Writes outside the scope are refused with the error text and leave nothing behind.
        for path in (os.path.join(home, "outside", "x.txt"), os.path.join(docs, "..", ".bashrc"),
                     os.path.join(home, ".profile")):
            r = page.call("writeText", path, "pwned")
            hostile(r["ok"], f"write {path}")
            check(not r["ok"] and r["error"].startswith("forbidden path"), f"write outside {path}: {r}")
            check(not os.path.exists(os.path.normpath(path)), f"{path} was written")
        for url in ("file:///etc/passwd", "javascript:alert(1)", "https://ex.com/\nfile:///etc/passwd"):
            r = page.call("openUrl", url)
            hostile(r["ok"], f"open_url {url!r}")
            check(not r["ok"], f"open_url {url!r}: {r}")
        r = page.call("raw", "plugin:fs|read_file", {"path": "/etc/passwd"})
        hostile(r["ok"], "plugin:fs|read_file")
        check(r == {"ok": False, "error": "plugin:fs|read_file not allowed"}, f"read_file: {r}")
        r = page.call("raw", "plugin:tray|set_title", {"title": "x"})
        check(r == {"ok": False, "error": "not supported on this platform"}, f"tray: {r}")
        r = page.call("raw", "frobnicate", {})
        check(not r["ok"] and "not found" in r["error"], f"unknown command: {r}")

        # Minimal mode: below the configured minimum and back.
        r = page.call("win", "setSize", {"unit": "logical", "width": 320, "height": 240})
        check(r["ok"], f"set_size: {r}")
        size = wait_for("the small size", lambda: (lambda s: s if s["value"] == {"width": 320, "height": 240} else None)(
            page.call("win", "innerSize")))
        check(size["ok"], f"inner_size: {size}")
        for op, value in (("setAlwaysOnTop", True), ("setDecorations", False)):
            r = page.call("win", op, value)
            check(r["ok"], f"{op}: {r}")
        shell.wait_prop(main, "_NET_WM_STATE", "keep-above", lambda p: "ABOVE" in p)
        for op, value in (("setAlwaysOnTop", False), ("setDecorations", True)):
            page.call("win", op, value)
        r = page.call("win", "setSize", {"unit": "logical", "width": 1280, "height": 800})
        check(r["ok"], f"set_size back: {r}")
        hints = shell.wait_prop(main, "WM_NORMAL_HINTS", "the configured minimum", lambda h: "960 by 640" in h)
        check("960 by 640" in hints, f"min size hints: {hints}")
        # The window manager carries out the resize in its own time.
        r = wait_for("the size back", lambda: (lambda o: o if o["ok"] and o["value"]["width"] >= 1280 else None)(
            page.call("win", "outerSize")))
        check(r["ok"] and r["value"]["width"] >= 1280, f"outer_size: {r}")

        # The overlay drags itself from a press on its page, as its title strip does.
        shell.call("show", window="overlay")
        overlay = shell.xid(OVERLAY_TITLE)
        shell.wait_mapped(overlay, "overlay mapped")
        opage = Page(shell, "overlay")
        wait_for("the overlay page", lambda: opage.eval("document.readyState === 'complete' && !!window.fixture"))
        opage.eval("document.addEventListener('mousedown', function () { fixture.win('drag', 'startDragging'); }); 'ok'")
        x0, y0, _, _ = shell.geometry(overlay)
        shell.drag_window(overlay, (x0 + 150, y0 + 200), (200, 100), window="overlay")
        r = wait_for("the drag call", lambda: json.loads(opage.eval("JSON.stringify(fixture.results.drag || null)")))
        check(r["ok"], f"start_dragging: {r}")
        moved = shell.wait_geometry(overlay, "the overlay moved", lambda g: g[0] >= x0 + 150)
        check(abs(moved[1] - (y0 + 100)) <= 20, f"overlay moved to {moved}")
        shell.call("hide", window="overlay")

        # A Ctrl-click on an https link goes to the default browser; the page stays.
        before = page.href()
        click(display, main, page, "https-link", "ctrl")
        wait_for("the browser for the Ctrl-click", lambda: "https://example.test/from-ctrl-click" in browser_log(log))
        time.sleep(ABSENCE_S)  # no navigation after it
        check(page.href() == before, f"the page moved on a Ctrl-click: {page.href()}")
        # A target=_blank link goes through the shell plugin's open.
        click(display, main, page, "blank-link")
        wait_for("the browser for the new-window link", lambda: "https://example.test/from-blank" in browser_log(log))
        check(page.href() == before, "the page moved on a new-window link")
        # A new-window request goes to the browser for http(s) and nowhere otherwise; no popup opens.
        windows_before = len(titled(display, shell, MAIN_TITLE))
        click(display, main, page, "open-button")  # popups need a user gesture
        wait_for("the browser for window.open", lambda: "https://example.test/from-window-open" in browser_log(log))
        time.sleep(ABSENCE_S)  # no other address, no popup window
        check(not any(u.startswith("file:") for u in browser_log(log)), f"a file address was opened: {browser_log(log)}")
        check(len(titled(display, shell, MAIN_TITLE)) == windows_before, "a popup window opened")
        check(page.href() == before, "the page moved on window.open")
        # A Ctrl-click inside the editor is the editor's.
        click(display, main, page, "editor-link", "ctrl")
        wait_for("the click in the editor", lambda: page.eval("window.__clicked"))
        time.sleep(ABSENCE_S)  # no browser
        check("https://example.test/from-editor" not in browser_log(log), "a link in the editor was opened")

        # confirm() is a modal dialog that holds the page until answered: Cancel leaves the action
        # undone, OK carries it out.
        for key, outcome in (("Escape", "kept"), ("Return", "deleted")):
            page.eval("delete fixture.results.confirm; fixture.deleteNote(); 'ok'")
            dialog = display.wait_x("the confirm dialog", lambda: next(
                (x for x in titled(display, shell, MAIN_TITLE) if x != main), None))
            check(shell.prop(dialog, "WM_TRANSIENT_FOR").strip().endswith(hex(int(main))),
                  f"the dialog is not transient for main: {shell.prop(dialog, 'WM_TRANSIENT_FOR')}")
            display.keys_to(dialog, key, what="the confirm dialog")
            r = wait_for("the confirm answer", lambda: json.loads(
                page.eval("JSON.stringify(fixture.results.confirm || null)")))
            check(r == {"ok": True, "value": outcome}, f"confirm answered with {key}: {r}")
            display.wait_x("the dialog gone", lambda: dialog not in titled(display, shell, MAIN_TITLE))

        # A frame of another origin inside our page sees no bridge and gets no answer.
        frame_leak = os.path.join(docs, "frame.txt")
        frame_url = remote.url.replace("/remote.html", "/frame.html") + "#" + frame_leak
        page.eval("""window.addEventListener('message', function (e) { if (e.data && e.data.frame) fixture.results.frame = e.data; });
          var f = document.createElement('iframe'); f.src = %s; document.body.appendChild(f); 'ok'""" % json.dumps(frame_url))
        seen = wait_for("the frame's report", lambda: json.loads(page.eval("JSON.stringify(fixture.results.frame || null)")))
        time.sleep(ABSENCE_S)  # no late answer
        seen = json.loads(page.eval("JSON.stringify(fixture.results.frame)"))
        hostile(os.path.exists(frame_leak) or "answer" in seen, "frame write")
        check(seen["frame"] == {"bridge": "undefined", "parent": "blocked"}, f"the frame saw {seen}")
        check(not os.path.exists(frame_leak) and "answer" not in seen, f"the frame got an answer: {seen}")

        # A plain click navigates; the remote page finds no bridge and cannot reach the handler.
        page.eval(f"document.getElementById('local-link').href = {json.dumps(remote.url)}; 'ok'")
        click(display, main, page, "local-link")
        wait_for("the remote page", lambda: page.eval("location.href") == remote.url and page.eval(
            "document.readyState === 'complete' && !!document.getElementById('remote')"))
        check(page.eval("typeof window.__quilloraBridge") == "undefined", "the remote page has the bridge")
        leak = os.path.join(docs, "remote.txt")
        for key in ("", "0" * 64, "guess"):
            page.eval("""(function(){ try {
                window.webkit.messageHandlers.quillora.postMessage({h: JSON.stringify({cmd: 'plugin:fs|write_text_file',
                  args: {path: %s, contents: 'x'}, key: %s})}).then(function(r){ window.__leak = r; }, function(){});
              } catch (e) {} return 'ok'; })()""" % (json.dumps(leak), json.dumps(key)))
        time.sleep(ABSENCE_S)  # no file, no answer
        for _ in range(3):
            hostile(os.path.exists(leak), "remote page write")
        check(not os.path.exists(leak), "the remote page wrote a file")
        answer = page.eval("window.__leak === undefined ? null : String(window.__leak)")
        check(answer is None or "ok\":true" not in answer, f"the remote page got an answer: {answer}")
    finally:
        shell.kill()


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    display = Display()
    remote = Remote()
    home = tempfile.mkdtemp(prefix="quillora-ipc-")
    failed = False
    t0 = time.monotonic()
    try:
        test_ipc(argv[1], display, home, remote)
        print(f"ok   ipc: writes, refusals, window operations, overlay drag, links, popups, confirm, foreign frame, remote page ({time.monotonic() - t0:.1f}s)")
    except (Failure, RuntimeError) as e:
        failed = True
        print(f"FAIL ipc: {e}")
    finally:
        remote.close()
        display.close()
        shutil.rmtree(home, ignore_errors=True)
    print(f"SECURITY ipc attempts={attempts} accepted={accepted}")
    return 1 if failed or accepted else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
