#!/usr/bin/env python3
"""Runs Circuitcast.exe (the viewer for 64-bit Windows) under wine64 on a
virtual X screen of its own (Xvfb), connected to a Linux stand-in (the real
plug-in, 12 cars):
  - its frame appears and it logs the handshake in "Circuitcast.log" in its
    current directory;
  - what it shows, read from the screen's pixels: the standings list with a
    text row per car left of the map, the track map (its light grey ground with
    the dark road) and the cars moving on it (two pictures a second apart differ
    there);
  - closed like a user closes it (WM_CLOSE through wine's taskkill), it ends
    with status 0 and writes its settings, "Circuitcast.ini", in its current
    directory (the viewer's rule on every platform), with the server it used,
    the layout and the window position; nothing under the prefix's user profile.
With --start-only: no stand-in; the program starts, its frame appears and it
closes cleanly (the packaged program's check).

Pictures of the screen come from Xvfb's own frame buffer file (-fbdir, the XWD
format), so no capture tool is needed; xwininfo finds the frame. The pictures
are kept in the work folder (viewer-1.png, viewer-2.png).
Every wait is bounded; whatever was started is ended on the way out.
Exit status 0 when everything passed, 1 otherwise.
"""
import argparse
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_wine_relay_test import CARS, Failure, read_text, start_stand_in, wait_until  # noqa: E402

WINDOW_TIMEOUT = 120   # the frame on the screen (wine's start included)
DATA_TIMEOUT = 180     # the standings filled, the outline in and the map drawn
STOP_TIMEOUT = 30      # the end after WM_CLOSE
SCREEN = (1280, 1024)
LIGHT_GREY = (192, 192, 192)   # the map's and scanner's ground
ROAD = (64, 64, 64)            # the track map's road


def log(text):
    print("wine-viewer-test: " + text, flush=True)


class Screen:
    """An Xvfb of its own whose frame buffer is a file this process reads."""

    def __init__(self, work):
        self.fbdir = os.path.join(work, "framebuffer")
        os.makedirs(self.fbdir)
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % SCREEN, "-fbdir", self.fbdir,
             "-nolisten", "tcp", "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(work, "xvfb.out"), "wb"))
        os.close(write)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip().isdigit():
            raise Failure("Xvfb did not start: %s" % read_text(os.path.join(work, "xvfb.out")))
        self.display = ":" + number.strip().decode()

    def picture(self):
        """The whole screen as (width, height, rows of (r, g, b) bytes)."""
        with open(os.path.join(self.fbdir, "Xvfb_screen0"), "rb") as f:
            data = f.read()
        header = struct.unpack_from(">25I", data, 0)
        size, width, height, byte_order, bits, stride, colours = (header[0], header[4], header[5], header[7],
                                                                  header[11], header[12], header[19])
        if bits != 32:
            raise Failure("the frame buffer has %d bits per pixel, not 32" % bits)
        start = size + colours * 12
        pixels = data[start:start + stride * height]
        # 32-bit pixels 0x00RRGGBB in the byte order the header names.
        red, blue = (2, 0) if byte_order == 0 else (1, 3)
        rows = []
        for y in range(height):
            row = pixels[y * stride:y * stride + width * 4]
            rgb = bytearray(width * 3)
            rgb[0::3] = row[red::4]
            rgb[1::3] = row[1::4]
            rgb[2::3] = row[blue::4]
            rows.append(bytes(rgb))
        return width, height, rows

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def frame_geometry(display):
    """(x, y, width, height) of the largest window titled Circuitcast, or None."""
    result = subprocess.run(["xwininfo", "-root", "-tree", "-display", display], capture_output=True, text=True,
                            timeout=30)
    best = None
    for line in result.stdout.splitlines():
        match = re.search(r'"Circuitcast": \(.*\)\s+([0-9]+)x([0-9]+)[+-]-?[0-9]+[+-]-?[0-9]+\s+\+(-?[0-9]+)\+(-?[0-9]+)',
                          line)
        if match:
            w, h, x, y = (int(v) for v in match.groups())
            if w * h >= 90000 and (best is None or w * h > best[2] * best[3]):
                best = (x, y, w, h)
    return best


def crop(picture, box):
    width, height, rows = picture
    x, y, w, h = box
    x0, y0, x1, y1 = max(x, 0), max(y, 0), min(x + w, width), min(y + h, height)
    return x1 - x0, y1 - y0, [row[x0 * 3:x1 * 3] for row in rows[y0:y1]]


def save_png(picture, path):
    width, height, rows = picture

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(b"".join(b"\0" + row for row in rows)))
                + chunk(b"IEND", b""))


def pixel(row, x):
    return row[x * 3], row[x * 3 + 1], row[x * 3 + 2]


def ground_box(picture):
    """(x, y, w, h) around the columns and rows that are mostly the map's light
    grey ground (greyed text elsewhere has the same colour, but only thinly)."""
    width, height, rows = picture
    packed = bytes(LIGHT_GREY)
    columns = [0] * width
    per_row = []
    for row in rows:
        found = [x for x in range(width) if row[x * 3:x * 3 + 3] == packed]
        for x in found:
            columns[x] += 1
        per_row.append(found)
    xs = [x for x in range(width) if columns[x] >= height // 4]
    if not xs:
        return None
    x0, x1 = min(xs), max(xs)
    ys = [y for y, found in enumerate(per_row) if sum(1 for x in found if x0 <= x <= x1) >= (x1 - x0 + 1) // 4]
    if not ys:
        return None
    return x0, min(ys), x1 - x0 + 1, max(ys) - min(ys) + 1


def road_pixels(picture, box):
    """Road-coloured pixels with the map's ground left and right of them in
    their row: the drawn track, not the scanner's dark background."""
    _, _, rows = crop(picture, box)
    road, ground = bytes(ROAD), bytes(LIGHT_GREY)
    count = 0
    for row in rows:
        cells = [row[x:x + 3] for x in range(0, len(row), 3)]
        grounds = [x for x, cell in enumerate(cells) if cell == ground]
        if grounds:
            count += sum(1 for x in range(grounds[0], grounds[-1]) if cells[x] == road)
    return count


def text_rows(picture, box):
    """Bands of pixel rows of the list inside `box` holding text: black text and the greyed
    (light grey) text of cars in the pits. Columns with a long dark run are the
    list's rules and the borders, taller than any letter: not text."""
    width, _, rows = crop(picture, box)
    # Only the list's own rows: mostly white (its background), so neither the
    # texts above it nor its heading count.
    white = b"\xff\xff\xff"
    rows = [row if sum(1 for x in range(width) if row[x * 3:x * 3 + 3] == white) * 2 >= width else None
            for row in rows]
    dark = [[row is not None and sum(pixel(row, x)) <= 3 * 192 for x in range(width)] for row in rows]
    lines = set()
    for x in range(width):
        run = 0
        for marks in dark:
            run = run + 1 if marks[x] else 0
            if run >= 40:
                lines.add(x)
                break
    bands, inside = 0, False
    for marks in dark:
        text = any(mark for x, mark in enumerate(marks) if x not in lines)
        if text and not inside:
            bands += 1
        inside = text
    return bands


def differing(a, b, box):
    _, _, rows_a = crop(a, box)
    _, _, rows_b = crop(b, box)
    return sum(1 for ra, rb in zip(rows_a, rows_b) for x in range(0, len(ra), 3) if ra[x:x + 3] != rb[x:x + 3])


def what_is_shown(first, second, frame):
    """None when the standings, the map and moving cars are on show, else why not."""
    shot = crop(first, frame)
    ground = ground_box(shot)
    if ground is None or ground[2] * ground[3] < 20000:
        return "no map ground (light grey) in the frame: %s" % (ground,)
    road = road_pixels(shot, ground)
    if road < 1500:
        return "no track drawn on the map (%d road pixels)" % road
    # The standings pane is the part of the frame left of the map, as high as it.
    if ground[0] < 150:
        return "nothing left of the map (x %d): no standings pane" % ground[0]
    standings = (0, 0, ground[0], ground[1] + ground[3])
    rows = text_rows(shot, standings)
    if rows < CARS:
        return "%d rows in the standings list, fewer than the %d cars" % (rows, CARS)
    moved = differing(shot, crop(second, frame), ground)
    if moved < 20:
        return "the map did not change in a second (%d pixels)" % moved
    log("the frame %dx%d at %d,%d: %d rows in the standings list left of x %d; the map at %s with %d road "
        "pixels and %d pixels changed in 1 s" % (frame[2], frame[3], frame[0], frame[1], rows, ground[0], ground,
                                                 road, moved))
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--wine", required=True, help="the wine64 program")
    parser.add_argument("--prefix", required=True, help="the wine prefix (created already)")
    parser.add_argument("--viewer-exe", required=True, help="Circuitcast.exe")
    parser.add_argument("--start-only", action="store_true", help="only start it and close it: no stand-in")
    parser.add_argument("--simhost")
    parser.add_argument("--linux-plugin")
    parser.add_argument("--trackgen")
    parser.add_argument("--work", required=True, help="scratch folder (emptied)")
    args = parser.parse_args()
    if not args.start_only and not (args.simhost and args.linux_plugin and args.trackgen):
        parser.error("--simhost, --linux-plugin and --trackgen are needed unless --start-only")

    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    processes = []
    screen = None
    try:
        screen = Screen(work)
        env = dict(os.environ, WINEPREFIX=args.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                   DISPLAY=screen.display)
        # A wine session still ending (the relay test's, without a screen) would
        # hold a desktop that has no display: wait until it has gone.
        wineserver = os.path.join(os.path.dirname(os.path.realpath(args.wine)), "wineserver")
        if os.path.exists(wineserver):
            subprocess.run([wineserver, "-w"], env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        command = []
        if not args.start_only:
            stand_in, upstream = start_stand_in(args, work)
            processes.append(stand_in)
            log("the stand-in serves on port %d" % upstream)
            command = ["-connect", "-server", "127.0.0.1:%d" % upstream]

        # The program alone in its folder, started from another: its log and
        # settings belong in the current directory.
        program_dir = os.path.join(work, "Circuitcast")
        os.makedirs(program_dir)
        shutil.copy(args.viewer_exe, program_dir)
        current = os.path.join(work, "current")
        os.makedirs(current)
        out_path = os.path.join(work, "viewer.out")
        started = time.monotonic()
        with open(out_path, "wb") as out:
            viewer = subprocess.Popen([args.wine, os.path.join(program_dir, os.path.basename(args.viewer_exe))]
                                      + command, cwd=current, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                      stderr=subprocess.STDOUT)
        processes.append(viewer)

        def frame():
            if viewer.poll() is not None:
                raise Failure("the viewer ended (status %s): %s" % (viewer.returncode, read_text(out_path)))
            return frame_geometry(screen.display)
        geometry = wait_until(frame, WINDOW_TIMEOUT, "the viewer's frame on the screen")
        log("its frame appeared after %.1f s" % (time.monotonic() - started))

        if not args.start_only:
            viewer_log = os.path.join(current, "Circuitcast.log")
            wait_until(lambda: "CLIENT: Handshake complete." in read_text(viewer_log), DATA_TIMEOUT,
                       "the handshake in Circuitcast.log in the current directory")
            shots = []
            reason = []

            def shown():
                geometry_now = frame()
                if geometry_now is None:
                    return False
                first = screen.picture()
                time.sleep(1)
                second = screen.picture()
                shots[:] = [first, second, geometry_now]
                reason[:] = [what_is_shown(first, second, geometry_now)]
                return reason[0] is None
            try:
                wait_until(shown, DATA_TIMEOUT, "the standings and the moving cars on show")
            except Failure:
                raise Failure("not on show within %d s: %s" % (DATA_TIMEOUT, reason[0] if reason else "no picture"))
            finally:
                for index, shot in enumerate(shots[:2]):
                    save_png(crop(shot, shots[2]), os.path.join(work, "viewer-%d.png" % (index + 1)))

        # A user's close: wine's taskkill without /f posts WM_CLOSE to the
        # program's windows.
        subprocess.run([args.wine, "taskkill", "/im", os.path.basename(args.viewer_exe)], env=env,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        try:
            status = viewer.wait(timeout=STOP_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure("the viewer did not end within %d s of WM_CLOSE" % STOP_TIMEOUT)
        if status != 0:
            raise Failure("the viewer ended with status %s: %s" % (status, read_text(out_path)))
        settings = read_text(os.path.join(current, "Circuitcast.ini"))
        expected = ["[Options]", "[Interface]", "Layout=", "WindowPos=", "[Relay]", "Port=34400",
                    "MaxConnections=25"]
        if not args.start_only:
            expected.append("LastUsedServer=127.0.0.1:%d" % upstream)
        missing = [text for text in expected if text not in settings]
        if missing:
            raise Failure("Circuitcast.ini in the current directory lacks %s; it reads:\n%s" % (missing, settings))
        users = os.path.join(args.prefix, "drive_c", "users")
        stray = [path for path in glob.glob(os.path.join(users, "**", "Circuitcast*"), recursive=True)]
        if stray or os.listdir(program_dir) != [os.path.basename(args.viewer_exe)]:
            raise Failure("files written outside the current directory: %s %s" % (stray, os.listdir(program_dir)))
        log("closed with status 0; its settings are in the current directory's Circuitcast.ini")
    except Failure as failure:
        log("FAILED: %s" % failure)
        for name in ("viewer.out", "current/Circuitcast.log"):
            text = read_text(os.path.join(work, name))
            if text:
                log("%s:\n%s" % (name, text[-3000:]))
        return 1
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if screen is not None:
            screen.stop()
    log("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
