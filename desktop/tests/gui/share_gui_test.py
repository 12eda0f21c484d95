#!/usr/bin/env python3
"""Share pictures and text files saved through the real shell's save dialog, under Xvfb + openbox.

usage: share_gui_test.py [<shell binary embedding the share fixture page>]
Without a binary, builds the share fixture page (frontend/tests/e2e/share/fixture) and a shell that
embeds it in build/desktop-share. The dialog is answered with xdotool; HOME and the XDG folders
are a temporary directory whose Documents folder is where the dialog opens.
"""
import base64
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, HERE)
from harness import Display, Failure, Shell, wait_for  # noqa: E402

DIALOG_TITLE = "保存"


def check(cond, message):
    if not cond:
        raise Failure(message)


def build_binary():
    dist = os.path.join(ROOT, "build", "share-gui-dist")
    out = os.path.join(ROOT, "build", "desktop-share")
    subprocess.run(["node", os.path.join(ROOT, "frontend/tests/e2e/share/fixture/build.mjs"), dist],
                   cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "-S", os.path.join(ROOT, "desktop"), "-B", out, "-G", "Ninja",
                    f"-DQUILLORA_WEB_DIST={dist}", "-DQUILLORA_BUILD_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", out, "--target", "quillora"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(out, "quillora")


def prepare_home(home):
    for d in ("Documents", "Downloads", "Desktop"):
        os.makedirs(os.path.join(home, d), exist_ok=True)
    os.makedirs(os.path.join(home, "config"), exist_ok=True)
    with open(os.path.join(home, "config", "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOCUMENTS_DIR="$HOME/Documents"\nXDG_DOWNLOAD_DIR="$HOME/Downloads"\n'
                'XDG_DESKTOP_DIR="$HOME/Desktop"\n')
    return os.path.join(home, "Documents")


class Page:
    def __init__(self, shell):
        self.shell = shell
        self.n = 0

    def eval(self, script):
        return self.shell.eval("main", script)

    def start(self, expression):
        """Runs a promise-valued expression; its outcome lands in window.__runs[<id>]."""
        self.n += 1
        rid = f"r{self.n}"
        self.eval("""(function(){ window.__runs = window.__runs || {};
          Promise.resolve().then(function(){ return %s; }).then(
            function(v){ window.__runs[%s] = {ok: true, value: v}; },
            function(e){ window.__runs[%s] = {ok: false, error: String(e && e.message || e)}; });
          return 'ok'; })()""" % (expression, json.dumps(rid), json.dumps(rid)))
        return rid

    def outcome(self, rid, timeout=60):
        probe = f"JSON.stringify((window.__runs || {{}})[{json.dumps(rid)}] || null)"
        return wait_for(f"the outcome of {rid}", lambda: json.loads(self.eval(probe)), timeout=timeout)


def answer_dialog(shell, display, keys):
    """Waits for the save dialog and presses `keys` in it; Return accepts the offered folder and name."""
    xid = shell.xid(DIALOG_TITLE)
    display.x("xdotool", "windowactivate", "--sync", xid)
    time.sleep(0.5)  # the chooser fills in its name field once it is mapped
    display.x("xdotool", "key", "--clearmodifiers", *keys)
    wait_for("the dialog to close", lambda: not dialog_open(shell, display), timeout=10)


def dialog_open(shell, display):
    want = '_NET_WM_NAME(UTF8_STRING) = "' + DIALOG_TITLE + '"'
    for xid in display.x("xdotool", "search", "--onlyvisible", "--pid", str(shell.proc.pid), check=False).split():
        if display.x("xprop", "-id", xid, "_NET_WM_NAME", check=False).strip() == want:
            return True
    return False


def png_size(data):
    check(data[:8] == b"\x89PNG\r\n\x1a\n", f"not a PNG: {data[:16]!r}")
    return struct.unpack(">II", data[16:24])


LONG_TEXT = "\\n\\n".join(["天地玄黄宇宙洪荒日月盈昃辰宿列张寒来暑往秋收冬藏" * 3] * 40)
MARKDOWN = ("# 第一章 风起\\n\\n他**终于**来了。\\n\\n-   一项\\n\\n"
            "<setting-ref data-id=\\\"1\\\" data-type=\\\"character\\\" data-name=\\\"沈&amp;青\\\">沈&amp;青</setting-ref>")


def test_save_through_dialog(binary, display, home):
    docs = prepare_home(home)
    shell = Shell(binary, display, home)
    try:
        page = Page(shell)
        wait_for("the share page", lambda: page.eval("document.body && document.body.dataset.ready === 'true'"))
        check(page.eval("!!window.__quilloraBridge") is True, "the page has no shell bridge")

        # A long image: drawn in WebKit, saved into Documents by accepting the offered name.
        rid = page.start("__share.renderShareCard({mode: 'long', title: '风起', meta: '《山海》 · 1,800 字', "
                         f"author: '林墨', fullText: \"{LONG_TEXT}\"}})"
                         ".then(function(u){ window.__png = u; return __share.savePngFile(u, '风起-长图.png'); })")
        answer_dialog(shell, display, ["Return"])
        r = page.outcome(rid)
        png_path = os.path.join(docs, "风起-长图.png")
        check(r == {"ok": True, "value": png_path}, f"savePngFile answered {r}")
        with open(png_path, "rb") as f:
            saved = f.read()
        url = page.eval("window.__png")
        check(saved == base64.b64decode(url.split(",", 1)[1]), "the saved PNG differs from the picture")
        width, height = png_size(saved)
        ratio = page.eval("window.devicePixelRatio || 2")
        check(width == round(750 * ratio) and height > 2000 * ratio, f"long image is {width} x {height}")

        # Plain text beside it: a bare name is offered as ".txt".
        rid = page.start(f"__share.saveTextFile(__share.stripMarkdown(\"{MARKDOWN}\"), '第一章 风起')")
        answer_dialog(shell, display, ["Return"])
        r = page.outcome(rid)
        text_path = os.path.join(docs, "第一章 风起.txt")
        check(r == {"ok": True, "value": text_path}, f"saveTextFile answered {r}")
        with open(text_path, encoding="utf-8") as f:
            check(f.read() == "第一章 风起\n\n他终于来了。\n\n· 一项\n\n沈&青", "the text file's content")

        # Cancelled: null, and nothing is written.
        before = sorted(os.listdir(docs))
        rid = page.start("__share.saveTextFile('x', '不要保存.txt')")
        answer_dialog(shell, display, ["Escape"])
        r = page.outcome(rid)
        check(r == {"ok": True, "value": None}, f"a cancelled dialog answered {r}")
        check(sorted(os.listdir(docs)) == before, f"a cancelled dialog wrote {os.listdir(docs)}")
    finally:
        shell.kill()


def main(argv):
    binary = argv[1] if len(argv) > 1 else build_binary()
    display = Display()
    home = tempfile.mkdtemp(prefix="quillora-share-")
    t0 = time.monotonic()
    failed = False
    try:
        test_save_through_dialog(binary, display, home)
        print(f"ok   share: long image and text saved through the dialog, cancel writes nothing "
              f"({time.monotonic() - t0:.1f}s)")
    except (Failure, RuntimeError) as e:
        failed = True
        print(f"FAIL share: {e}")
    finally:
        display.close()
        shutil.rmtree(home, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
