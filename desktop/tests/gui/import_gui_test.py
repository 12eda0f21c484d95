#!/usr/bin/env python3
"""A manuscript chosen in the system file chooser reaches the import wizard, under Xvfb + openbox.

usage: import_gui_test.py <quillora binary embedding the web app>
The real shell runs the built web app against a stand-in service on a free port. A click on the
import wizard's drop zone opens the chooser; xdotool answers it with the path of a .txt in the
temporary home's Documents folder, and the wizard's preview shows the manuscript's chapters.
"""
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import QUIET_START_JS, Failure, Shell, wait_for  # noqa: E402
from notifications_gui_test import js, run_with_stand_in  # noqa: E402
from share_gui_test import prepare_home  # noqa: E402

MANUSCRIPT = "第一卷 雾起\n第一章 码头\n潮水退去，码头上只剩一盏灯。\n第二章 旧信\n信封上没有落款。\n"
CHAPTERS = ["第一章 码头", "第二章 旧信"]


def check(cond, message):
    if not cond:
        raise Failure(message)


def chooser(shell, display, main):
    """The visible file chooser the shell opened, if there is one."""
    for xid in display.x("xdotool", "search", "--onlyvisible", "--pid", str(shell.proc.pid), check=False).split():
        if xid != main and "GtkFileChooserDialog" in display.x("xprop", "-id", xid, "WM_WINDOW_ROLE", check=False):
            return xid
    return None


def click_element(shell, display, xid, selector):
    """A real pointer click in the middle of the element: a file chooser opens only on the author's own gesture."""
    rect, inner_height = json.loads(js(shell, "JSON.stringify([document.querySelector(%s).getBoundingClientRect(), "
                                              "innerHeight])" % json.dumps(selector)))
    # The web view fills the window below the menu bar.
    top = int(shell.wininfo(xid)["Height"]) - int(inner_height)
    x, y = int(rect["left"] + rect["width"] / 2), top + int(rect["top"] + rect["height"] / 2)
    display.x("xdotool", "windowactivate", "--sync", xid)
    display.x("xdotool", "mousemove", "--window", xid, str(x), str(y))
    time.sleep(0.2)
    display.x("xdotool", "click", "1")


def test_choose_manuscript(binary, display, home, stand_in):
    docs = prepare_home(home)
    path = os.path.join(docs, "wugang.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write(MANUSCRIPT)
    session = stand_in.control("/__control/token", {"userId": 1})
    shell = Shell(binary, display, home)
    try:
        main = shell.xid("Quillora — 让作家有自己的家")
        wait_for("the web app in main", lambda: js(shell, "document.readyState === 'complete' && "
                                                          "!!document.querySelector('#app > *')"), timeout=30)
        js(shell, QUIET_START_JS + "'ok'")
        js(shell, """localStorage.setItem('quillora_api_base', %s);
            localStorage.setItem('quillora_token', %s);
            localStorage.setItem('quillora_user', %s);
            location.hash = '#/workspace'; location.reload(); 'ok'""" % (
            json.dumps(stand_in.origin), json.dumps(session["token"]), json.dumps(json.dumps(session["user"]))))
        wait_for("the shelf", lambda: js(shell, "!!document.querySelector('.add-import')"), timeout=30)
        js(shell, "document.querySelector('.add-import').click(); 'ok'")
        # The dialog has faded in, so the zone is where it will stay.
        wait_for("the drop zone", lambda: js(shell, "!!document.querySelector('.import-wizard-modal .drop-zone') && "
                                                    "document.getAnimations().length === 0"))

        click_element(shell, display, main, ".import-wizard-modal .drop-zone")
        dialog = wait_for("the file chooser", lambda: chooser(shell, display, main), timeout=15)
        display.x("xdotool", "windowactivate", "--sync", dialog)
        time.sleep(0.5)  # the chooser takes keys once it has mapped its widgets
        display.x("xdotool", "key", "--clearmodifiers", "ctrl+l")
        display.x("xdotool", "type", "--delay", "20", path)
        time.sleep(0.5)
        # The first Return may only close the entry's completion popup; the chooser takes the next.
        for _ in range(3):
            display.x("xdotool", "key", "Return")
            try:
                wait_for("the chooser to close", lambda: not chooser(shell, display, main), timeout=3)
                break
            except Failure:
                continue
        check(not chooser(shell, display, main), "the chooser did not take the typed path")

        wait_for("the chosen file", lambda: js(shell, "(document.querySelector('.file-name') || {}).textContent") ==
                 "wugang.txt", timeout=10)
        check(js(shell, "document.querySelector('.import-file').accept") == ".txt,.docx,.md,.text",
              "the picker does not offer the manuscript types")
        js(shell, "document.querySelector('.import-parse').click(); 'ok'")
        names = wait_for("the preview's chapters", lambda: json.loads(js(shell, "JSON.stringify([].map.call("
                         "document.querySelectorAll('.pane-preview .chapter-name'), function(e){ return e.value; }))"))
                         or None, timeout=30)
        check(names == CHAPTERS, f"the preview shows {names}")
    finally:
        shell.kill()


def main(argv):
    def test(binary, display, home, stand_in):
        test_choose_manuscript(binary, display, home, stand_in)
        return "import: a .txt chosen in the system file chooser shows its chapters"

    return run_with_stand_in(argv, __doc__, "import", "import", test)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
