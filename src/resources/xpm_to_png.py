#!/usr/bin/env python3
"""Writes the program icon's PNG (vornmeter.png, for the desktop's menu entry) from ProgramIcon.xpm,
the icon's one source. Run it again after editing the XPM:

    python3 src/resources/xpm_to_png.py

Needs only Python's standard library. Reads the XPM subset that ProgramIcon.xpm uses: one
character per pixel, colours given as "c #RRGGBB" or "c None" (transparent).
"""
import pathlib
import re
import struct
import zlib

HERE = pathlib.Path(__file__).resolve().parent


def read_xpm(path):
    strings = re.findall(r'"([^"]*)"', re.sub(r'/\*.*?\*/', '', path.read_text(), flags=re.S))
    width, height, count, per_pixel = (int(v) for v in strings[0].split()[:4])
    if per_pixel != 1:
        raise ValueError("one character per pixel expected")
    colours = {}
    for entry in strings[1:1 + count]:
        key, value = entry[0], entry[1:].split()
        colour_text = value[value.index('c') + 1]
        if colour_text.lower() == 'none':
            colours[key] = (0, 0, 0, 0)
        else:
            colours[key] = tuple(int(colour_text[i:i + 2], 16) for i in (1, 3, 5)) + (255,)
    rows = strings[1 + count:1 + count + height]
    if len(rows) != height or any(len(row) != width for row in rows):
        raise ValueError("rows do not match the size in the header")
    return width, height, [[colours[c] for c in row] for row in rows]


def write_png(path, width, height, pixels):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

    raw = b''.join(b'\0' + b''.join(bytes(p) for p in row) for row in pixels)
    header = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    data = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9))
            + chunk(b'IEND', b''))
    temporary = path.with_suffix('.png.tmp')
    temporary.write_bytes(data)
    temporary.replace(path)


if __name__ == '__main__':
    write_png(HERE / 'vornmeter.png', *read_xpm(HERE / 'ProgramIcon.xpm'))
