#!/usr/bin/env python3
"""A setting image saved through the real shell's save dialog, under Xvfb + openbox.

usage: worldbuild_gui_test.py <quillora binary embedding the web app>
The real shell runs the built web app against a stand-in service on a free port. The portrait
dialog's "下载这张" opens the save dialog, which xdotool answers with Return: the built name in the
temporary home's Documents folder, holding the image's own bytes.
"""
import json
import os
import re
import sys
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import HANG_S, QUIET_START_JS, Failure, Shell, wait_for  # noqa: E402
from notifications_gui_test import js, run_with_stand_in  # noqa: E402
from share_gui_test import answer_dialog, prepare_home  # noqa: E402

CHARACTER = 1  # the seeded 沈棠 of book 1
NAME = re.compile(r"^沈棠-ink-\d{10}\.png$")


def check(cond, message):
    if not cond:
        raise Failure(message)


def call(stand_in, token, method, path, body=None):
    req = urllib.request.Request(stand_in.origin + path, method=method,
                                 data=None if body is None else json.dumps(body).encode(),
                                 headers={"Authorization": f"Bearer {token}", "Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=HANG_S) as res:
        return res.read()


def test_save_history_image(binary, display, home, stand_in):
    docs = prepare_home(home)
    session = stand_in.control("/__control/token", {"userId": 1})
    stand_in.control("/__control/worldbuild", {"imageDelayMs": 0})
    drawn = json.loads(call(stand_in, session["token"], "POST", f"/api/mobile/worldbuild/settings/{CHARACTER}/generate-image",
                            {"style": "ink", "user_hint": "", "count": 1, "advanced": {}, "apply_as_face": False}))
    url = drawn["data"]["image_urls"][0]
    with urllib.request.urlopen(url, timeout=HANG_S) as res:
        image = res.read()
    shell = Shell(binary, display, home)
    try:
        shell.xid("Quillora — 让作家有自己的家")
        wait_for("the web app in main", lambda: js(shell, "document.readyState === 'complete' && "
                                                          "!!document.querySelector('#app > *')"))
        js(shell, QUIET_START_JS + "'ok'")
        js(shell, """localStorage.setItem('quillora_api_base', %s);
            localStorage.setItem('quillora_token', %s);
            localStorage.setItem('quillora_user', %s);
            location.hash = '#/worldbuild/1'; location.reload(); 'ok'""" % (
            json.dumps(stand_in.origin), json.dumps(session["token"]), json.dumps(json.dumps(session["user"]))))
        wait_for("the character's card", lambda: js(shell, "!!document.querySelector('.wb-card[data-id=\"%d\"] .wb-act.is-image')" % CHARACTER))
        js(shell, "document.querySelector('.wb-card[data-id=\"%d\"] .wb-act.is-image').click(); 'ok'" % CHARACTER)
        wait_for("the history image", lambda: js(shell, "!!document.querySelector('.wb-img-character .wb-img-past-save')"))
        js(shell, "document.querySelector('.wb-img-character .wb-img-past-save').click(); 'ok'")
        answer_dialog(shell, display, ["Return"])
        saved = wait_for("the saved image", lambda: [f for f in os.listdir(docs) if f.endswith(".png")] or None)
        check(len(saved) == 1 and NAME.match(saved[0]), f"saved as {saved!r}")
        path = shell.wait_written(os.path.join(docs, saved[0]), "the whole file")
        check(os.path.getsize(path) == len(image), f"{os.path.getsize(path)} bytes saved of {len(image)}")
        with open(path, "rb") as f:
            check(f.read() == image, "the saved file does not hold the image's bytes")
        wait_for("the saved toast", lambda: js(shell, "[].some.call(document.querySelectorAll('.n-message'), "
                                                      "function(m){ return m.textContent.indexOf('已保存到') >= 0; })"),)
    finally:
        shell.kill()


def main(argv):
    def test(binary, display, home, stand_in):
        test_save_history_image(binary, display, home, stand_in)
        return "worldbuild: a history image saved through the save dialog under its built name"

    return run_with_stand_in(argv, __doc__, "worldbuild", "worldbuild", test)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
