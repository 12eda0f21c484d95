#!/usr/bin/env python3
"""A note exported and shared as a long image through the real shell's save dialog, under Xvfb + openbox.

usage: notebook_gui_test.py <quillora binary embedding the web app>
The real shell runs the built web app against a stand-in service on a free port. The custom
notebook page's "导出" and "分享长图" open the save dialog, which xdotool answers with Return: the
offered name in the temporary home's Documents folder.
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import QUIET_START_JS, Failure, Shell, wait_for  # noqa: E402
from notifications_gui_test import js, run_with_stand_in  # noqa: E402
from share_gui_test import answer_dialog, png_size, prepare_home  # noqa: E402

NOTEBOOK = 601
# The seeded first note: its HTML as Markdown, without the marks.
NOTE_TEXT = "雾港的冬天多雾，清晨最浓。"
NOTE_FILE = "雾港的天气"


def check(cond, message):
    if not cond:
        raise Failure(message)


def test_export_and_long_image(binary, display, home, stand_in):
    docs = prepare_home(home)
    session = stand_in.control("/__control/token", {"userId": 1})
    shell = Shell(binary, display, home)
    try:
        shell.xid("Quillora — 让作家有自己的家")
        wait_for("the web app in main", lambda: js(shell, "document.readyState === 'complete' && "
                                                          "!!document.querySelector('#app > *')"))
        js(shell, QUIET_START_JS + "'ok'")
        js(shell, """localStorage.setItem('quillora_api_base', %s);
            localStorage.setItem('quillora_token', %s);
            localStorage.setItem('quillora_user', %s);
            location.hash = '#/custom-notebook/%d'; location.reload(); 'ok'""" % (
            json.dumps(stand_in.origin), json.dumps(session["token"]), json.dumps(json.dumps(session["user"])), NOTEBOOK))
        wait_for("the open note", lambda: js(shell, "!!document.querySelector('.note-row.is-open') && "
                                                    "(document.querySelector('.note-column .ProseMirror') || {}).textContent"),)

        js(shell, "document.querySelector('.note-export').click(); 'ok'")
        answer_dialog(shell, display, ["Return"])
        text_path = shell.wait_written(os.path.join(docs, NOTE_FILE + ".txt"))
        with open(text_path, encoding="utf-8") as f:
            text = f.read()
        check(text == NOTE_TEXT, f"the exported text is {text!r}")

        js(shell, "document.querySelector('.note-share').click(); 'ok'")
        check(wait_for("the busy button", lambda: js(shell, "document.querySelector('.note-share').disabled")),
              "the long-image button is not disabled while it works")
        answer_dialog(shell, display, ["Return"])
        png_path = shell.wait_written(os.path.join(docs, NOTE_FILE + "-长图.png"))
        with open(png_path, "rb") as f:
            width, height = png_size(f.read())
        ratio = js(shell, "window.devicePixelRatio || 1")
        check(width == round(750 * ratio) and height > 400 * ratio, f"the long image is {width} x {height}")
        wait_for("the button back", lambda: js(shell, "(document.querySelector('.note-share') || {}).textContent")
                 .strip() == "分享长图")
    finally:
        shell.kill()


def main(argv):
    def test(binary, display, home, stand_in):
        test_export_and_long_image(binary, display, home, stand_in)
        return "notebook: export and long image saved through the dialog"

    return run_with_stand_in(argv, __doc__, "notebook", "notebook", test)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
