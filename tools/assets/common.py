"""Shared helpers of the asset generators: deterministic PNG and gzip output,
supersampled drawing and the panel's colours."""

import gzip
import struct
import zlib

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

CREAM = (254, 244, 231)
GOLD = (214, 172, 82)
GOLD_DARK = (150, 108, 40)
GOLD_LIGHT = (250, 222, 140)
RED = (178, 28, 32)
BLUE = (38, 70, 160)

DEJAVU = "/usr/share/fonts/truetype/dejavu/"
URW = "/usr/share/fonts/opentype/urw-base35/"


def write_png(path, rgba):
    """Writes an 8-bit RGBA, non-interlaced PNG with nothing but IHDR, IDAT
    and IEND, so the bytes depend only on the pixels and zlib."""
    with open(path, "wb") as f:
        f.write(png_bytes(rgba))


def write_pointers(path, pointers):
    """The pointers of a dial: their number and, for each, where it lies in
    the frame (x, y; 16-bit little-endian), then their PNGs one after
    another."""
    out = struct.pack("<H", len(pointers))
    for x, y, _ in pointers:
        out += struct.pack("<2H", x, y)
    for _, _, rgba in pointers:
        out += png_bytes(rgba)
    with open(path, "wb") as f:
        f.write(out)


def png_bytes(rgba):
    rgba = np.ascontiguousarray(rgba, dtype=np.uint8)
    h, w, ch = rgba.shape
    assert ch == 4
    raw = b"".join(b"\x00" + rgba[y].tobytes() for y in range(h))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    out += chunk(b"IDAT", zlib.compress(raw, 9))
    out += chunk(b"IEND", b"")
    return out


def write_gzip(path, data):
    """gzip with mtime 0 and no file name: reproducible byte for byte."""
    with open(path, "wb") as f:
        f.write(gzip.compress(bytes(data), compresslevel=9, mtime=0))


class Canvas:
    """A premultiplied float RGBA picture of width x height design pixels at
    `res` picture pixels per design pixel, drawn at `scale` times that and
    reduced with a box filter, which gives clean anti-aliasing. Drawing
    coordinates are design pixels times `s`, the samples per design pixel."""

    def __init__(self, width, height, scale, res=1):
        self.w, self.h, self.s = width, height, scale * res
        self.scale = scale
        self.px = np.zeros((height * self.s, width * self.s, 4), np.float64)

    def mask(self):
        return Image.new("L", (self.w * self.s, self.h * self.s), 0)

    def draw(self, m):
        return ImageDraw.Draw(m)

    def pt(self, x, y):
        return (x * self.s, y * self.s)

    def over(self, coverage, color, alpha=1.0):
        """Composites a colour through a coverage mask (PIL L image or array
        in 0..1), source over."""
        if isinstance(coverage, Image.Image):
            coverage = np.asarray(coverage, np.float64) / 255.0
        if np.ndim(color) == 1 or isinstance(color, tuple):
            col = np.asarray(color, np.float64)[None, None, :] / 255.0
        else:
            col = np.asarray(color, np.float64) / 255.0
        a = (coverage * alpha)[..., None]
        src = np.concatenate([col * a * np.ones_like(a), a], axis=2) if col.shape[:2] != a.shape[:2] \
            else np.concatenate([col * a, a], axis=2)
        self.px = src + self.px * (1.0 - a)

    def reduce(self):
        s, n = self.scale, self.s // self.scale
        p = self.px.reshape(self.h * n, s, self.w * n, s, 4).mean(axis=(1, 3))
        return to_straight(p)


def to_straight(p):
    """Premultiplied float RGBA (0..1) to straight-alpha 8-bit."""
    a = p[..., 3:4]
    rgb = np.where(a > 1e-6, p[..., :3] / np.maximum(a, 1e-6), 0.0)
    out = np.concatenate([rgb, a], axis=2)
    out = np.clip(np.rint(out * 255.0), 0, 255).astype(np.uint8)
    out[out[..., 3] == 0] = 0
    return out


def blur(mask, radius):
    return mask.filter(ImageFilter.GaussianBlur(radius))


def bezier(points, n=64):
    """Points of a cubic Bezier (4 control points) or a chain of them."""
    out = []
    for i in range(0, len(points) - 3, 3):
        p0, p1, p2, p3 = (np.asarray(p, np.float64) for p in points[i:i + 4])
        for k in range(n + (1 if i + 4 >= len(points) else 0)):
            t = k / n
            q = ((1 - t) ** 3) * p0 + 3 * ((1 - t) ** 2) * t * p1 + 3 * (1 - t) * t * t * p2 + t ** 3 * p3
            out.append((float(q[0]), float(q[1])))
    return out


def catmull(points, n=16, closed=True):
    """A smooth closed (or open) curve through the points."""
    pts = [np.asarray(p, np.float64) for p in points]
    m = len(pts)
    out = []
    rng = range(m) if closed else range(m - 1)
    for i in rng:
        p0 = pts[(i - 1) % m] if closed or i > 0 else pts[0]
        p1 = pts[i]
        p2 = pts[(i + 1) % m]
        p3 = pts[(i + 2) % m] if closed or i + 2 < m else pts[-1]
        for k in range(n):
            t = k / n
            t2, t3 = t * t, t * t * t
            q = 0.5 * ((2 * p1) + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 + (-p0 + 3 * p1 - 3 * p2 + p3) * t3)
            out.append((float(q[0]), float(q[1])))
    if not closed:
        out.append((float(pts[-1][0]), float(pts[-1][1])))
    return out


def stroke(draw, pts, scale, width, fill=255):
    """A round-capped polyline of the given width (final pixels)."""
    sp = [(x * scale, y * scale) for x, y in pts]
    w = max(1, int(round(width * scale)))
    draw.line(sp, fill=fill, width=w, joint="curve")
    r = width * scale / 2
    for x, y in (sp[0], sp[-1]):
        draw.ellipse((x - r, y - r, x + r, y + r), fill=fill)


def taper_stroke(draw, pts, scale, widths, fill=255):
    """A polyline whose width varies along it: discs stamped along the path."""
    pts = np.asarray(pts, np.float64)
    seg = np.sqrt(((pts[1:] - pts[:-1]) ** 2).sum(axis=1))
    total = seg.sum()
    acc = np.concatenate([[0], np.cumsum(seg)])
    steps = int(total * scale * 2) + 2
    wa = np.asarray(widths, np.float64)
    for k in range(steps + 1):
        d = total * k / steps
        i = min(np.searchsorted(acc, d, side="right") - 1, len(seg) - 1)
        t = 0 if seg[i] == 0 else (d - acc[i]) / seg[i]
        p = pts[i] + (pts[i + 1] - pts[i]) * t
        u = d / total
        w = np.interp(u, np.linspace(0, 1, len(wa)), wa)
        r = w * scale / 2
        x, y = p * scale
        draw.ellipse((x - r, y - r, x + r, y + r), fill=fill)
