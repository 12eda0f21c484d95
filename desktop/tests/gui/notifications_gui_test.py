#!/usr/bin/env python3
"""Web addresses from notifications and announcements reach the system browser, under Xvfb + openbox.

usage: notifications_gui_test.py <quillora binary embedding the web app>
The real shell runs the built web app against a stand-in service on a free port; the fake default
browser of the IPC test records what it is asked to open.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, HERE)
from harness import HANG_S, QUIET_START_JS, Display, Failure, Shell, wait_for  # noqa: E402
from ipc_gui_test import browser_log, prepare_home  # noqa: E402

TOPIC = "https://quillora.example/topics/12?from=app"
NOTICE = "https://quillora.example/events/1"
SUSPECT_TITLE = "可疑链接测试公告"
# That nothing more is opened has no event to end on: the window in which it would have shown.
ABSENCE_S = 1.0


def check(cond, message):
    if not cond:
        raise Failure(message)


class StandIn:
    """The stand-in service on a port of its own choosing."""

    def __init__(self):
        env = dict(os.environ, QUILLORA_DEVSERVICE_PORT="0")
        self.proc = subprocess.Popen([os.path.join(ROOT, "node_modules", ".bin", "tsx"), "devservice/src/main.ts"],
                                     cwd=ROOT, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        if " on http://" not in line:
            self.close()
            raise Failure(f"the stand-in did not start: {line!r}")
        self.origin = line.split(" on ", 1)[1].split()[0]

    def control(self, path, body):
        req = urllib.request.Request(self.origin + path, data=json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json"}, method="POST")
        with urllib.request.urlopen(req, timeout=HANG_S) as res:
            return json.loads(res.read())

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def js(page_shell, script):
    return page_shell.eval("main", script)


def click_text(shell, selector, text):
    """Clicks the first element of `selector` whose text holds `text`; true when one was there."""
    return js(shell, """(function(){ var el = [].slice.call(document.querySelectorAll(%s))
        .filter(function(e){ return e.textContent.indexOf(%s) >= 0; })[0];
      if (!el) return false; el.click(); return true; })()""" % (json.dumps(selector), json.dumps(text)))


def visible(shell, selector):
    return js(shell, "!!document.querySelector(%s)" % json.dumps(selector))


def test_open_addresses(binary, display, home, stand_in):
    _docs, log = prepare_home(home)
    stand_in.control("/__control/fixtures", {"set": "hostile"})
    session = stand_in.control("/__control/token", {"userId": 1})
    shell = Shell(binary, display, home)
    try:
        wait_for("the web app in main", lambda: js(shell, "document.readyState === 'complete' && "
                                                          "!!document.querySelector('#app > *')"))
        js(shell, QUIET_START_JS + "'ok'")
        js(shell, """localStorage.setItem('quillora_api_base', %s);
            localStorage.setItem('quillora_token', %s);
            localStorage.setItem('quillora_user', %s);
            location.hash = '#/notifications'; location.reload(); 'ok'""" % (
            json.dumps(stand_in.origin), json.dumps(session["token"]), json.dumps(json.dumps(session["user"]))))
        wait_for("the notifications", lambda: click_text(shell, ".notifications-page .item", "青柠"))
        wait_for("the action", lambda: click_text(shell, ".notification-detail .detail-action", "阅读原文"))
        wait_for("the browser for the mention", lambda: TOPIC in browser_log(log))
        check(js(shell, "location.hash") == "#/notifications", "the page moved when the browser opened")

        js(shell, "location.hash = '#/announcements'; 'ok'")
        wait_for("the announcements", lambda: click_text(shell, ".announcements-page .card", "第三届晨星幻想征文"))
        wait_for("the detail", lambda: visible(shell, ".announcement-content h1"))
        check(click_text(shell, ".announcement-detail .open-original", "阅读原文"), "no 阅读原文 button")
        wait_for("the browser for the notice", lambda: NOTICE in browser_log(log))
        check(js(shell, "location.hash") == "#/announcements", "the page moved when the browser opened")

        check(click_text(shell, ".announcement-detail button", "关闭"), "no close button")
        wait_for("the dialog closed", lambda: not visible(shell, ".announcement-detail"))
        wait_for("the suspect notice", lambda: click_text(shell, ".announcements-page .card", SUSPECT_TITLE))
        wait_for("its detail", lambda: visible(shell, ".announcement-content"))
        check(click_text(shell, ".announcement-detail .open-original", "搜索原文"), "no 搜索原文 button")
        search = wait_for("the search in the browser", lambda: [u for u in browser_log(log) if "s?wd=" in u])
        time.sleep(ABSENCE_S)  # nothing more for the browser
        opened = browser_log(log)
        check(opened == [TOPIC, NOTICE] + search[:1], f"the browser was asked for {opened}")
        check(not any(u.lower().startswith("javascript:") for u in opened), f"a script address was opened: {opened}")
        check(js(shell, "String(window.__annPwned)") == "undefined", "the notice's script address ran")
    finally:
        shell.kill()


def run_with_stand_in(argv, doc, name, home_tag, test):
    """A GUI test's main: a display, the stand-in and a fresh home for `test(binary, display, home,
    stand_in)`, which answers the line printed on success; all of it is let go whatever happens."""
    if len(argv) != 2:
        print(doc)
        return 2
    display = Display()
    stand_in = StandIn()
    home = tempfile.mkdtemp(prefix=f"quillora-{home_tag}-")
    t0 = time.monotonic()
    try:
        line = test(argv[1], display, home, stand_in)
        print(f"ok   {line} ({time.monotonic() - t0:.1f}s)")
        return 0
    except (Failure, RuntimeError) as e:
        print(f"FAIL {name}: {e}")
        return 1
    finally:
        stand_in.close()
        display.close()
        shutil.rmtree(home, ignore_errors=True)


def main(argv):
    def test(binary, display, home, stand_in):
        test_open_addresses(binary, display, home, stand_in)
        return "notifications: mention and notice sources reach the browser, a script address does not"

    return run_with_stand_in(argv, __doc__, "notifications", "notify", test)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
