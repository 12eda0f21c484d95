#!/usr/bin/env python3
"""Self-update in the real shell, under Xvfb + openbox, against the HTTPS stand-in.

usage: update_gui_test.py <test shell embedding the web app>
The shell is copied to a folder of its own (so its program file can be replaced) and trusts a CA
made here. It finds 0.43.0, downloads and verifies it, puts it in place and relaunches into it; a
plain relaunch keeps local storage; every tampered package is refused without a trace. The last
line is the tally `SECURITY update attempts=<n> installed=<m>`.
"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, HERE)
from harness import HANG_S, Display, Failure, Shell, wait_for  # noqa: E402

FEED_PATH = "/api/mobile/desktop/update-manifest?platform={{target}}&arch={{arch}}&version={{current_version}}"


def check(cond, message):
    if not cond:
        raise Failure(message)


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


def make_certificates(folder):
    """A CA with a certificate for 127.0.0.1, and a self-signed one of no CA the shell knows."""
    p = lambda name: os.path.join(folder, name)  # noqa: E731
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *curve, "-days", "2", "-subj", "/CN=Quillora Test CA", "-keyout", p("ca.key"), "-out", p("ca.pem"))
    openssl("req", *curve, "-subj", "/CN=127.0.0.1", "-keyout", p("server.key"), "-out", p("server.csr"))
    with open(p("ext.cnf"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")
    openssl("x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"), "-CAcreateserial",
            "-days", "2", "-extfile", p("ext.cnf"), "-out", p("server.pem"))
    openssl("req", "-x509", *curve, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
            "-keyout", p("rogue.key"), "-out", p("rogue.pem"))


class StandIn:
    """The stand-in service with an HTTPS listener, on ports of its own choosing."""

    def __init__(self, cert, key):
        env = dict(os.environ, QUILLORA_DEVSERVICE_PORT="0", QUILLORA_DEVSERVICE_TLS_CERT=cert,
                   QUILLORA_DEVSERVICE_TLS_KEY=key)
        self.proc = subprocess.Popen([os.path.join(ROOT, "node_modules", ".bin", "tsx"), "devservice/src/main.ts"],
                                     cwd=ROOT, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        first, second = self.proc.stdout.readline(), self.proc.stdout.readline()
        if " on http://" not in first or " on https://" not in second:
            self.close()
            raise Failure(f"the stand-in did not start: {first!r} {second!r}")
        self.origin = first.split(" on ", 1)[1].split()[0]
        self.tls_origin = second.split(" on ", 1)[1].split()[0]

    def control(self, path, body=None, method="POST"):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.origin + path, data=data, headers={"Content-Type": "application/json"},
                                     method=method)
        with urllib.request.urlopen(req, timeout=HANG_S) as res:
            return json.loads(res.read())

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def js(shell, script):
    return shell.eval("main", script)


def page_text(shell):
    return js(shell, "document.body ? document.body.innerText : ''") or ""


def click_text(shell, selector, text):
    return js(shell, """(function(){ var el = [].slice.call(document.querySelectorAll(%s))
        .filter(function(e){ return e.textContent.indexOf(%s) >= 0; })[0];
      if (!el) return false; el.click(); return true; })()""" % (json.dumps(selector), json.dumps(text)))


class App:
    """One copy of the shell in a folder of its own, with a session on the stand-in."""

    def __init__(self, binary, display, home, stand_in, pubkey, ca):
        self.folder = tempfile.mkdtemp(prefix="quillora-app-")
        self.program = os.path.join(self.folder, "quillora")
        shutil.copy2(binary, self.program)
        self.original = sha256(self.program)
        self.stand_in = stand_in
        env = {"QUILLORA_TEST_UPDATER_ENDPOINT": stand_in.tls_origin + FEED_PATH,
               "QUILLORA_TEST_UPDATER_PUBKEY": pubkey, "QUILLORA_TEST_CA_FILE": ca}
        self.shell = Shell(self.program, display, home, extra_env=env)

    def sign_in(self, hash_route="#/workspace", forget_check=True):
        session = self.stand_in.control("/__control/token", {"userId": 1})
        wait_for("the web app", lambda: js(self.shell, "document.readyState === 'complete' && "
                                                       "!!document.querySelector('#app > *')"))
        js(self.shell, """localStorage.setItem('quillora_api_base', %s);
            localStorage.setItem('quillora_token', %s);
            localStorage.setItem('quillora_user', %s);
            %s
            location.hash = %s; location.reload(); 'ok'""" % (
            json.dumps(self.stand_in.origin), json.dumps(session["token"]), json.dumps(json.dumps(session["user"])),
            "localStorage.removeItem('quillora_update_last_check');" if forget_check else "",
            json.dumps(hash_route)))

    def leftovers(self):
        return sorted(n for n in os.listdir(self.folder) if n != "quillora")

    def close(self):
        self.shell.kill()
        shutil.rmtree(self.folder, ignore_errors=True)


def processes_running(program):
    """Pids whose program file is `program` (also once it was replaced)."""
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                exe = os.readlink(f"/proc/{entry}/exe")
            except OSError:
                continue
            if exe == program or exe == program + " (deleted)":
                pids.append(int(entry))
    return pids


def test_update_and_relaunch(binary, display, home, stand_in, ca, work):
    marker = os.path.join(work, "started.log")
    package = os.path.join(work, "package")
    with open(package, "w") as f:
        f.write(f'#!/bin/sh\necho "started $$" >> "{marker}"\n')
    published = stand_in.control("/__control/updates", {"version": "0.43.0", "body": "修复：离线保存偶尔失败",
                                                        "package_file": package, "slow": True})
    app = App(binary, display, home, stand_in, published["pubkey"], ca)
    try:
        app.sign_in()
        wait_for("the what's-new dialog", lambda: "本次更新" in page_text(app.shell))
        check(click_text(app.shell, ".n-dialog button", "知道了"), "no 知道了 button")
        wait_for("the update toast", lambda: "🎉 发现新版本 v0.43.0" in page_text(app.shell))
        # The notes were closed: a reload asks again for updates, and shows no notes.
        js(app.shell, "window.__before_reload = true; 'ok'")
        app.sign_in(forget_check=True)
        wait_for("the reloaded page", lambda: js(app.shell, "window.__before_reload === undefined && "
                                                            "document.readyState === 'complete'"))
        wait_for("the update toast again", lambda: "🎉 发现新版本 v0.43.0" in page_text(app.shell))
        check("本次更新" not in page_text(app.shell), "the what's-new dialog came a second time")
        query = [e for e in stand_in.control("/__control/log?path=/api/mobile/desktop/update-manifest", method="GET")]
        check(query and query[0]["query"] == {"platform": "linux", "arch": query[0]["query"]["arch"], "version": "0.42.4"},
              f"the feed was asked with {query[:1]}")

        wait_for("the 立即升级 button", lambda: click_text(app.shell, ".rich-toast-action", "立即升级"))
        seen = []
        deadline = time.monotonic() + HANG_S
        while app.shell.proc.poll() is None and time.monotonic() < deadline:
            try:
                text = page_text(app.shell)
            except Exception:  # noqa: BLE001 - the page goes away with the restart
                break
            for line in text.splitlines():
                if line.startswith("下载中… ") and (not seen or seen[-1] != line):
                    seen.append(line)
            if "准备重启应用" in text:
                break
            time.sleep(0.05)  # a poll of the page's text: each step of the progress is kept
        percents = [int(s.split()[1].rstrip("%")) for s in seen]
        check(len([p for p in percents if p > 0]) >= 2 and percents == sorted(percents), f"download progress was {seen}")
        code = app.shell.wait_exit()
        check(code == 0, f"the old shell ended with {code}")
        with open(app.program, "rb") as f, open(package, "rb") as g:
            check(f.read() == g.read(), "the program file was not replaced by the package")
        check(os.stat(app.program).st_mode & 0o777 == 0o755, "the new program file is not 0755")
        wait_for("the new program to start", lambda: os.path.exists(marker))
        check(app.leftovers() == [], f"left in the program folder: {app.leftovers()}")
    finally:
        app.close()


def test_plain_restart_keeps_local_storage(binary, display, home, stand_in, ca):
    stand_in.control("/__control/updates", method="DELETE")
    app = App(binary, display, home, stand_in, stand_in.control("/__control/updates", {"version": "0.41.0"})["pubkey"], ca)
    try:
        app.sign_in("#/about", forget_check=False)
        wait_for("the about page", lambda: "检查更新" in page_text(app.shell))
        wait_for("the version", lambda: "v0.42.4" in page_text(app.shell))
        # An older version in the feed is no update.
        check(click_text(app.shell, ".ab-check", "检查更新"), "no 检查更新 button")
        wait_for("the newest-version message", lambda: "已是最新版本" in page_text(app.shell))
        # Asked for after this script's answer has left the page, so the answer is not lost with it.
        js(app.shell, "localStorage.setItem('restart_probe', 'kept'); setTimeout(function() { "
                      "window.__quilloraBridge.invoke('plugin:process|restart'); }, 0); 'ok'")
        code = app.shell.wait_exit()
        check(code == 0, f"the shell ended with {code} on restart")
        # The relaunched shell took over the inherited control channel.
        wait_for("the relaunched shell", lambda: js(app.shell, "document.readyState === 'complete' && "
                                                               "!!document.querySelector('#app > *')"))
        check(js(app.shell, "localStorage.getItem('restart_probe')") == "kept", "local storage was lost on restart")
        relaunched = processes_running(app.program)
        check(len(relaunched) == 1, f"expected one relaunched shell, found {relaunched}")
        # It was handed the old shell and its web engine's helpers to outlive: storage is written last.
        with open(f"/proc/{relaunched[0]}/environ", "rb") as f:
            handed = [v for v in f.read().split(b"\0") if v.startswith(b"QUILLORA_RELAUNCH_AFTER=")]
        check(handed and len(handed[0].split(b"=", 1)[1].split(b",")) >= 2,
              f"the relaunch handed over {handed}")
        app.shell.call("exit", code=0)
        wait_for("the relaunched shell to end", lambda: not processes_running(app.program))
    finally:
        for pid in processes_running(app.program):
            os.kill(pid, 9)
        app.close()


INSTALL_SCRIPT = """(function(){ window.__attempt = null; var b = window.__quilloraBridge;
  b.invoke('plugin:updater|check').then(function(u) {
    if (!u) { window.__attempt = 'no update'; return; }
    var ch = b.channel(function(){});
    return b.invoke('plugin:updater|download_and_install', {rid: u.rid, onEvent: ch})
      .then(function(){ window.__attempt = 'installed'; }, function(e){ window.__attempt = 'refused: ' + e; });
  }, function(e) { window.__attempt = 'check failed: ' + e; });
  return 'ok'; })()"""


def test_tampered_packages(binary, display, home, stand_in, rogue, ca):
    first = stand_in.control("/__control/updates", {"version": "0.43.0", "size": 200000, "tamper": "flip"})
    package = "/api/mobile/desktop/packages/quillora-0.43.0-linux"
    cases = [
        ("a flipped byte", {"tamper": "flip"}, "签名校验失败"),
        ("a wrong key id", {"tamper": "key-id"}, "签名校验失败"),
        ("a changed trusted comment", {"tamper": "comment"}, "签名校验失败"),
        ("another version's trusted comment", {"tamper": "other-version"}, "与所提供的版本不符"),
        ("another target's package", {"tamper": "other-target"}, "与所提供的版本不符"),
        ("an unknown algorithm", {"tamper": "algorithm"}, "签名无法读取"),
        ("a truncated download", {"tamper": "truncate"}, "不完整"),
        ("a body above its size", {"tamper": "oversize"}, "比预告的大"),
        ("a package address over http", {"package_url": stand_in.origin + package}, "不是 https"),
        ("a certificate not from the test CA", {"package_url": rogue.tls_origin + package}, "下载更新失败"),
        ("an older version in the feed", {"version": "0.41.0"}, "no update"),
        ("a download without a length", {"content_length": False, "tamper": "flip"}, "签名校验失败"),
    ]
    app = App(binary, display, home, stand_in, first["pubkey"], ca)
    attempts = installed = 0
    try:
        app.sign_in("#/about", forget_check=False)
        wait_for("the about page", lambda: "检查更新" in page_text(app.shell))
        for name, change, expected in cases:
            # Signed with the key the shell started with, so each case fails only at its own check.
            body = {"version": "0.43.0", "size": 200000, "keep_key": True, **change}
            stand_in.control("/__control/updates", body)
            attempts += 1
            js(app.shell, INSTALL_SCRIPT)
            outcome = wait_for(f"the outcome of {name}", lambda: js(app.shell, "window.__attempt"))
            if outcome == "installed":
                installed += 1
            # A feed that is not https never gets this far; an http package address is refused by the feed check.
            check(expected in outcome or (expected == "不是 https" and "更新信息无效" in outcome),
                  f"{name}: {outcome}")
            check(app.leftovers() == [], f"{name}: left {app.leftovers()}")
            check(sha256(app.program) == app.original, f"{name}: the program file changed")
            check(app.shell.proc.poll() is None, f"{name}: the shell ended")
        # The About page reports a refused package with its error.
        stand_in.control("/__control/updates", {"version": "0.43.0", "size": 200000, "tamper": "truncate", "keep_key": True})
        check(click_text(app.shell, ".ab-check", "检查更新"), "no 检查更新 button")
        wait_for("the confirmation", lambda: click_text(app.shell, ".n-dialog button", "立即更新"))
        wait_for("the failure message", lambda: "检查/更新失败：" in page_text(app.shell))
        # The author reads the Chinese sentence alone; the verifier's English stays in the log.
        failure_line = next(l for l in page_text(app.shell).splitlines() if "检查/更新失败：" in l)
        check(not re.search(r"[A-Za-z]", failure_line), f"the failure reads {failure_line!r}")
        check(app.leftovers() == [] and sha256(app.program) == app.original, "the About page's install left a trace")
    finally:
        app.close()
    return attempts, installed


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    work = tempfile.mkdtemp(prefix="quillora-update-")
    make_certificates(work)
    ca = os.path.join(work, "ca.pem")
    display = Display()
    stand_in = StandIn(os.path.join(work, "server.pem"), os.path.join(work, "server.key"))
    rogue = StandIn(os.path.join(work, "rogue.pem"), os.path.join(work, "rogue.key"))
    home = tempfile.mkdtemp(prefix="quillora-update-home-")
    failed = False
    tally = (0, 0)
    try:
        for name, run in [
            ("update: finds, verifies, installs and relaunches into 0.43.0; what's-new once",
             lambda: test_update_and_relaunch(argv[1], display, home, stand_in, ca, work)),
            ("update: a plain relaunch keeps local storage; an older feed is no update",
             lambda: test_plain_restart_keeps_local_storage(argv[1], display, home, stand_in, ca)),
            ("update: every tampered package is refused without a trace",
             lambda: test_tampered_packages(argv[1], display, home, stand_in, rogue, ca)),
        ]:
            t0 = time.monotonic()
            try:
                result = run()
                if isinstance(result, tuple):
                    tally = result
                print(f"ok   {name} ({time.monotonic() - t0:.1f}s)")
            except (Failure, RuntimeError, OSError) as e:
                failed = True
                print(f"FAIL {name}: {e}")
        print(f"SECURITY update attempts={tally[0]} installed={tally[1]}")
        return 1 if failed or tally[1] else 0
    finally:
        stand_in.close()
        rogue.close()
        display.close()
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
