#!/usr/bin/env python3
"""The outline detail's " 复制 " puts the outline's Markdown on the system clipboard, under Xvfb + openbox.

usage: outline_gui_test.py <quillora binary embedding the web app>
The real shell runs the built web app against a stand-in service on a free port; the button gets a
real mouse click (the page's own copy needs the author's gesture) and the clipboard is read back
with xclip.
"""
import json
import os
import sys
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import HANG_S, QUIET_START_JS, Failure, Shell, wait_for  # noqa: E402
from notifications_gui_test import js, run_with_stand_in  # noqa: E402

MAIN_TITLE = "Quillora — 让作家有自己的家"


def check(cond, message):
    if not cond:
        raise Failure(message)


def outline_of(stand_in, token, outline_id):
    req = urllib.request.Request(f"{stand_in.origin}/api/mobile/outline/{outline_id}",
                                 headers={"Authorization": f"Bearer {token}"})
    with urllib.request.urlopen(req, timeout=HANG_S) as res:
        return json.loads(res.read())["data"]


def clipboard(display):
    return display.x("xclip", "-o", "-selection", "clipboard", check=False)


def screen_point(shell, display, xid, selector):
    """The screen point at the middle of an element: the page fills the window below its menu bar."""
    info = shell.wininfo(xid)
    page = json.loads(js(shell, """JSON.stringify((function(){ var r = document.querySelector(%s).getBoundingClientRect();
        return { x: r.left + r.width / 2, y: r.top + r.height / 2, w: innerWidth, h: innerHeight }; })())""" % json.dumps(selector)))
    left = int(info["Absolute upper-left X"]) + int(info["Width"]) - page["w"]
    top = int(info["Absolute upper-left Y"]) + int(info["Height"]) - page["h"]
    return int(left + page["x"]), int(top + page["y"])


def test_copy_markdown(binary, display, home, stand_in):
    session = stand_in.control("/__control/token", {"userId": 1})
    outline = outline_of(stand_in, session["token"], 1)
    shell = Shell(binary, display, home)
    try:
        wait_for("the web app in main", lambda: js(shell, "document.readyState === 'complete' && "
                                                          "!!document.querySelector('#app > *')"))
        js(shell, QUIET_START_JS + "'ok'")
        js(shell, """localStorage.setItem('quillora_api_base', %s);
            localStorage.setItem('quillora_token', %s);
            localStorage.setItem('quillora_user', %s);
            location.hash = '#/outline/1'; location.reload(); 'ok'""" % (
            json.dumps(stand_in.origin), json.dumps(session["token"]), json.dumps(json.dumps(session["user"]))))
        wait_for("the outline", lambda: js(shell, "!!document.querySelector('.beat-card') && "
                                                  "!!document.querySelector('.copy-button')"))
        check(clipboard(display) == "", "the clipboard held something before the copy")
        # A real click: the page's copy needs the author's gesture, and an evaluation counts as one for
        # the engine's own second, so the click comes later than that. The pause is that rule itself:
        # asking the page meanwhile would be an evaluation, and start the second again.
        time.sleep(1.2)
        xid = shell.xid(MAIN_TITLE)
        display.focus(xid, "main")
        x, y = screen_point(shell, display, xid, ".copy-button")
        display.x("xdotool", "mousemove", "--sync", str(x), str(y), "click", "1")
        wait_for("the copy toast", lambda: js(shell, "[].some.call(document.querySelectorAll('.n-message'), "
                                                     "function(m){ return m.textContent.indexOf('已复制 Markdown 到剪贴板') >= 0; })"),)
        text = wait_for("the Markdown on the clipboard", lambda: clipboard(display) or None)
        head = f"# {outline['title']}\n\n> {outline['logline']}\n\n## 角色卡\n\n"
        check(text.startswith(head), f"the clipboard starts with {text[:80]!r}")
        first = outline["chapters"][0]
        check(f"### 第 1 章 · {first['title']}\n\n{first['summary']}\n\n" in text, "the first beat is missing")
        check("## 章节梗概\n\n" in text and text.endswith("\n\n"), f"the beats section is wrong: {text[-80:]!r}")
    finally:
        shell.kill()


def main(argv):
    def test(binary, display, home, stand_in):
        test_copy_markdown(binary, display, home, stand_in)
        return "outline: the copy button puts the outline's Markdown on the system clipboard"

    return run_with_stand_in(argv, __doc__, "outline", "outline", test)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
