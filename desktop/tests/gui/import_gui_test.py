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
from harness import QUIET_START_JS, Failure, Seen, Shell, wait_for  # noqa: E402
from notifications_gui_test import js, run_with_stand_in  # noqa: E402
from share_gui_test import prepare_home  # noqa: E402

MANUSCRIPT = "第一卷 雾起\n第一章 码头\n潮水退去，码头上只剩一盏灯。\n第二章 旧信\n信封上没有落款。\n"
CHAPTERS = ["第一章 码头", "第二章 旧信"]
# Well past the timer on which GTK's location entry takes in what was typed (a Return 150 ms after the
# last key is heard on an idle machine, one at once often is not).
GTK_ENTRY_SETTLE_S = 1.0


def check(cond, message):
    if not cond:
        raise Failure(message)


def chooser(shell, display, main):
    """The visible file chooser the shell opened, if there is one."""
    for xid in display.x("xdotool", "search", "--onlyvisible", "--pid", str(shell.proc.pid), check=False).split():
        if xid != main and "GtkFileChooserDialog" in display.x("xprop", "-id", xid, "WM_WINDOW_ROLE", check=False):
            return xid
    return None


def popups(shell, display):
    """The shell's override-redirect windows on the screen: the location entry's completion list."""
    return [xid for xid in display.x("xdotool", "search", "--onlyvisible", "--pid", str(shell.proc.pid), check=False).split()
            if "Override Redirect State: yes" in display.x("xwininfo", "-id", xid, check=False)]


def click_element(shell, display, xid, selector):
    """A real pointer click in the middle of the element: a file chooser opens only on the author's own gesture."""
    rect, inner_height = json.loads(js(shell, "JSON.stringify([document.querySelector(%s).getBoundingClientRect(), "
                                              "innerHeight])" % json.dumps(selector)))
    # The web view fills the window below the menu bar.
    top = int(shell.wininfo(xid)["Height"]) - int(inner_height)
    x, y = int(rect["left"] + rect["width"] / 2), top + int(rect["top"] + rect["height"] / 2)
    display.focus(xid)
    # The press goes where the page knows the pointer to be.
    js(shell, "window.__over = false; addEventListener('mousemove', function () { window.__over = true; },"
              " {capture: true, once: true}); 1")
    display.x("xdotool", "mousemove", "--window", xid, str(x), str(y))
    wait_for("the pointer over the page", lambda: js(shell, "window.__over"))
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
                                                          "!!document.querySelector('#app > *')"))
        js(shell, QUIET_START_JS + "'ok'")
        js(shell, """localStorage.setItem('quillora_api_base', %s);
            localStorage.setItem('quillora_token', %s);
            localStorage.setItem('quillora_user', %s);
            location.hash = '#/workspace'; location.reload(); 'ok'""" % (
            json.dumps(stand_in.origin), json.dumps(session["token"]), json.dumps(json.dumps(session["user"]))))
        wait_for("the shelf", lambda: js(shell, "!!document.querySelector('.add-import')"))
        js(shell, "document.querySelector('.add-import').click(); 'ok'")
        # The dialog has faded in, so the zone is where it will stay.
        wait_for("the drop zone", lambda: js(shell, "!!document.querySelector('.import-wizard-modal .drop-zone') && "
                                                    "document.getAnimations().length === 0"))

        click_element(shell, display, main, ".import-wizard-modal .drop-zone")
        dialog = display.wait_x("the file chooser", lambda: chooser(shell, display, main))
        shell.wait_mapped(dialog, "the file chooser mapped")
        display.keys_to(dialog, "ctrl+l", what="the file chooser")
        display.x("xdotool", "type", "--delay", "20", path)
        # The location entry finishes with a typed path on GTK's own timer, a moment after the last
        # key, with no outward sign; a Return before that goes unheard.
        time.sleep(GTK_ENTRY_SETTLE_S)
        # Return takes the typed path, unless the entry's completion list is up: then that Return
        # only closes the list, and the next one goes to the chooser.
        for _ in range(3):
            maps = display.events.popups_mapped
            listed = bool(popups(shell, display))
            display.x("xdotool", "key", "Return")

            def outcome():
                if not chooser(shell, display, main):
                    return "taken"
                if (listed or display.events.popups_mapped > maps) and not popups(shell, display):
                    return "list closed"
                return Seen("the chooser open" + (", its completion list up" if popups(shell, display) else ""))
            if display.wait_x("the chooser to take the typed path", outcome) == "taken":
                break
        check(not chooser(shell, display, main), "the chooser did not take the typed path")

        wait_for("the chosen file", lambda: js(shell, "(document.querySelector('.file-name') || {}).textContent") ==
                 "wugang.txt")
        check(js(shell, "document.querySelector('.import-file').accept") == ".txt,.docx,.md,.text",
              "the picker does not offer the manuscript types")
        js(shell, "document.querySelector('.import-parse').click(); 'ok'")
        names = wait_for("the preview's chapters", lambda: json.loads(js(shell, "JSON.stringify([].map.call("
                         "document.querySelectorAll('.pane-preview .chapter-name'), function(e){ return e.value; }))"))
                         or None)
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
