#!/usr/bin/env python3
"""Writes the two wordmarks as filled SVG outlines: each letter is a set of thick strokes turned
into quadrilaterals (all wound the same way, so non-zero filling never punches holes) plus
round caps drawn as polygons. Run from this folder; the SVGs land one level up."""
import math

def quad(x1, y1, x2, y2, w):
    dx, dy = x2 - x1, y2 - y1
    n = math.hypot(dx, dy) or 1.0
    ox, oy = -dy / n * w / 2, dx / n * w / 2
    pts = [(x1 + ox, y1 + oy), (x2 + ox, y2 + oy), (x2 - ox, y2 - oy), (x1 - ox, y1 - oy)]
    return clockwise(pts)

def disc(cx, cy, r, steps=16):
    return clockwise([(cx + r * math.cos(2 * math.pi * k / steps), cy + r * math.sin(2 * math.pi * k / steps)) for k in range(steps)])

def clockwise(pts):
    area = sum(pts[i][0] * pts[(i + 1) % len(pts)][1] - pts[(i + 1) % len(pts)][0] * pts[i][1] for i in range(len(pts)))
    return pts if area > 0 else pts[::-1]

def ring(cx, cy, rx, ry, w, steps=40):
    shapes = []
    for k in range(steps):
        a0, a1 = 2 * math.pi * k / steps, 2 * math.pi * (k + 1.15) / steps
        shapes.append(quad(cx + rx * math.cos(a0), cy + ry * math.sin(a0), cx + rx * math.cos(a1), cy + ry * math.sin(a1), w))
    return shapes

def polyline(points, w):
    shapes = [quad(*points[i], *points[i + 1], w) for i in range(len(points) - 1)]
    shapes += [disc(x, y, w / 2) for x, y in points]
    return shapes

def letter(ch, x, top, bottom, width, w):
    l, r, t, b, m = x, x + width, top, bottom, (top + bottom) / 2
    c = (l + r) / 2
    if ch == 'V': return polyline([(l, t), (c, b), (r, t)], w)
    if ch == 'E': return polyline([(r, t), (l, t), (l, b), (r, b)], w) + polyline([(l, m), (r - width * 0.2, m)], w)
    if ch == 'L': return polyline([(l, t), (l, b), (r, b)], w)
    if ch == 'O': return ring(c, m, width / 2, (b - t) / 2, w)
    if ch == 'M': return polyline([(l, b), (l, t), (c, m + (b - t) * 0.15), (r, t), (r, b)], w)
    if ch == 'A': return polyline([(l, b), (c, t), (r, b)], w) + polyline([(l + width * 0.25, m + (b - t) * 0.18), (r - width * 0.25, m + (b - t) * 0.18)], w)
    if ch == 'R':
        bowl = [(l, t), (r - width * 0.3, t)] + [(r - width * 0.3 + (width * 0.3) * math.sin(math.pi * k / 8), (t + m) / 2 - (m - t) / 2 * math.cos(math.pi * k / 8)) for k in range(1, 8)] + [(r - width * 0.3, m), (l, m)]
        return polyline([(l, b), (l, t)], w) + polyline(bowl, w) + polyline([(c, m), (r, b)], w)
    if ch == 'Q': return ring(c, m, width / 2, (b - t) / 2, w) + polyline([(c + width * 0.12, m + (b - t) * 0.18), (r, b)], w)
    if ch == 'U': return polyline([(l, t), (l, m + (b - t) * 0.15)], w) + [q for k in range(12) for q in [quad(c - width / 2 * math.cos(math.pi * k / 12), m + (b - t) * 0.15 + (b - m - (b - t) * 0.15) * math.sin(math.pi * k / 12), c - width / 2 * math.cos(math.pi * (k + 1.1) / 12), m + (b - t) * 0.15 + (b - m - (b - t) * 0.15) * math.sin(math.pi * (k + 1.1) / 12), w)]] + polyline([(r, m + (b - t) * 0.15), (r, t)], w)
    if ch == 'N': return polyline([(l, b), (l, t), (r, b), (r, t)], w)
    raise ValueError(ch)

def wordmark(text, view_w, view_h, margin_y, stroke, gap, name, extra=()):
    widths = {'O': 1.25, 'M': 1.2, 'Q': 1.25, 'U': 1.05}
    unit = (view_w - 2 * stroke - gap * (len(text) - 1)) / sum(widths.get(ch, 1.0) for ch in text)
    x, shapes = stroke, list(extra)
    for ch in text:
        wd = unit * widths.get(ch, 1.0)
        shapes += letter(ch, x, margin_y, view_h - margin_y, wd, stroke)
        x += wd + gap
    d = ' '.join('M' + ' L'.join('%.1f %.1f' % p for p in s) + ' Z' for s in shapes)
    with open('../' + name, 'w') as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 %d %d" width="%d" height="%d">\n' % (view_w, view_h, view_w, view_h))
        f.write('<path fill="#000000" fill-rule="nonzero" d="%s"/>\n</svg>\n' % d)

wordmark('VELLOMAR', 1640, 150, 16, 24, 46, 'logo.svg')
wordmark('QUORVANE', 1000, 131, 14, 15, 44, 'logo_quorvane.svg')
