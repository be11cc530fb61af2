#!/usr/bin/env python3
"""Rewrites a palette PNG so that its translucent colours come first and the transparency table holds only them.

Quantisers write a transparency entry for every palette colour; a table that stops after the last translucent
colour says the same thing in a few bytes. Fully transparent colours are merged into one entry, since their
colour channels are never seen.
"""
import struct
import sys
import zlib


def chunks(data):
    at = 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def unfilter(raw, width, height):
    rows, previous, at = [], bytearray(width), 0
    for _ in range(height):
        kind, row = raw[at], bytearray(raw[at + 1:at + 1 + width])
        at += 1 + width
        for x in range(width):
            left = row[x - 1] if x else 0
            up = previous[x]
            corner = previous[x - 1] if x else 0
            if kind == 1:
                row[x] = (row[x] + left) & 255
            elif kind == 2:
                row[x] = (row[x] + up) & 255
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[x] = (row[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(row)
        previous = row
    return rows


def main(source, target):
    data = open(source, "rb").read()
    parts = dict((kind, body) for kind, body in chunks(data) if kind != b"IDAT")
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", parts[b"IHDR"])
    if depth != 8 or colour != 3 or interlace != 0:
        sys.exit("expected an 8-bit, non-interlaced palette PNG")
    palette = [parts[b"PLTE"][i:i + 3] for i in range(0, len(parts[b"PLTE"]), 3)]
    alpha = list(parts.get(b"tRNS", b"")) + [255] * len(palette)
    rows = unfilter(zlib.decompress(b"".join(body for kind, body in chunks(data) if kind == b"IDAT")), width, height)

    used = sorted({index for row in rows for index in row})
    colours = {}
    for index in used:
        key = (b"\0\0\0", 0) if alpha[index] == 0 else (palette[index], alpha[index])
        colours.setdefault(key, []).append(index)
    # Fully transparent first, then the other translucent colours by opacity, then the opaque ones.
    ordered = sorted(colours, key=lambda key: (key[1] == 255, key[1], key[0]))
    remap = {index: new for new, key in enumerate(ordered) for index in colours[key]}
    translucent = bytes(key[1] for key in ordered if key[1] < 255)

    pixels = b"".join(b"\0" + bytes(remap[index] for index in row) for row in rows)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", parts[b"IHDR"])
    out += chunk(b"PLTE", b"".join(key[0] for key in ordered))
    out += chunk(b"tRNS", translucent)
    out += chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b"")
    open(target, "wb").write(out)
    print(f"{target}: {width} x {height}, {len(ordered)} colours, {len(translucent)} translucent")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
