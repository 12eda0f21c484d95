#!/usr/bin/env python3
"""A practice work's passage card and long image saved through the real shell's save dialog, under Xvfb + openbox.

usage: practice_gui_test.py <quillora binary embedding the web app>
The real shell runs the built web app against a stand-in service on a free port; the dialog is
answered with xdotool and opens in the temporary home's Documents folder.
"""
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import QUIET_START_JS, Failure, Shell, wait_for  # noqa: E402
from ipc_gui_test import prepare_home  # noqa: E402
from notifications_gui_test import js, run_with_stand_in  # noqa: E402
from share_gui_test import answer_dialog, png_size  # noqa: E402

# The demo author's own seeded work.
TOPIC_ID = 508
TITLE = "钥匙与灯塔"
CARD_WIDTH = 800
LONG_WIDTH = 750
# That a cancelled dialog writes nothing has no event to end on: the window in which a file would show.
ABSENCE_S = 1.0


def check(cond, message):
    if not cond:
        raise Failure(message)


def select_passage(shell, length):
    """Selects the first `length` characters of the work's text and lets go of the mouse there."""
    return js(shell, """(function(){ var body = document.querySelector('.topic-body');
        if (!body || !body.firstChild) return false;
        var range = document.createRange(); range.setStart(body.firstChild, 0); range.setEnd(body.firstChild, %d);
        var sel = window.getSelection(); sel.removeAllRanges(); sel.addRange(range);
        body.dispatchEvent(new MouseEvent('mouseup', {bubbles: true})); return true; })()""" % length)


def button_text(shell, selector):
    return js(shell, "(function(){ var b = document.querySelector(%s); return b ? b.textContent.trim() : null; })()"
              % json.dumps(selector))


def saved_png(shell, path, width, ratio):
    shell.wait_written(path, f"{os.path.basename(path)} in Documents")
    with open(path, "rb") as f:
        got_width, got_height = png_size(f.read())
    check(got_width == round(width * ratio), f"{os.path.basename(path)} is {got_width} x {got_height}")
    return got_height


def test_share_work(binary, display, home, stand_in):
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
            location.hash = '#/practice/topics/%d'; location.reload(); 'ok'""" % (
            json.dumps(stand_in.origin), json.dumps(session["token"]), json.dumps(json.dumps(session["user"])), TOPIC_ID))
        wait_for("the work", lambda: js(shell, "!!document.querySelector('.topic-body')"))
        ratio = js(shell, "window.devicePixelRatio || 1")

        wait_for("the passage button", lambda: select_passage(shell, 12) and
                 button_text(shell, ".passage-share") == "分享这段 (12 字)")
        js(shell, "document.querySelector('.passage-share').click(); 'ok'")
        answer_dialog(shell, display, ["Return"])
        saved_png(shell, os.path.join(docs, f"{TITLE}-选段.png"), CARD_WIDTH, ratio)
        wait_for("the passage button gone", lambda: button_text(shell, ".passage-share") is None)

        wait_for("the share button ready", lambda: js(shell, "!document.querySelector('[data-action=\"share-long\"]').disabled"))
        js(shell, "document.querySelector('[data-action=\"share-long\"]').click(); 'ok'")
        answer_dialog(shell, display, ["Return"])
        height = saved_png(shell, os.path.join(docs, f"{TITLE}-长图.png"), LONG_WIDTH, ratio)
        check(height > 300 * ratio, f"the long image is only {height} high")

        # A cancelled dialog writes nothing and keeps the passage button.
        before = sorted(os.listdir(docs))
        wait_for("the passage button again", lambda: select_passage(shell, 6) and
                 button_text(shell, ".passage-share") == "分享这段 (6 字)")
        js(shell, "document.querySelector('.passage-share').click(); 'ok'")
        answer_dialog(shell, display, ["Escape"])
        time.sleep(ABSENCE_S)  # no file after it
        check(sorted(os.listdir(docs)) == before, f"a cancelled dialog wrote {os.listdir(docs)}")
        check(button_text(shell, ".passage-share") == "分享这段 (6 字)", "a cancelled dialog hid the passage button")
    finally:
        shell.kill()


def main(argv):
    def test(binary, display, home, stand_in):
        test_share_work(binary, display, home, stand_in)
        return "practice: a passage card and a long image saved into Documents at their widths"

    return run_with_stand_in(argv, __doc__, "practice", "practice", test)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
