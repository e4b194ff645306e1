#!/usr/bin/env python3
"""tvpage in headless chromium, driven over WebDriver with the standard
library: the page loads and shows the screen, a key clicked reaches the
front panel's line and the picture keeps coming; the keys of an evening's
viewing (play, fast forward, rewind, record, DISPLAY, Now Playing, CLEAR),
clicked or typed, each send their remote code; keyboard keys press the
remote's keys, and the picture the decoder shows after a channel change is
the page's next screen; requests without the token or with a foreign Host
are refused. The test stands in for the box: it reads the line and writes
the decoder's screen file. Exit 77 (skipped) without chromium.

usage: tvpage_browser.py BUILD_DIR
"""
import http.client
import json
import os
import select
import struct
import shutil
import socket
import subprocess
import sys
import tempfile
import termios
import time
import tty
import urllib.request

PATIENCE = 60.0  # seconds; generous, the machine may be busy
IRPACK_NEC = 0x33
IRPACK_SONY20 = 0x36
# The remote's codes, as the box's tables give them: NEC codes, and the
# stand-alone Sony remote's command (category 0x135A) for Now Playing.
VIEWING_KEYS = (
    ("PLAY", "p", "p: Play", ("nec", 0x853021D0)), ("FORWARD", "f", "f: fast forward", ("nec", 0x853024D0)),
    ("REVERSE", "r", "r: rewind", ("nec", 0x853022D0)), ("RECORD", "o", "o: Record", ("nec", 0x853020D0)),
    ("DISPLAY", "i", "i: Info", ("nec", 0x853013E0)), ("NOWSHOWING", "n", "n: Now Playing", ("sony", 0x2B)),
    ("CLEAR", "c", "c, Delete: Clear", ("nec", 0x853032C0)),
)


def decode(p):
    """A packet's remote code, by the micro's bit layout (its type byte first)."""
    if p[0] == 0x80 | IRPACK_NEC:
        raw = (0xF | (p[5] & 0xF) << 4 | ((p[3] >> 2) & 0x1F) << 8 | (p[4] & 7) << 13 |
               ((p[2] >> 1) & 0x3F) << 16 | (p[3] & 3) << 22 | (p[1] & 0x7F) << 24 | (p[2] & 1) << 31)
        return ("nec", ~raw & 0xFFFFFFFF)
    if p[0] == 0x80 | IRPACK_SONY20 and p[2] + (p[3] & 0x3F) * 128 == 0x135A:
        return ("sony", p[1])
    return ("other", p[0])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def eventually(cond, what):
    end = time.monotonic() + PATIENCE
    while time.monotonic() < end:
        got = cond()
        if got:
            return got
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


class Driver:
    def __init__(self, port):
        self.base = "http://127.0.0.1:%d" % port
        self.session = None

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=PATIENCE) as r:
                return json.loads(r.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise AssertionError("webdriver %s %s: %s" % (method, path, e.read()[:300]))

    def s(self, method, path, body=None):
        return self.call(method, "/session/%s%s" % (self.session, path), body)

    def element(self, css):
        v = self.s("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(v.values()))

    def text(self, css):
        try:
            return self.s("GET", "/element/%s/text" % self.element(css))
        except AssertionError:
            return None  # stale between find and read: ask again


# The decoder's screen file (platform/avpicture.h): a header, then the
# picture's planes, at most 1920 x 1088.
SCREEN_BYTES = 64 + 1920 * 1088 * 3 // 2


def show_picture(root, count, luma, cb, cr):
    """The decoder shows a flat 720 x 480 picture in the whole screen."""
    header = struct.pack("<4sIIiiiiiiI", b"CIPK", 0, 1, 720, 480, 0, 0, 720, 480, count)
    planes = bytes([luma]) * (720 * 480) + bytes([cb]) * (360 * 240) + bytes([cr]) * (360 * 240)
    with open(root + "/var/decoder/mpeg0v.screen", "r+b" if count > 1 else "wb") as f:
        f.write(header.ljust(64, b"\0") + planes)
        f.truncate(SCREEN_BYTES)


def get_png(port, token):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=PATIENCE)
    c.request("GET", "/screen.png?t=" + token)
    body = c.getresponse().read()
    c.close()
    return body


def raw_get(port, path, host):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=PATIENCE)
    c.putrequest("GET", path, skip_host=True)
    c.putheader("Host", host)
    c.endheaders()
    status = c.getresponse().status
    c.close()
    return status


def main():
    build = sys.argv[1]
    chromium = shutil.which("chromium")
    chromedriver = shutil.which("chromedriver")
    if not chromium or not chromedriver:
        print("SKIP: chromium or chromedriver is not installed")
        return 77
    root = tempfile.mkdtemp(prefix="tvpage-test-")
    env = dict(os.environ, KELU_ROOT=root)
    for d in ("dev", "tmp", "var/tmp", "var/decoder"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    procs = []
    driver = None
    try:
        subprocess.run([build + "/tools/mkosd"], env=env, check=True, stdout=subprocess.DEVNULL)
        procs.append(subprocess.Popen([build + "/tools/kelusim", "frontpanel"], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        eventually(lambda: os.path.exists(root + "/dev/ttyS0.ctl"), "the front panel")
        # The box's end of the line, where the packets arrive.
        line = os.open(root + "/dev/ttyS0", os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(line)
        termios.tcflush(line, termios.TCIOFLUSH)
        log = open(root + "/tvpage.err", "w+")
        page = subprocess.Popen([build + "/tools/tvpage", "-v"], env=env, stdout=subprocess.PIPE,
                                stderr=log, text=True)
        procs.append(page)
        first = page.stdout.readline().strip()
        assert first.startswith("tvpage: http://127.0.0.1:"), first
        url = first.split(" ", 1)[1]
        port = int(url.split(":")[2].split("/")[0])
        token = url.split("t=", 1)[1]

        # Refused: no token, a wrong one, another site's Host.
        assert raw_get(port, "/", "127.0.0.1:%d" % port) == 403
        assert raw_get(port, "/screen.png?t=" + "0" * len(token), "127.0.0.1:%d" % port) == 403
        assert raw_get(port, "/?t=" + token, "attacker.example:%d" % port) == 403
        assert raw_get(port, "/?t=" + token, "127.0.0.1:%d" % port) == 200

        dport = free_port()
        procs.append(subprocess.Popen([chromedriver, "--port=%d" % dport], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL))
        driver = Driver(dport)

        def ready():
            try:
                return driver.call("GET", "/status").get("ready")
            except Exception:
                return False
        eventually(ready, "chromedriver")
        caps = {"capabilities": {"alwaysMatch": {"browserName": "chrome", "goog:chromeOptions": {
            "binary": chromium,
            "args": ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--user-data-dir=" + root + "/chromium"]}}}}
        driver.session = driver.call("POST", "/session", caps)["sessionId"]
        driver.s("POST", "/url", {"url": url})

        def frames():
            t = driver.text("#frames")
            return int(t) if t and t.isdigit() else 0
        eventually(lambda: frames() >= 2, "the screen shown")
        driver.s("POST", "/element/%s/click" % driver.element('button[data-k="PLAY"]'), {})
        eventually(lambda: driver.text("#status") == "PLAY: ok", "the key's answer")
        clicked = frames()

        got = bytearray()

        def packet():
            if select.select([line], [], [], 0.1)[0]:
                got.extend(os.read(line, 64))
            return any(b == 0x80 | IRPACK_NEC for b in got) and len(got) >= 6
        eventually(packet, "the remote's packet on the line")
        # The picture request follows the key.
        eventually(lambda: frames() > clicked, "a screen after the key")
        log.flush()
        log.seek(0)
        lines = log.read().splitlines()
        key = lines.index("tvpage: POST /key 200")
        assert "tvpage: GET /screen.png 200" in lines[key + 1:], lines[-10:]
        # The keyboard: each key presses its remote key, named on the page.
        show_picture(root, 1, 81, 90, 240)  # a red picture on channel 1
        before = get_png(port, token)
        body = driver.element("body")
        for typed, name in (("\ue015", "DOWN"), ("\ue007", "SELECT"), ("5", "NUM5"), ("g", "GUIDE"),
                            ("\ue00c", "LEFT"), ("\ue00e", "SURFUP")):
            driver.s("POST", "/element/%s/value" % body, {"text": typed})
            eventually(lambda: driver.text("#status") == name + ": ok", "the page's answer to " + name)
        assert "Page Up / Down: channel" in driver.text("body"), "the keyboard's keys are listed"
        # The box, on the channel key, tunes: the decoder shows another picture.
        got.clear()
        eventually(lambda: packet() and len(got) >= 6 * 6, "six packets on the line")
        show_picture(root, 2, 145, 54, 34)  # green on channel 2
        eventually(lambda: get_png(port, token) != before, "the new channel's picture on the page")
        shown = frames()
        eventually(lambda: frames() > shown + 1, "the page showing it")
        # The viewing keys, each clicked on its button, then typed: one
        # packet each, with its code.
        listed = driver.text("body")
        for name, typed, legend, code in VIEWING_KEYS:
            for how in ("click", "type"):
                got.clear()
                if how == "click":
                    button = driver.element('button[data-k="%s"]' % name)
                    driver.s("POST", "/element/%s/click" % button, {})
                else:
                    driver.s("POST", "/element/%s/value" % body, {"text": typed})
                eventually(lambda: driver.text("#status") == name + ": ok", "the page's answer to " + name)
                eventually(lambda: packet() or len(got) >= 6, "the packet of " + name)
                assert decode(got[:6]) == code, (name, how, got.hex())
            assert legend in listed, "the key for %s is listed" % name
        assert driver.text("#title") is not None
        os.close(line)
        print("ok: page, key PLAY, keyboard keys, the picture after a channel change, refusals")
        return 0
    finally:
        if driver and driver.session:
            try:
                driver.s("DELETE", "")
            except Exception:
                pass
        for p in reversed(procs):
            p.terminate()
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
