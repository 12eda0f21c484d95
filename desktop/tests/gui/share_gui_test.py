#!/usr/bin/env python3
"""Share pictures and text files saved through the real shell's save dialog, under Xvfb + openbox.

usage: share_gui_test.py [<shell binary embedding the share fixture page>]
Without a binary, builds the quillora-share-fixture target of build/desktop (ctest passes it). The
dialog is answered with xdotool; HOME and the XDG folders are a temporary directory whose
Documents folder is where the dialog opens.
"""
import base64
import hashlib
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
from harness import HANG_S, Display, Failure, Shell, wait_for  # noqa: E402

DIALOG_TITLE = "保存"


def check(cond, message):
    if not cond:
        raise Failure(message)


def build_binary():
    out = os.path.join(ROOT, "build", "desktop")
    if not os.path.exists(os.path.join(out, "CMakeCache.txt")):
        raise SystemExit("build/desktop is not configured; run `make build-desktop` first")
    subprocess.run(["cmake", "--build", out, "--target", "quillora-share-fixture"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(out, "quillora-share-fixture")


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

    def outcome(self, rid, timeout=HANG_S):
        probe = f"JSON.stringify((window.__runs || {{}})[{json.dumps(rid)}] || null)"
        return wait_for(f"the outcome of {rid}", lambda: json.loads(self.eval(probe)), timeout=timeout)


def answer_dialog(shell, display, keys):
    """Waits for the save dialog and presses `keys` in it once it is mapped and has the focus;
    Return accepts the offered folder and name."""
    xid = shell.xid(DIALOG_TITLE)
    shell.wait_mapped(xid, "the save dialog mapped")
    display.keys_to(xid, *keys, what="the save dialog")
    display.wait_x("the dialog to close", lambda: not dialog_open(shell, display))


def dialog_open(shell, display):
    return bool(shell.windows_titled(DIALOG_TITLE, visible=True))


def png_size(data):
    check(data[:8] == b"\x89PNG\r\n\x1a\n", f"not a PNG: {data[:16]!r}")
    return struct.unpack(">II", data[16:24])


LONG_TEXT = "\\n\\n".join(["天地玄黄宇宙洪荒日月盈昃辰宿列张寒来暑往秋收冬藏" * 3] * 40)
MARKDOWN = ("# 第一章 风起\\n\\n他**终于**来了。\\n\\n-   一项\\n\\n"
            "<setting-ref data-id=\\\"1\\\" data-type=\\\"character\\\" data-name=\\\"沈&amp;青\\\">沈&amp;青</setting-ref>")


HAN = "天地玄黄宇宙洪荒日月盈昃辰宿列张寒来暑往秋收冬藏闰余成岁律吕调阳云腾致雨露结为霜金生丽水玉出昆冈剑号巨阙珠称夜光"


def han(count, seed=0):
    return "".join(HAN[(i * 7 + seed) % len(HAN)] for i in range(count))


# Decodes a PNG data URL in the page and counts ink (dark pixels) in each [x, y, w, h] crop.
INK = """function(url, rects){ return new Promise(function(resolve, reject){
  var img = new Image();
  img.onload = function(){
    Promise.all(rects.map(function(r){ return createImageBitmap(img, r[0], r[1], r[2], r[3]).then(function(b){
      var c = document.createElement('canvas'); c.width = r[2]; c.height = r[3];
      var g = c.getContext('2d'); g.drawImage(b, 0, 0);
      var px = g.getImageData(0, 0, r[2], r[3]).data, n = 0;
      for (var i = 0; i < px.length; i += 4) if (px[i] < 150 && px[i + 1] < 150 && px[i + 2] < 150) n++;
      return n; }); }))
    .then(function(ink){ resolve({width: img.naturalWidth, height: img.naturalHeight, ink: ink}); }, reject);
  };
  img.onerror = function(){ reject(new Error('the PNG does not decode')); };
  img.src = url; }); }"""


def test_render_in_webkit(binary, display, home):
    """The pictures in the product's own engine: CJK metrics, the card's size, a 30,000-character long image."""
    shell = Shell(binary, display, home)
    try:
        page = Page(shell)
        wait_for("the share page", lambda: page.eval("document.body && document.body.dataset.ready === 'true'"))
        ratio = page.eval("window.devicePixelRatio || 2")
        card = {"title": "第一章风起", "meta": "《山海》· 选段 361 字", "excerpt": han(361), "author": "林墨"}
        # 360 characters and "…" in 43-glyph lines: 9 excerpt lines.
        height = 56 + 38 + 12 + 24 + 18 + 28 * 9 + 24 + 140 + 56
        baselines = [(84 + 38 + 4 + 24 + 14 + 28 * i) * ratio for i in (0, 8)]
        rects = [[70 * ratio, round(b - 20 * ratio), 300 * ratio, round(24 * ratio)] for b in baselines]
        rid = page.start(f"__share.renderShareCard({json.dumps(card)}).then(function(u){{ "
                         f"return ({INK})(u, {json.dumps(rects)}); }})")
        r = page.outcome(rid)
        check(r["ok"], f"the card failed: {r}")
        got = r["value"]
        check((got["width"], got["height"]) == (800 * ratio, height * ratio), f"card is {got}")
        check(all(n > 200 for n in got["ink"]), f"card excerpt lines without ink: {got['ink']}")

        paragraphs = [han(100, i) for i in range(300)]
        long_height = 258 + 58 + 8 + 36 + 18 + 300 * (4 * 44 + 18) + 24 + 220 + 44
        crops = [[44, y, 662, 400] for y in (500, long_height // 2, long_height - 866)]
        options = {"mode": "long", "title": "第九章", "meta": "30000 字", "fullText": "\n".join(paragraphs)}
        rid = page.start(f"__share.renderShareCard({json.dumps(options)}).then(function(u){{ "
                         f"return ({INK})(u, {json.dumps(crops)}); }})")
        r = page.outcome(rid, timeout=120)
        check(r["ok"], f"the long image failed: {r}")
        got = r["value"]
        check((got["width"], got["height"]) == (750, long_height), f"30,000-character long image is {got}")
        check(all(n > 5000 for n in got["ink"]), f"long image stretches without ink: {got['ink']}")
    finally:
        shell.kill()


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


# 0..255 up and down, then a 32-bit LCG's top bytes: every byte value, at odd offsets and across
# the page's chunk boundaries. The page and the test produce the same bytes.
ALL_BYTES_SIZE = 4 * 1024 * 1024 + 3
ALL_BYTES_JS = """(function(n){ var u = new Uint8Array(n + 5), x = 1;
  for (var i = 0; i < 256; i++) { u[5 + i] = i; u[5 + 256 + i] = 255 - i; }
  for (var j = 5 + 512; j < n + 5; j++) { x = (Math.imul(x, 1103515245) + 12345) >>> 0; u[j] = x >>> 24; }
  return u.subarray(5); })(%d)""" % ALL_BYTES_SIZE


def all_bytes():
    out = bytearray(range(256)) + bytearray(range(255, -1, -1))
    x = 1
    tail = bytearray(ALL_BYTES_SIZE - 512)
    for j in range(len(tail)):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        tail[j] = x >> 24
    return bytes(out + tail)


def test_binary_write_intact(binary, display, home):
    """A multi-megabyte write through the bridge, every byte value 0-255, arrives byte for byte."""
    docs = prepare_home(home)
    shell = Shell(binary, display, home)
    try:
        page = Page(shell)
        wait_for("the share page", lambda: page.eval("document.body && document.body.dataset.ready === 'true'"))
        path = os.path.join(docs, "all-bytes.bin")
        # A view into a larger buffer, as a subarray is handed on by the pages.
        rid = page.start(f"window.__quilloraBridge.invoke('plugin:fs|write_file', {{path: {json.dumps(path)}}}, "
                         f"{ALL_BYTES_JS})")
        expected = all_bytes()
        r = page.outcome(rid)
        check(r == {"ok": True, "value": None}, f"write_file answered {r}")
        with open(path, "rb") as f:
            saved = f.read()
        if saved != expected:
            first = next((i for i, (a, b) in enumerate(zip(saved, expected)) if a != b), min(len(saved), len(expected)))
            raise Failure(f"{len(saved)} bytes saved, {len(expected)} sent; first difference at {first}; "
                          f"sha256 {hashlib.sha256(saved).hexdigest()} != {hashlib.sha256(expected).hexdigest()}")
        check(set(saved) == set(range(256)), "the payload does not hold every byte value")
    finally:
        shell.kill()


def main(argv):
    binary = argv[1] if len(argv) > 1 else build_binary()
    display = Display()
    home = tempfile.mkdtemp(prefix="quillora-share-")
    failed = False
    try:
        for name, test in (("share: card and a 30,000-character long image drawn in WebKit", test_render_in_webkit),
                           ("share: long image and text saved through the dialog, cancel writes nothing",
                            test_save_through_dialog),
                           ("share: a 4 MiB write with every byte value arrives intact", test_binary_write_intact)):
            t0 = time.monotonic()
            try:
                test(binary, display, tempfile.mkdtemp(prefix="quillora-share-", dir=home))
                print(f"ok   {name} ({time.monotonic() - t0:.1f}s)")
            except (Failure, RuntimeError) as e:
                failed = True
                print(f"FAIL {name}: {e}")
    finally:
        display.close()
        shutil.rmtree(home, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
