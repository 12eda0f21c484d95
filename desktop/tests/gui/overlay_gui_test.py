#!/usr/bin/env python3
"""The overlay window follows a running room in the real shell, under Xvfb + openbox.

usage: overlay_gui_test.py <quillora binary embedding the web app>
The main window opens an active room; the overlay window maps at 80,80 above the others with the
room's figures, takes another member's words and cheers live, moves when its title bar is dragged,
hides from its "×" and comes back from "小窗", and hides by itself once the room ends while the main
window shows the editor.
"""
import json
import os
import sys
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import QUIET_START_JS, Failure, Shell, wait_for  # noqa: E402
from ipc_gui_test import prepare_home  # noqa: E402
from notifications_gui_test import js, run_with_stand_in  # noqa: E402
from shell_gui_test import OVERLAY_TITLE, mapped  # noqa: E402

# Live updates come within 3 s on an idle machine; the bound leaves room for a loaded one.
LIVE_S = 10.0


def check(cond, message):
    if not cond:
        raise Failure(message)


def api(stand_in, token, method, path, body=None):
    req = urllib.request.Request(stand_in.origin + path, method=method,
                                 data=None if body is None else json.dumps(body).encode(),
                                 headers={"Content-Type": "application/json", "Authorization": f"Bearer {token}"})
    with urllib.request.urlopen(req, timeout=10) as res:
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

    shell = Shell(binary, display, home)
    try:
        wait_for("the web app in main", lambda: js(shell, "document.readyState === 'complete' && "
                                                          "!!document.querySelector('#app > *')"), timeout=30)
        js(shell, QUIET_START_JS + "'ok'")
        js(shell, """localStorage.setItem('quillora_api_base', %s);
            localStorage.setItem('quillora_realtime_endpoint', %s);
            localStorage.setItem('quillora_token', %s);
            localStorage.setItem('quillora_user', %s);
            location.hash = '#/room/%d'; location.reload(); 'ok'""" % (
            json.dumps(stand_in.origin), json.dumps(stand_in.origin.replace("http:", "ws:")),
            json.dumps(me["token"]), json.dumps(json.dumps(me["user"])), room["id"]))
        wait_for("the race in main", lambda: js(shell, "!!document.querySelector('.sprint-pane .lane')"), timeout=30)

        win = shell.xid(OVERLAY_TITLE)
        wait_for("the overlay mapped", lambda: mapped(shell, win), timeout=15)
        wait_for("the overlay above", lambda: "_NET_WM_STATE_ABOVE" in shell.prop(win, "_NET_WM_STATE"))
        check(position(shell, win) == (80, 80), f"the overlay at {position(shell, win)}")
        wait_for("the overlay's room", lambda: overlay(shell, "(document.querySelector('.overlay-code') || {}).textContent")
                 == room["room_code"], timeout=15)
        wait_for("the overlay's board", lambda: overlay(shell, "document.querySelectorAll('.overlay-row').length") == 2)
        check(overlay(shell, "document.querySelector('.overlay-place').textContent") == "#2", "the author's place")
        print("ok   the overlay maps at 80,80 above the others with the room, the place and the board")

        wait_for("the overlay subscribed", lambda: overlay(shell, "!!(window.__echo && window.__echo.pusher.channel('private-room.%d') "
                                                                  "&& window.__echo.pusher.channel('private-room.%d').subscribed)"
                                                   % (room["id"], room["id"])), timeout=15)
        api(stand_in, other, "POST", f"/api/mobile/rooms/{room['id']}/words", {"words_current": 75})
        api(stand_in, other, "POST", f"/api/mobile/rooms/{room['id']}/cheer", {"message": "小窗见"})
        wait_for("live words and the cheer", lambda: overlay(shell, """(function(){
            var w = document.querySelector('.overlay-row .overlay-row-words');
            var c = document.querySelector('.overlay-cheer');
            return !!w && w.textContent === '75' && !!c && c.textContent.indexOf('小窗见') >= 0; })()"""), timeout=LIVE_S)
        print("ok   another member's words and cheer reach the overlay")

        x0, y0 = position(shell, win)
        display.x("xdotool", "mousemove", str(x0 + 120), str(y0 + 16), "mousedown", "1")
        for step in range(1, 11):
            display.x("xdotool", "mousemove", str(x0 + 120 + 15 * step), str(y0 + 16 + 10 * step))
            time.sleep(0.05)
        display.x("xdotool", "mouseup", "1")
        moved = wait_for("the overlay dragged", lambda: (lambda p: p if p != (x0, y0) else None)(position(shell, win)))
        check(moved[0] > x0 and moved[1] > y0, f"the overlay moved the wrong way: {moved}")
        print(f"ok   a press on the title bar drags the overlay ({x0},{y0} -> {moved[0]},{moved[1]})")

        overlay(shell, "document.querySelector('.overlay-close').click(); 'ok'")
        wait_for("the overlay hidden by ×", lambda: not mapped(shell, win))
        js(shell, "document.querySelector('.room-overlay').click(); 'ok'")
        wait_for("the overlay back from 小窗", lambda: mapped(shell, win))
        time.sleep(0.5)
        shade = mean_brightness(display, win)
        check(shade < 0.25, f"the overlay's card is not dark: mean {shade:.2f}")
        print(f"ok   × hides the overlay, 小窗 shows it again, and its card is dark (mean {shade:.2f})")

        js(shell, "location.hash = '#/editor/1'; 'ok'")
        wait_for("the editor in main", lambda: js(shell, "location.hash.indexOf('#/editor/1') === 0 && "
                                                         "!document.querySelector('.room-detail-page')"), timeout=15)
        api(stand_in, me["token"], "POST", f"/api/mobile/rooms/{room['id']}/end")
        t0 = time.monotonic()
        wait_for("the overlay hidden after the end", lambda: not mapped(shell, win), timeout=LIVE_S)
        print(f"ok   the room ends while main shows the editor: the overlay hides ({time.monotonic() - t0:.1f}s)")
    finally:
        shell.kill()


def main(argv):
    def test(binary, display, home, stand_in):
        test_overlay(binary, display, home, stand_in)
        return "overlay window"

    return run_with_stand_in(argv, __doc__, "overlay window", "overlay", test)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
