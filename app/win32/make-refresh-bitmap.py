#!/usr/bin/env python3
"""Draws the refresh button's picture as a 16 x 16 BMP with a colour table:
a white page with a folded corner and two green arrows circling around its
middle. Light grey (192, 192, 192) is the background, which the window loads
as the button face colour. Run it to remake refresh.bmp next to it."""
import math
import os
import struct

SIZE = 16
SUB = 4  # samples per pixel along each axis
BACKGROUND = (192, 192, 192)
OUTLINE = (120, 120, 120)
WHITE = (255, 255, 255)
GREEN = (0, 150, 40)


def page_colour(x, y):
    """Colour of the page drawing at pixel (x, y), without the arrows."""
    inside = 2 <= x <= 13 and 0 <= y <= 15 and not (x > 10 and y < 3 + (x - 10) - 0 and y < x - 10)
    if not inside:
        return BACKGROUND
    edge = x in (2, 13) or y in (0, 15) or (x == 10 and y <= 3) or (y == 3 and x >= 10) \
        or (x > 10 and y == x - 10)
    return OUTLINE if edge else WHITE


def arrow_cover(px, py):
    """Share of pixel (px, py) covered by the two arrows, 0..1."""
    cx, cy, radius, half_width = 8.0, 9.0, 3.4, 0.8
    hits = 0
    for sy in range(SUB):
        for sx in range(SUB):
            x = px + (sx + 0.5) / SUB
            y = py + (sy + 0.5) / SUB
            angle = math.degrees(math.atan2(cy - y, x - cx)) % 360
            distance = math.hypot(x - cx, y - cy)
            on_arc = abs(distance - radius) <= half_width and \
                any((angle - start) % 360 <= 120 for start in (20, 200))
            on_head = any(in_head(x, y, cx, cy, radius, start + 120) for start in (20, 200))
            hits += 1 if (on_arc or on_head) else 0
    return hits / (SUB * SUB)


def in_head(x, y, cx, cy, radius, degrees):
    rad = math.radians(degrees)
    tip = (cx + radius * math.cos(rad), cy - radius * math.sin(rad))
    along = (-math.sin(rad), -math.cos(rad))
    across = (math.cos(rad), -math.sin(rad))
    point = (tip[0] + along[0] * 2.8, tip[1] + along[1] * 2.8)
    left = (tip[0] + across[0] * 2.2, tip[1] + across[1] * 2.2)
    right = (tip[0] - across[0] * 2.2, tip[1] - across[1] * 2.2)
    return inside_triangle((x, y), point, left, right)


def inside_triangle(p, a, b, c):
    def side(p1, p2, p3):
        return (p1[0] - p3[0]) * (p2[1] - p3[1]) - (p2[0] - p3[0]) * (p1[1] - p3[1])
    d1, d2, d3 = side(p, a, b), side(p, b, c), side(p, c, a)
    negative = d1 < 0 or d2 < 0 or d3 < 0
    positive = d1 > 0 or d2 > 0 or d3 > 0
    return not (negative and positive)


def blend(under, over, share):
    return tuple(round(u + (o - u) * share) for u, o in zip(under, over))


def main():
    pixels = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            colour = page_colour(x, y)
            if colour == WHITE:
                colour = blend(colour, GREEN, arrow_cover(x, y))
            row.append(colour)
        pixels.append(row)
    palette = [BACKGROUND]
    for row in pixels:
        for colour in row:
            if colour not in palette:
                palette.append(colour)
    assert len(palette) <= 256
    stride = SIZE  # 16 bytes a row: already a multiple of 4
    image = bytearray()
    for row in reversed(pixels):  # bottom-up
        image.extend(palette.index(colour) for colour in row)
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    header_size = 14 + 40 + len(colours)
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 8, 0, stride * SIZE, 2835, 2835,
                       len(palette), 0)
    file_header = struct.pack("<2sIHHI", b"BM", header_size + len(image), 0, 0, header_size)
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "refresh.bmp")
    with open(out, "wb") as f:
        f.write(file_header + info + colours + image)


if __name__ == "__main__":
    main()
