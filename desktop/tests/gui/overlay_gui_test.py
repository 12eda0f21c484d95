#!/usr/bin/env python3
"""The overlay window follows a running room in the real shell, under Xvfb + openbox.

usage: overlay_gui_test.py <quillora binary embedding the web app>
The main window opens an active room; the overlay window maps at 80,80 above the others with the
room's figures, takes another member's words and cheers live, moves when its title bar is dragged,
hides from its "×" and comes back from "小窗", and hides by itself once the room ends while the main
window shows the editor. Then main signs out and in again without a reload and opens another running
room: the overlay, spawned for it, follows that room's live words on a client of the new sign-in.
"""
import json
import os
import sys
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import HANG_S, QUIET_START_JS, Failure, Seen, Shell, wait_for  # noqa: E402
from ipc_gui_test import prepare_home  # noqa: E402
from notifications_gui_test import js, run_with_stand_in  # noqa: E402
from shell_gui_test import OVERLAY_TITLE  # noqa: E402


def check(cond, message):
    if not cond:
        raise Failure(message)


def api(stand_in, token, method, path, body=None):
    req = urllib.request.Request(stand_in.origin + path, method=method,
                                 data=None if body is None else json.dumps(body).encode(),
                                 headers={"Content-Type": "application/json", "Authorization": f"Bearer {token}"})
    with urllib.request.urlopen(req, timeout=HANG_S) as res:
        return json.loads(res.read())["data"]


def overlay(shell, script):
    return shell.eval("overlay", script)


def position(shell, xid):
    g = shell.wininfo(xid)
    return int(g["Absolute upper-left X"]), int(g["Absolute upper-left Y"])


def mean_brightness(display, xid):
    """The window as `import` captures it, as a mean grey level from 0 to 1."""
    out = display.x("import", "-window", xid, "-colorspace", "gray", "-format", "%[fx:mean]", "info:")
    return float(out.strip())


def test_overlay(binary, display, home, stand_in):
    prepare_home(home)
    stand_in.control("/__control/rooms", {"countdown_seconds": 0})
    me = stand_in.control("/__control/token", {"userId": 1})
    other = stand_in.control("/__control/token", {"userId": 33})["token"]
    room = api(stand_in, me["token"], "POST", "/api/mobile/rooms", {"name": "小窗冲刺"})["room"]
    api(stand_in, other, "POST", f"/api/mobile/rooms/{room['id']}/join")
    api(stand_in, me["token"], "POST", f"/api/mobile/rooms/{room['id']}/start")
    api(stand_in, other, "POST", f"/api/mobile/rooms/{room['id']}/words", {"words_current": 30})
    second = api(stand_in, me["token"], "POST", "/api/mobile/rooms", {"name": "再冲一场"})["room"]
    api(stand_in, other, "POST", f"/api/mobile/rooms/{second['id']}/join")
    api(stand_in, me["token"], "POST", f"/api/mobile/rooms/{second['id']}/start")

    shell = Shell(binary, display, home)
    try:
        wait_for("the web app in main", lambda: js(shell, "document.readyState === 'complete' && "
                                                          "!!document.querySelector('#app > *')"))
        js(shell, QUIET_START_JS + "'ok'")
        js(shell, """localStorage.setItem('quillora_api_base', %s);
            localStorage.setItem('quillora_realtime_endpoint', %s);
            localStorage.setItem('quillora_token', %s);
            localStorage.setItem('quillora_user', %s);
            location.hash = '#/room/%d'; location.reload(); 'ok'""" % (
            json.dumps(stand_in.origin), json.dumps(stand_in.origin.replace("http:", "ws:")),
            json.dumps(me["token"]), json.dumps(json.dumps(me["user"])), room["id"]))
        wait_for("the race in main", lambda: js(shell, "!!document.querySelector('.sprint-pane .lane')"))

        win = shell.xid(OVERLAY_TITLE)
        shell.wait_mapped(win, "the overlay mapped")
        shell.wait_prop(win, "_NET_WM_STATE", "the overlay above", lambda p: "_NET_WM_STATE_ABOVE" in p)
        check(position(shell, win) == (80, 80), f"the overlay at {position(shell, win)}")
        wait_for("the overlay's room", lambda: overlay(shell, "(document.querySelector('.overlay-code') || {}).textContent")
                 == room["room_code"])
        wait_for("the overlay's board", lambda: overlay(shell, "document.querySelectorAll('.overlay-row').length") == 2)
        check(overlay(shell, "document.querySelector('.overlay-place').textContent") == "#2", "the author's place")
        print("ok   the overlay maps at 80,80 above the others with the room, the place and the board")

        wait_for("the overlay subscribed", lambda: overlay(shell, "!!(window.__echo && window.__echo.pusher.channel('private-room.%d') "
                                                                  "&& window.__echo.pusher.channel('private-room.%d').subscribed)"
                                                   % (room["id"], room["id"])))
        api(stand_in, other, "POST", f"/api/mobile/rooms/{room['id']}/words", {"words_current": 75})
        api(stand_in, other, "POST", f"/api/mobile/rooms/{room['id']}/cheer", {"message": "小窗见"})
        wait_for("live words and the cheer", lambda: overlay(shell, """(function(){
            var w = document.querySelector('.overlay-row .overlay-row-words');
            var c = document.querySelector('.overlay-cheer');
            return !!w && w.textContent === '75' && !!c && c.textContent.indexOf('小窗见') >= 0; })()"""))
        print("ok   another member's words and cheer reach the overlay")

        x0, y0 = position(shell, win)
        shell.drag_window(win, (x0 + 120, y0 + 16), (150, 100), window="overlay")
        moved = shell.wait_geometry(win, "the overlay dragged", lambda g: g[:2] != (x0, y0))[:2]
        check(moved[0] > x0 and moved[1] > y0, f"the overlay moved the wrong way: {moved}")
        print(f"ok   a press on the title bar drags the overlay ({x0},{y0} -> {moved[0]},{moved[1]})")

        overlay(shell, "document.querySelector('.overlay-close').click(); 'ok'")
        shell.wait_mapped(win, "the overlay hidden by ×", shown=False)
        js(shell, "document.querySelector('.room-overlay').click(); 'ok'")
        shell.wait_mapped(win, "the overlay back from 小窗")
        # Mapped comes before painted: the card is waited for as the screen shows it.
        shade, = wait_for("the overlay's card painted dark", lambda: (lambda m: [m] if m < 0.25 else Seen(f"mean {m:.2f}"))(
            mean_brightness(display, win)))
        print(f"ok   × hides the overlay, 小窗 shows it again, and its card is dark (mean {shade:.2f})")

        js(shell, "location.hash = '#/editor/1'; 'ok'")
        wait_for("the editor in main", lambda: js(shell, "location.hash.indexOf('#/editor/1') === 0 && "
                                                         "!document.querySelector('.room-detail-page')"))
        api(stand_in, me["token"], "POST", f"/api/mobile/rooms/{room['id']}/end")
        t0 = time.monotonic()
        shell.wait_mapped(win, "the overlay hidden after the end", shown=False)
        print(f"ok   the room ends while main shows the editor: the overlay hides ({time.monotonic() - t0:.1f}s)")

        store = "document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('%s')"
        js(shell, (store % "auth") + ".logout(); location.hash = '#/login'; 'ok'")
        wait_for("main signed out", lambda: js(shell, "!localStorage.getItem('quillora_token') && !!document.querySelector('.login-card')"))
        again = stand_in.control("/__control/token", {"userId": 1})["token"]
        js(shell, (store % "auth") + ".loginWithToken(%s).then(function(){ location.hash = '#/room/%d' }); 'ok'"
           % (json.dumps(again), second["id"]))
        wait_for("the second race in main", lambda: js(shell, "!!document.querySelector('.sprint-pane .lane')"))
        shell.wait_mapped(win, "the overlay spawned for the second room")
        wait_for("the overlay's second room", lambda: overlay(shell, "(document.querySelector('.overlay-code') || {}).textContent")
                 == second["room_code"])
        wait_for("the overlay subscribed anew", lambda: overlay(shell, "!!(window.__echo && window.__echo.pusher.channel('private-room.%d') "
                                                                       "&& window.__echo.pusher.channel('private-room.%d').subscribed)"
                                                        % (second["id"], second["id"])))
        api(stand_in, other, "POST", f"/api/mobile/rooms/{second['id']}/words", {"words_current": 48})
        wait_for("the second room's live words", lambda: overlay(shell, """(function(){
            var w = document.querySelector('.overlay-row[data-user="33"] .overlay-row-words');
            return !!w && w.textContent === '48'; })()"""))
        print("ok   after a sign-out and sign-in the overlay follows another room's live words")
    finally:
        shell.kill()


def main(argv):
    def test(binary, display, home, stand_in):
        test_overlay(binary, display, home, stand_in)
        return "overlay window"

    return run_with_stand_in(argv, __doc__, "overlay window", "overlay", test)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
