#!/usr/bin/env python3
"""The editor page's window modes, text export and clipboard in the real shell, under Xvfb + openbox.

usage: editor_page_gui_test.py <quillora binary embedding the web app>
The real shell runs the built web app against a stand-in service on a free port (API base and token
set through the automation channel). The page has the keyboard from the start, before any click.
Minimal mode shrinks the window to an undecorated note above
the others, its drag bar moves it and Escape gives the window back; the text export goes through the
save dialog (answered with xdotool) into Documents; copy and paste from the editor's context menu
round-trip through WebKit's clipboard.
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import QUIET_START_JS, Failure, Seen, Shell, wait_for  # noqa: E402
from ipc_gui_test import prepare_home  # noqa: E402
from notifications_gui_test import js, run_with_stand_in  # noqa: E402
from share_gui_test import answer_dialog  # noqa: E402
from shell_gui_test import MAIN_TITLE  # noqa: E402

TITLE = "雾:港?"
SAFE_NAME = "雾_港_.txt"
# The remembered size comes back as the window manager applies it: with the frame back, it fits the
# client to the frame's border and the size hints, which may take or give a pixel or two.
SIZE_SLACK_PX = 4


def check(cond, message):
    if not cond:
        raise Failure(message)


def near_size(size, wanted):
    return all(abs(a - b) <= SIZE_SLACK_PX for a, b in zip(size, wanted))


def undecorated(shell, xid):
    """The Motif hints name the decorations (flag 0x2) and ask for none."""
    raw = shell.prop(xid, "_MOTIF_WM_HINTS")
    if "=" not in raw:
        return False
    fields = [int(v.strip(), 16) for v in raw.split("=", 1)[1].split(",")]
    return len(fields) >= 3 and fields[0] & 0x2 and fields[2] == 0


def click(shell, selector):
    check(js(shell, "(function(){ var el = document.querySelector(%s); if (!el) return false; el.click(); return true; })()"
             % json.dumps(selector)), f"nothing to click at {selector}")


def context_menu_on_last_paragraph(shell, select):
    """Selects the last paragraph's text (or puts the caret at its end) and opens the editor's menu on it."""
    js(shell, """(function(){ var p = document.querySelector('.ProseMirror > p:last-of-type');
      var r = document.createRange(); r.selectNodeContents(p); if (!%s) r.collapse(false);
      var s = getSelection(); s.removeAllRanges(); s.addRange(r);
      var b = p.getBoundingClientRect();
      p.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, clientX: b.left + 10, clientY: b.top + 5}));
      return 1; })()""" % ("true" if select else "false"))
    wait_for("the context menu", lambda: js(shell, "!!document.querySelector('.editor-context-menu')"))


def test_editor_page(binary, display, home, stand_in):
    docs, _log = prepare_home(home)
    session = stand_in.control("/__control/token", {"userId": 1})
    shell = Shell(binary, display, home)
    try:
        wait_for("the web app in main", lambda: js(shell, "document.readyState === 'complete' && "
                                                          "!!document.querySelector('#app > *')"))
        js(shell, QUIET_START_JS + "'ok'")
        js(shell, """localStorage.setItem('quillora_api_base', %s);
            localStorage.setItem('quillora_token', %s);
            localStorage.setItem('quillora_user', %s);
            location.hash = '#/editor/1/101'; location.reload(); 'ok'""" % (
            json.dumps(stand_in.origin), json.dumps(session["token"]), json.dumps(json.dumps(session["user"]))))
        wait_for("the chapter", lambda: js(shell, "(document.querySelector('.ProseMirror') || {}).textContent || ''"))
        main = shell.xid(MAIN_TITLE)
        x0, y0, w0, h0 = shell.geometry(main)
        check(w0 > 320 and h0 > 240, f"the window starts at {w0}x{h0}")

        # --- the keyboard from the start: nothing clicked yet, the first Shift+Left already selects ---
        display.focus(main, "main")
        last = js(shell, """(function(){ var p = document.querySelector('.ProseMirror > p:last-of-type');
          document.querySelector('.ProseMirror').focus();
          var r = document.createRange(); r.selectNodeContents(p); r.collapse(false);
          var s = getSelection(); s.removeAllRanges(); s.addRange(r); return p.textContent; })()""")
        display.x("xdotool", "key", "--clearmodifiers", "shift+Left", "shift+Left", "shift+Left")
        wait_for("the last three characters selected by three Shift+Left", lambda: (
            lambda s: s == last[-3:] or Seen(s))(js(shell, "getSelection().toString()")))
        print("ok   keys from the start: three Shift+Left select three characters before any click")

        # --- minimal mode: 320 x 240, above the others, undecorated; the drag bar moves it ---
        click(shell, ".action-minimal")
        shell.wait_geometry(main, "the 320x240 note", lambda g: g[2:] == (320, 240))
        shell.wait_prop(main, "_NET_WM_STATE", "above the others", lambda p: "_NET_WM_STATE_ABOVE" in p)
        display.wait_x("no frame", lambda: undecorated(shell, main))
        # The page draws its drag bar once the window steps are done, which a busy machine shows later.
        wait_for("the drag bar", lambda: js(shell, "!!document.querySelector('.minimal-drag-bar')"))
        x1, y1, _, _ = shell.geometry(main)
        shell.drag_window(main, (x1 + 150, y1 + 6), (120, 90))
        moved = shell.wait_geometry(main, "the window moved by its drag bar",
                                    lambda g: abs(g[0] - x1) > 40 and abs(g[1] - y1) > 30)
        check(moved[2:] == (320, 240), f"the drag changed the size: {moved}")

        # Escape is the page's: it goes once the window and its page have the focus.
        shell.keys_to_page(main, "Escape")
        shell.wait_geometry(main, f"the size back to {w0}x{h0}", lambda g: near_size(g[2:], (w0, h0)))
        display.wait_x("the frame back", lambda: not undecorated(shell, main))
        check("_NET_WM_STATE_ABOVE" not in shell.prop(main, "_NET_WM_STATE"), "still above the others")
        print("ok   minimal mode: 320x240 above and undecorated, moved by its drag bar, Escape restores size and frame")

        # --- text export through the save dialog, under the title's safe name ---
        js(shell, """(function(){ var t = document.querySelector('.chapter-title-input'); t.value = %s;
          t.dispatchEvent(new Event('input', {bubbles: true})); return 1; })()""" % json.dumps(TITLE))
        click(shell, ".action-export")
        answer_dialog(shell, display, ["Return"])
        path = shell.wait_written(os.path.join(docs, SAFE_NAME), f"{SAFE_NAME} in Documents")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        check("沈棠" in text and "**" not in text, f"the exported text: {text[:80]!r}")
        print(f"ok   text export: Documents/{SAFE_NAME}, plain text")

        # --- copy, then paste, from the context menu ---
        last = js(shell, "document.querySelector('.ProseMirror > p:last-of-type').textContent")
        context_menu_on_last_paragraph(shell, True)
        click(shell, ".ecm-copy")
        wait_for("the copy on the clipboard", lambda: (lambda c: last in c or Seen(c[:80]))(
            display.x("xclip", "-o", "-selection", "clipboard", check=False)))
        context_menu_on_last_paragraph(shell, False)
        click(shell, ".ecm-paste")
        wait_for("the pasted text", lambda: js(shell, "document.querySelector('.ProseMirror').textContent").count(last) >= 2)
        print("ok   context menu: 复制 then 粘贴 round-trips through the clipboard")
    finally:
        shell.kill()


def main(argv):
    def test(binary, display, home, stand_in):
        test_editor_page(binary, display, home, stand_in)
        return "editor page in the shell"

    return run_with_stand_in(argv, __doc__, "editor page", "editor", test)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
