#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Regenerates the program's own resources: the alarm sound, the tray icon and the window icons.

Output is deterministic (same bytes on every run). Run from anywhere:
    python3 scripts/make-resources.py
"""

import math
import struct
import wave
from pathlib import Path

RESOURCES = Path(__file__).resolve().parent.parent / "resources"

# ---------------------------------------------------------------------------------------------------------------
# Alarm sound: a soft bell-like chime arpeggio over a major chord, played twice, then a short rest before the loop.

SAMPLE_RATE = 22050
WAV_SECONDS = 2.0
PEAK_DBFS = -3.0
# (frequency ratio, relative amplitude, decay time constant in seconds): a few partials, the higher ones fading
# faster, with a slightly stretched top partial for a bell colour.
PARTIALS = [(1.0, 1.0, 0.90), (2.0, 0.40, 0.45), (3.0, 0.16, 0.25), (4.2, 0.07, 0.15)]
CHORD = [523.25, 659.26, 783.99, 1046.50]  # C5 E5 G5 C6
NOTE_SPACING = 0.14
PATTERN_STARTS = [0.0, 0.95]
ATTACK_SECONDS = 0.006
FADE_OUT = (1.55, 1.80)  # the tail fades to silence here; the rest of the file is silent


def chime_samples():
    count = int(WAV_SECONDS * SAMPLE_RATE)
    mix = [0.0] * count
    for pattern_start in PATTERN_STARTS:
        for index, frequency in enumerate(CHORD):
            start = int(round((pattern_start + index * NOTE_SPACING) * SAMPLE_RATE))
            for n in range(start, count):
                t = (n - start) / SAMPLE_RATE
                attack = 0.5 - 0.5 * math.cos(math.pi * t / ATTACK_SECONDS) if t < ATTACK_SECONDS else 1.0
                value = 0.0
                for ratio, amplitude, decay in PARTIALS:
                    value += amplitude * math.exp(-t / decay) * math.sin(2 * math.pi * frequency * ratio * t)
                mix[n] += attack * value
    fade_start, fade_end = (int(s * SAMPLE_RATE) for s in FADE_OUT)
    for n in range(fade_start, count):
        position = min(1.0, (n - fade_start) / (fade_end - fade_start))
        mix[n] *= 0.5 + 0.5 * math.cos(math.pi * position)
    peak = max(abs(v) for v in mix)
    scale = 32767 * 10 ** (PEAK_DBFS / 20) / peak
    return [int(round(v * scale)) for v in mix]


def write_wav(path):
    samples = chime_samples()
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(SAMPLE_RATE)
        out.writeframes(struct.pack("<%dh" % len(samples), *samples))


# ---------------------------------------------------------------------------------------------------------------
# Icons: a twin-bell alarm clock with a snowflake badge (main icon) or a checked list badge (conditions editor).
# Shapes are drawn in a 48x48 unit square and rendered with supersampling at each size.

NAVY = (27, 47, 91)
RED = (229, 57, 53)
WHITE = (255, 255, 255)
ICE = (30, 136, 229)
GREEN = (46, 160, 67)
GREY = (120, 134, 156)
UNITS = 48.0


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def capsule(x1, y1, x2, y2, width):
    """A line segment with round ends."""
    dx, dy = x2 - x1, y2 - y1
    length2 = dx * dx + dy * dy
    half2 = (width / 2) ** 2

    def inside(x, y):
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / length2))
        px, py = x1 + t * dx - x, y1 + t * dy - y
        return px * px + py * py <= half2

    return inside


def rounded_rect(x1, y1, x2, y2, r):
    def inside(x, y):
        cx = min(max(x, x1 + r), x2 - r)
        cy = min(max(y, y1 + r), y2 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r

    return inside


def polar(cx, cy, radius, degrees):
    a = math.radians(degrees)
    return cx + radius * math.sin(a), cy - radius * math.cos(a)


def clock_layers(cx, cy, hand_width, rim, ticks, hub=True):
    """Bottom-to-top (shape, colour) pairs of the clock. Centres and widths are chosen per size so that the
    hands fall on whole pixels; small sizes get a thicker rim and no tick marks."""
    layers = [
        (capsule(cx - 9, cy + 12, cx - 14, cy + 18, 3.6), NAVY),  # legs
        (capsule(cx + 9, cy + 12, cx + 14, cy + 18, 3.6), NAVY),
        (capsule(cx, cy - 19, cx, cy - 21.5, 3.2), NAVY),  # hammer
        (circle(cx, cy - 22, 2.4), NAVY),
        (circle(cx - 12.5, cy - 15, 8.6), NAVY),  # bells, outlined
        (circle(cx - 12.5, cy - 15, 6.6), RED),
        (circle(cx + 12.5, cy - 15, 8.6), NAVY),
        (circle(cx + 12.5, cy - 15, 6.6), RED),
        (circle(cx, cy, 17.5), NAVY),  # face
        (circle(cx, cy, 17.5 - rim), WHITE),
    ]
    if ticks:
        for hour in range(0, 360, 90):
            x1, y1 = polar(cx, cy, 11.8, hour)
            x2, y2 = polar(cx, cy, 9.6, hour)
            layers.append((capsule(x1, y1, x2, y2, 2.2), NAVY))
    hour_x, hour_y = polar(cx, cy, 8.0, 0)
    minute_x, minute_y = polar(cx, cy, 9.0, 90)
    layers += [
        (capsule(cx, cy, hour_x, hour_y, hand_width), NAVY),
        (capsule(cx, cy, minute_x, minute_y, hand_width), NAVY),
    ]
    if hub:
        layers.append((circle(cx, cy, hand_width * 0.75), RED))
    return layers


def snowflake_badge(cx, cy, radius, arm_width, arms, branches):
    layers = [(circle(cx, cy, radius + 1.6), WHITE), (circle(cx, cy, radius), ICE)]
    for degrees in range(0, 360, 360 // arms):
        tip_x, tip_y = polar(cx, cy, radius * 0.72, degrees)
        layers.append((capsule(cx, cy, tip_x, tip_y, arm_width), WHITE))
        if branches:
            branch_x, branch_y = polar(cx, cy, radius * 0.47, degrees)
            for side in (-40, 40):
                end_x, end_y = polar(branch_x, branch_y, radius * 0.28, degrees + side)
                layers.append((capsule(branch_x, branch_y, end_x, end_y, arm_width * 0.8), WHITE))
    return layers


def checklist_badge(x1, y1):
    x2, y2 = x1 + 19.5, y1 + 19.5  # whole pixels at 32x32
    layers = [
        (rounded_rect(x1, y1, x2, y2, 3.0), NAVY),
        (rounded_rect(x1 + 1.5, y1 + 1.5, x2 - 1.5, y2 - 1.5, 1.5), WHITE),
    ]
    for row in range(3):
        y = y1 + 5.25 + row * 4.5
        layers.append((capsule(x1 + 5.0, y, x2 - 5.0, y, 1.5), GREY))
    layers += [
        (capsule(x1 + 4.5, y1 + 11.0, x1 + 9.0, y1 + 15.5, 3.4), GREEN),
        (capsule(x1 + 9.0, y1 + 15.5, x1 + 17.0, y1 + 4.5, 3.4), GREEN),
    ]
    return layers


# Per pixel size: where the clock's centre goes and how thick its lines are (in units; 48 units = the icon).
CLOCK_BY_SIZE = {
    16: dict(cx=22.5, cy=25.5, hand_width=3.0, rim=4.5, ticks=False, hub=False),
    32: dict(cx=24.0, cy=27.0, hand_width=3.0, rim=3.0, ticks=True),
    48: dict(cx=24.5, cy=27.5, hand_width=3.0, rim=3.0, ticks=True),
}
SNOWFLAKE_BY_SIZE = {
    # Eight arms at 16 pixels: only horizontal, vertical and 45-degree lines stay crisp there.
    16: dict(cx=37.5, cy=37.5, radius=10.5, arm_width=3.0, arms=8, branches=False),
    32: dict(cx=36.75, cy=36.75, radius=9.4, arm_width=1.5, arms=6, branches=True),
    48: dict(cx=37.5, cy=37.5, radius=9.4, arm_width=1.8, arms=6, branches=True),
}


def main_icon(size):
    return clock_layers(**CLOCK_BY_SIZE[size]) + snowflake_badge(**SNOWFLAKE_BY_SIZE[size])


def editor_icon(size):
    return clock_layers(**CLOCK_BY_SIZE[size]) + checklist_badge(27.0, 27.0)


def render(layers, size, oversample=6):
    """Returns rows of (r, g, b, a) tuples, a in 0..255, with anti-aliased edges."""
    top_first = list(reversed(layers))
    step = UNITS / size / oversample
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = hits = 0
            for sy in range(oversample):
                y = (py * oversample + sy + 0.5) * step
                for sx in range(oversample):
                    x = (px * oversample + sx + 0.5) * step
                    for inside, colour in top_first:
                        if inside(x, y):
                            r += colour[0]
                            g += colour[1]
                            b += colour[2]
                            hits += 1
                            break
            if hits == 0:
                row.append((0, 0, 0, 0))
            else:
                alpha = round(255 * hits / oversample ** 2)
                row.append((round(r / hits), round(g / hits), round(b / hits), alpha))
        rows.append(row)
    return rows


def ico_entry(pixels):
    """One icon image: a 32-bit DIB (bottom-up BGRA) with its 1-bit AND mask, as an .ico file holds it."""
    size = len(pixels)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    mask = bytearray()
    mask_row_bytes = (size + 31) // 32 * 4
    for row in reversed(pixels):
        bits = bytearray(mask_row_bytes)
        for x, (r, g, b, a) in enumerate(row):
            colour += bytes((b, g, r, a))
            if a < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def write_ico(path, icon, sizes):
    images = [ico_entry(render(icon(size), size)) for size in sizes]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    path.write_bytes(bytes(out))


XPM_CODE_CHARS = ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+@$%&*=-;:>,<1/()[]{}|~^"


def write_xpm(path, name, icon, size=32):
    pixels = render(icon(size), size)
    colours = []  # first-seen order keeps the output stable
    codes = {}
    for row in pixels:
        for r, g, b, a in row:
            if a >= 128 and (r, g, b) not in codes:
                index = len(colours)
                codes[(r, g, b)] = XPM_CODE_CHARS[index // len(XPM_CODE_CHARS)] + \
                    XPM_CODE_CHARS[index % len(XPM_CODE_CHARS)]
                colours.append((r, g, b))
    lines = ['"%d %d %d 2",' % (size, size, len(colours) + 1), '"   c None",']
    for rgb in colours:
        lines.append('"%s c #%02X%02X%02X",' % ((codes[rgb],) + rgb))
    for row in pixels:
        lines.append('"' + "".join(codes[(r, g, b)] if a >= 128 else "  " for r, g, b, a in row) + '",')
    lines[-1] = lines[-1].rstrip(",")
    text = "/* XPM */\n/* Generated by scripts/make-resources.py; do not edit. */\n"
    text += "static const char* const %s[] = {\n%s\n};\n" % (name, "\n".join(lines))
    path.write_text(text)


ICONS_H = """\
// The window icons, as XPM data for wxIcon/wxBitmap. Generated by scripts/make-resources.py; do not edit.
#pragma once

const char* const* belfrostFrmXpm();
const char* const* setCasesFrmXpm();
"""

ICONS_CPP = """\
// Gives access to the window icons compiled in from the XPM files. Generated by scripts/make-resources.py.
#include "Icons.h"

#include "BelfrostFrm.xpm"
#include "SetCasesFrm.xpm"

const char* const* belfrostFrmXpm()
{
    return BelfrostFrm_XPM;
}

const char* const* setCasesFrmXpm()
{
    return SetCasesFrm_XPM;
}
"""


def main():
    RESOURCES.mkdir(exist_ok=True)
    write_wav(RESOURCES / "alarm.wav")
    write_ico(RESOURCES / "Belfrost.ico", main_icon, [16, 32, 48])
    write_xpm(RESOURCES / "BelfrostFrm.xpm", "BelfrostFrm_XPM", main_icon)
    write_xpm(RESOURCES / "SetCasesFrm.xpm", "SetCasesFrm_XPM", editor_icon)
    (RESOURCES / "Icons.h").write_text(ICONS_H)
    (RESOURCES / "Icons.cpp").write_text(ICONS_CPP)
    for name in ("alarm.wav", "Belfrost.ico", "BelfrostFrm.xpm", "SetCasesFrm.xpm", "Icons.h", "Icons.cpp"):
        print("%-16s %7d bytes" % (name, (RESOURCES / name).stat().st_size))


if __name__ == "__main__":
    main()
