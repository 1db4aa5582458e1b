#!/usr/bin/env python3
"""The client's window under Xvfb: it opens on the login step, shows something, and a SIGTERM
closes it and ends the program cleanly. Leaves a screenshot in the artifacts folder."""
import os
import re
import signal
import struct
import subprocess
import sys
import tempfile
import time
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


def main():
    binary = os.environ["QUORVANE_BINARY"]
    artifacts = os.environ.get("QUORVANE_ARTIFACTS", "artifacts")
    os.makedirs(artifacts, exist_ok=True)
    xvfb, display = start_xvfb()
    config = tempfile.mkdtemp(prefix="quorvane-window-")
    env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=config,
               QUORVANE_WEB_URL="http://127.0.0.1:9", QUORVANE_ACCOUNT_URL="http://127.0.0.1:9",
               QUORVANE_ACCOUNT_FALLBACK_URL="http://127.0.0.1:9",
               QUORVANE_GAMEINFO_URL="http://127.0.0.1:9")
    log_path = os.path.join(config, "log")
    with open(log_path, "w") as log_file:
        client = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=log_file)
    try:
        deadline = time.time() + 60
        log = ""
        while time.time() < deadline and "[ui] window shows page: Quorvane" not in log:
            time.sleep(0.2)
            log = open(log_path).read()
        assert "[ui] window shows page: Quorvane" in log, f"the window never showed the page:\n{log}"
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
        assert re.search(r"\[ui\] starting local webserver at http://127\.0\.0\.1:\d+", log)
        client.send_signal(signal.SIGTERM)
        code = client.wait(timeout=20)
        assert code == 0, f"exit status {code}\n{open(log_path).read()}"
        print("1 passed, 0 failed")
    finally:
        if client.poll() is None:
            client.kill()
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    try:
        main()
    except AssertionError as e:
        print(f"FAIL: {e}")
        print("0 passed, 1 failed")
        sys.exit(1)
