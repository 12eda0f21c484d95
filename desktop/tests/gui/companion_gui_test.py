#!/usr/bin/env python3
"""The floating assistant's reply in the real shell, under Xvfb + openbox.

usage: companion_gui_test.py <quillora binary embedding the web app>
The stand-in holds each piece of the reply at a gate; the drawer must show the reply growing as
pieces are let through (the web view hands the event stream on as it arrives, not at its end),
and "停止" must close the stream on the service's side.
"""
import json
import os
import sys
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import HANG_S, QUIET_START_JS, Failure, Shell, wait_for  # noqa: E402
from ipc_gui_test import prepare_home  # noqa: E402
from notifications_gui_test import js, run_with_stand_in  # noqa: E402

CHAT_PATH = "/api/mobile/ai-bot/conversations/*/chat"


def check(cond, message):
    if not cond:
        raise Failure(message)


def get(stand_in, path):
    with urllib.request.urlopen(stand_in.origin + path, timeout=HANG_S) as res:
        return json.loads(res.read())


def reply_text(shell):
    return js(shell, """(function(){ var r = document.querySelectorAll('.ai-drawer-msg.is-assistant');
        return r.length ? r[r.length - 1].textContent : ''; })()""")


def streaming(shell):
    return js(shell, "!!document.querySelector('.ai-drawer-send.is-stop')")


def test_reply_grows_and_stops(binary, display, home, stand_in):
    prepare_home(home)
    session = stand_in.control("/__control/token", {"userId": 1})
    stand_in.control("/__control/streams", {"path": CHAT_PATH, "gate": True, "times": 1})
    shell = Shell(binary, display, home)
    try:
        wait_for("the web app in main", lambda: js(shell, "document.readyState === 'complete' && "
                                                          "!!document.querySelector('#app > *')"))
        js(shell, QUIET_START_JS + "'ok'")
        js(shell, """localStorage.setItem('quillora_api_base', %s);
            localStorage.setItem('quillora_token', %s);
            localStorage.setItem('quillora_user', %s);
            location.hash = '#/stats'; location.reload(); 'ok'""" % (
            json.dumps(stand_in.origin), json.dumps(session["token"]), json.dumps(json.dumps(session["user"]))))
        wait_for("the assistant button", lambda: js(shell, "!!document.querySelector('.ai-fab')"))
        js(shell, "document.querySelector('.ai-fab').click(); 'ok'")
        wait_for("the general conversation", lambda: js(shell, """(function(){ var t = document.querySelector('.ai-drawer-title');
            return !!t && t.textContent.indexOf('随便聊聊') >= 0 && !document.querySelector('.ai-drawer-loading'); })()"""))
        js(shell, """(function(){ var t = document.querySelector('.ai-drawer-input');
            t.value = '讲讲雾港'; t.dispatchEvent(new Event('input', {bubbles: true}));
            t.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true, cancelable: true})); return 'ok'; })()""")
        wait_for("the reply streaming", lambda: streaming(shell))

        lengths = []
        for step in range(3):
            stand_in.control("/__control/streams/release", {"count": 2})
            before = lengths[-1] if lengths else 0
            wait_for(f"the reply growing after release {step + 1}",
                     lambda: len(reply_text(shell).strip()) > before and len(reply_text(shell).strip()))
            lengths.append(len(reply_text(shell).strip()))
            check(streaming(shell), "the reply ended before its pieces were all out")

        js(shell, "document.querySelector('.ai-drawer-send.is-stop').click(); 'ok'")
        wait_for("the reply stopped", lambda: not streaming(shell))

        def aborted():
            log = get(stand_in, "/__control/streams/log")
            return log and log[-1]["end"] == "aborted" and log[-1]
        entry = wait_for("the stream closed on the service", aborted)
        text = reply_text(shell)
        check("出错" not in text, f"a stop shows an error: {text!r}")
        check(len(text.strip()) >= lengths[-1], f"a stop lost text: {text!r}")
        check(len(entry["pieces"]) == 6, f"{len(entry['pieces'])} pieces went out for 6 released")
    finally:
        shell.kill()
    return lengths


def main(argv):
    def test(binary, display, home, stand_in):
        lengths = test_reply_grows_and_stops(binary, display, home, stand_in)
        return f"companion: the drawer's reply grew with each released piece {lengths} and 停止 closed the stream"

    return run_with_stand_in(argv, __doc__, "companion", "companion", test)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
