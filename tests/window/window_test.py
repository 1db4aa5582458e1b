#!/usr/bin/env python3
"""The client's window under Xvfb: it opens on the login step, shows something, and a SIGTERM
closes it and ends the program cleanly; so does the window's close button when no game is being
played. While a game is played through it (the demo network's, joined by quorvane-lan), the close
button asks instead and the game goes on. Leaves a screenshot in the artifacts folder."""
import json
import ctypes
import ctypes.util
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request
import zlib


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], pass_fds=[write_fd])
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        display = f.readline().strip()
    return xvfb, ":" + display


def read_xwd(data):
    """The pixels of a 24/32-bit TrueColor XWD dump as (width, height, rows of RGB bytes)."""
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    if bits_per_pixel not in (24, 32):
        raise ValueError(f"unexpected XWD depth {bits_per_pixel}")
    step = bits_per_pixel // 8
    start = header_size + ncolors * 12
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * step]
        rgb = bytearray()
        for x in range(width):
            px = line[x * step:x * step + step]
            b, g, r = (px[0], px[1], px[2]) if byte_order == 0 else (px[-1], px[-2], px[-3])
            rgb += bytes((r, g, b))
        rows.append(bytes(rgb))
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\x00" + row for row in rows)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def close_like_the_button(display, title):
    """Sends the window called `title` what a window manager sends for its close button
    (WM_PROTOCOLS / WM_DELETE_WINDOW); false when no such window is found."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                               ctypes.POINTER(ctypes.c_uint)]
    x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    root, parent = ctypes.c_ulong(), ctypes.c_ulong()
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    x11.XQueryTree(dpy, x11.XDefaultRootWindow(dpy), ctypes.byref(root), ctypes.byref(parent),
                   ctypes.byref(children), ctypes.byref(count))
    target = None
    for i in range(count.value):
        name = ctypes.c_char_p()
        if x11.XFetchName(dpy, children[i], ctypes.byref(name)) and name.value == title.encode():
            target = children[i]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                    ("pad", ctypes.c_long * 12)]  # an XEvent is 24 longs
    if target is not None:
        event = ClientMessage(type=33, window=target, format=32,  # 33: ClientMessage
                              message_type=x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0))
        event.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(dpy, target, 0, 0, ctypes.byref(event))
        x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)
    return target is not None


UNREACHABLE = {name: "http://127.0.0.1:9" for name in (
    "QUORVANE_WEB_URL", "QUORVANE_ACCOUNT_URL", "QUORVANE_ACCOUNT_FALLBACK_URL",
    "QUORVANE_GAMEINFO_URL")}


def start_client(binary, display, services=None):
    """The client with its own settings folder and the given services (else unreachable ones);
    its process and its log's path."""
    config = tempfile.mkdtemp(prefix="quorvane-window-")
    env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=config, **(services or UNREACHABLE))
    log_path = os.path.join(config, "log")
    with open(log_path, "w") as log_file:
        client = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=log_file)
    return client, log_path


def eventually(what, check, seconds=20, detail=lambda: ""):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}\n{detail()}")


def api(log_path, path, form=None):
    """A POST to the client's own API with its key, which it keeps in its lock file."""
    lock = os.path.join(os.path.dirname(log_path), "tolvanet", "quorvane", "quorvane.lock")
    launch = open(lock).read().strip()
    origin, key = launch.split("/#key=")
    request = urllib.request.Request(origin + path, data=urllib.parse.urlencode(form or {}).encode(),
                                     headers={"X-Quorvane-Key": key})
    return json.loads(urllib.request.urlopen(request, timeout=10).read())


def close_while_playing(binary, display):
    """Logs in to the demo network in the window's client, joins a game with quorvane-lan and
    presses the window's close button: it asks, and the game and the program go on."""
    demo = subprocess.Popen([os.environ["QUORVANE_DEMO_NETWORK"], "--turn-ms", "50", "--seed", "7"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    client = join = None
    try:
        services = dict(demo.stdout.readline().strip().split("=", 1) for _ in range(4))
        web = services["QUORVANE_WEB_URL"]
        client, log_path = start_client(binary, display, services)
        wait_for_page(log_path, time.time() + 60)
        assert api(log_path, "/login", {"username": "Alice", "password": "demo"})["error"] == ""
        hosted = lambda: json.loads(urllib.request.urlopen(web + "/demo/status").read())["hosted"]
        game = eventually("a hosted game", lambda: next(
            (h["name"] for h in hosted() if h["listed"] and not h["name"].startswith("[Auto]")), None))
        join = subprocess.Popen([os.environ["QUORVANE_LAN"], "join", game, "--wait", "8"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        eventually("the relayed game", lambda: any(
            g["state"] != "ended" for g in api(log_path, "/sessions")))
        assert close_like_the_button(display, "Quorvane"), "no window called Quorvane"
        eventually("the question", lambda: "asking the player first" in open(log_path).read())
        assert client.poll() is None, "the close button ended the program during a game"
        assert any(g["state"] != "ended" for g in api(log_path, "/sessions")), "the game ended"
        client.send_signal(signal.SIGTERM)  # a stop request still closes without asking
        code = client.wait(timeout=20)
        assert code == 0, f"exit status {code}\n{open(log_path).read()}"
    finally:
        for p in (client, join, demo):
            if p is not None and p.poll() is None:
                p.kill()


def wait_for_page(log_path, deadline):
    """The client's log, once it says the window shows the page."""
    read = lambda: open(log_path).read()
    shown = lambda log: log if "[ui] window shows page: Quorvane" in log else None
    return eventually("the window to show the page", lambda: shown(read()),
                      deadline - time.time(), detail=read)


def main():
    binary = os.environ["QUORVANE_BINARY"]
    artifacts = os.environ.get("QUORVANE_ARTIFACTS", "artifacts")
    os.makedirs(artifacts, exist_ok=True)
    xvfb, display = start_xvfb()
    client, log_path = start_client(binary, display)
    closed = None
    try:
        deadline = time.time() + 60
        log = wait_for_page(log_path, deadline)
        # The page paints some time after its title is known: look until it shows.
        colours, rows, width, height = set(), [], 0, 0
        while time.time() < deadline and len(colours) <= 8:
            dump = subprocess.run(["xwd", "-root", "-silent", "-display", display],
                                  check=True, capture_output=True).stdout
            width, height, rows = read_xwd(dump)
            colours = {row[i:i + 3] for row in rows[::4] for i in range(0, len(row), 12)}
            time.sleep(0.2)
        write_png(os.path.join(artifacts, "window.png"), width, height, rows)
        assert len(colours) > 8, f"the screen is blank ({len(colours)} colours)"
        assert re.search(r"\[ui\] serving the page on 127\.0\.0\.1:\d+ ", log)
        client.send_signal(signal.SIGTERM)
        code = client.wait(timeout=20)
        assert code == 0, f"exit status {code}\n{open(log_path).read()}"
        # The close button, with no game being played, closes at once.
        closed, log_path = start_client(binary, display)
        wait_for_page(log_path, time.time() + 60)
        assert close_like_the_button(display, "Quorvane"), "no window called Quorvane"
        code = closed.wait(timeout=20)
        log = open(log_path).read()
        assert code == 0, f"exit status {code}\n{log}"
        assert "asking the player first" not in log, log
        # The client advertises once logged in: only where nothing but loopback exists (the
        # network namespace scripts/test makes).
        if [name for _, name in socket.if_nameindex()] == ["lo"]:
            close_while_playing(binary, display)
        else:
            print("the game part needs a network namespace of its own (scripts/test makes one)")
        print("1 passed, 0 failed")
    finally:
        for c in (client, closed):
            if c is not None and c.poll() is None:
                c.kill()
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    # Every settings folder of the run in one folder of its own, removed at the end.
    scratch = tempfile.TemporaryDirectory(prefix="quorvane-window-")
    tempfile.tempdir = scratch.name
    try:
        main()
    except AssertionError as e:
        print(f"FAIL: {e}")
        print("0 passed, 1 failed")
        sys.exit(1)
    finally:
        tempfile.tempdir = None
        scratch.cleanup()
