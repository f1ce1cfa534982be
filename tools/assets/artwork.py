"""The panel pictures: the logo, the coat-of-arms ornament and the dial strip."""

import math

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

from common import (BLUE, CREAM, GOLD, GOLD_DARK, GOLD_LIGHT, RED, Canvas, blur, catmull,
                    stroke, taper_stroke, to_straight, bezier)

S = 8  # samples per picture pixel along each axis: drawn at 8 times the size, box-filtered down

# ---------------------------------------------------------------- dial strip

DIAL = 50
FRAMES = 127
SWEEP = 140.0  # degrees either side of twelve o'clock


def radial(size, density):
    """Sample coordinates in design pixels, centred: `density` samples per
    design pixel."""
    n = size * density
    c = (n - 1) / 2.0
    y, x = np.mgrid[0:n, 0:n].astype(np.float64)
    return (x - c) / density, (y - c) / density


def disc(r, xs, ys, density, cx=0.0, cy=0.0):
    """A disc of radius r (design pixels) with an edge one sample wide."""
    d = np.sqrt((xs - cx) ** 2 + (ys - cy) ** 2)
    return np.clip((r - d) * density + 0.5, 0, 1)


def polygon_mask(n, pts):
    m = Image.new("L", (n, n), 0)
    ImageDraw.Draw(m).polygon(pts, fill=255)
    return np.asarray(m, np.float64) / 255.0


# Widths in design pixels below are written as multiples of 1 / S (the rim's
# half width is 5 / S); geometry is placed at D = S * res samples per design
# pixel, so a picture at res times the design size shows the same drawing.


def dial_face(res):
    D = S * res
    cv = Canvas(DIAL, DIAL, S, res)
    n = DIAL * D
    c = n / 2.0
    xs, ys = radial(DIAL, D)
    r = np.sqrt(xs ** 2 + ys ** 2)
    ang = np.arctan2(ys, xs)

    # soft drop shadow under the knob
    sh = Image.fromarray((disc(22.0, xs, ys, D, 0.0, 1.2) * 255).astype(np.uint8))
    sh = np.asarray(blur(sh, 1.6 * D), np.float64) / 255.0
    cv.over(sh, (0, 0, 0), 0.75)

    # knob body: cream, lit from the upper left
    body = disc(22.0, xs, ys, D)
    light = 1.04 - 0.16 * ((xs * 0.55 + ys * 0.85) / 22.0 + 1) / 2 - 0.05 * (r / 22.0) ** 4
    col = np.stack([np.clip(CREAM[i] * light, 0, 255) for i in range(3)], axis=2)
    cv.over(body, col)
    # a fine darker rim and an inner bevel line
    rim = np.clip(1 - np.abs(r - 21.6) * S / 5.0, 0, 1) * body
    cv.over(rim, (120, 98, 76), 0.8)
    bevel = np.clip(1 - np.abs(r - 20.2) * S / 3.0, 0, 1)
    cv.over(bevel, (255, 255, 250), 0.7)

    # blue star points: sixteen slender rays, long and short in turn
    pts_mask = Image.new("L", (n, n), 0)
    d = ImageDraw.Draw(pts_mask)
    for k in range(16):
        a = math.radians(k * 22.5 - 90)
        outer = 19.0 if k % 2 == 0 else 15.5
        inner = 9.0
        half = math.radians(9.0 if k % 2 == 0 else 7.5)
        tip = (c + math.cos(a) * outer * D, c + math.sin(a) * outer * D)
        b1 = (c + math.cos(a - half) * inner * D, c + math.sin(a - half) * inner * D)
        b2 = (c + math.cos(a + half) * inner * D, c + math.sin(a + half) * inner * D)
        d.polygon([tip, b1, (c, c), b2], fill=255)
    pm = np.asarray(pts_mask, np.float64) / 255.0
    shade = 0.78 + 0.32 * (np.cos(ang * 16) * 0 + (0.5 - (xs + ys) / 60.0))
    bcol = np.stack([np.clip(BLUE[i] * shade + (30 if i == 2 else 8), 0, 255) for i in range(3)], axis=2)
    cv.over(pm, bcol)
    # a light keel down each point gives them a cut-glass look
    keel = Image.new("L", (n, n), 0)
    dk = ImageDraw.Draw(keel)
    for k in range(16):
        a = math.radians(k * 22.5 - 90)
        outer = 18.0 if k % 2 == 0 else 14.8
        dk.line([(c + math.cos(a) * 9.5 * D, c + math.sin(a) * 9.5 * D),
                 (c + math.cos(a) * outer * D, c + math.sin(a) * outer * D)], fill=255, width=int(0.6 * D))
    cv.over(keel, (150, 185, 245), 0.55)

    # golden sunburst centre
    sun = disc(9.2, xs, ys, D)
    rays = 0.5 + 0.5 * np.cos(ang * 24)
    g = np.stack([GOLD_DARK[i] + (GOLD_LIGHT[i] - GOLD_DARK[i]) * (0.35 + 0.65 * rays) for i in range(3)], axis=2)
    glint = np.clip(1.0 - np.sqrt((xs + 3) ** 2 + (ys + 3) ** 2) / 7.0, 0, 1) ** 1.5
    g = g + (np.array([255, 250, 220])[None, None, :] - g) * glint[..., None] * 0.8
    cv.over(sun, g)
    ring = np.clip(1 - np.abs(r - 9.0) * S / 6.0, 0, 1)
    cv.over(ring, GOLD_DARK, 0.9)
    return cv.px


def pointer(frame, res):
    D = S * res
    n = DIAL * D
    c = n / 2.0
    a = math.radians(-SWEEP + 2 * SWEEP * frame / (FRAMES - 1) - 90)
    ux, uy = math.cos(a), math.sin(a)
    vx, vy = -uy, ux

    def q(along, across):
        return (c + (ux * along + vx * across) * D, c + (uy * along + vy * across) * D)

    body = [q(3.0, -1.9), q(18.6, -1.1), q(19.4, 0.0), q(18.6, 1.1), q(3.0, 1.9)]
    edge = [q(2.4, -2.6), q(19.1, -1.7), q(20.2, 0.0), q(19.1, 1.7), q(2.4, 2.6)]
    hi = [q(5.0, -0.9), q(17.8, -0.4), q(17.8, 0.1), q(5.0, 0.1)]
    return polygon_mask(n, edge), polygon_mask(n, body), polygon_mask(n, hi)


def dial_strip(res=1):
    """The 127 frames side by side, each DIAL * res pixels square."""
    D = S * res
    size = DIAL * res
    face = dial_face(res)
    cv = Canvas(DIAL, DIAL, S, res)
    xs, ys = radial(DIAL, D)
    # the hub over the pointer's root
    hub, cap = disc(3.4, xs, ys, D), disc(2.6, xs, ys, D, -0.4, -0.4)
    strip = np.zeros((size, size * FRAMES, 4), np.uint8)
    for i in range(FRAMES):
        cv.px = face.copy()
        edge, body, hi = pointer(i, res)
        cv.over(edge, (40, 8, 8), 0.85)
        cv.over(body, RED)
        cv.over(hi, (240, 110, 100), 0.7)
        cv.over(hub, GOLD_DARK)
        cv.over(cap, GOLD_LIGHT)
        strip[:, i * size:(i + 1) * size] = cv.reduce()
    return strip


# The pointer and hub of each frame on their own, over nothing: drawn over
# the bare knob they give the frame.
MARGIN = 3  # transparent pixels kept around each pointer, for the sampling at its edges


def dial_pointers(res):
    """The bare knob at res times its size and the 127 pointers over it,
    each cropped to its pixels and a margin: [(x, y, rgba), ...]. The larger
    editors draw a frame as the knob with its pointer on top."""
    D = S * res
    size = DIAL * res
    cv = Canvas(DIAL, DIAL, S, res)
    cv.px = dial_face(res)
    knob = cv.reduce()
    xs, ys = radial(DIAL, D)
    hub, cap = disc(3.4, xs, ys, D), disc(2.6, xs, ys, D, -0.4, -0.4)
    pointers = []
    for i in range(FRAMES):
        cv.px = np.zeros_like(cv.px)
        edge, body, hi = pointer(i, res)
        cv.over(edge, (40, 8, 8), 0.85)
        cv.over(body, RED)
        cv.over(hi, (240, 110, 100), 0.7)
        cv.over(hub, GOLD_DARK)
        cv.over(cap, GOLD_LIGHT)
        px = cv.reduce()
        rows = np.nonzero(px[..., 3].any(axis=1))[0]
        cols = np.nonzero(px[..., 3].any(axis=0))[0]
        y0, y1 = max(0, rows[0] - MARGIN), min(size, rows[-1] + 1 + MARGIN)
        x0, x1 = max(0, cols[0] - MARGIN), min(size, cols[-1] + 1 + MARGIN)
        pointers.append((int(x0), int(y0), px[y0:y1, x0:x1]))
    return knob, pointers


# ---------------------------------------------------------------- logo

LOGO_W, LOGO_H = 73, 100


def clef_mask(cv):
    m = cv.mask()
    d = ImageDraw.Draw(m)
    s = cv.s
    # the curl: from the head dot over the top and down into the tail
    arc = []
    cx, cy, rr = 31.0, 60.0, 13.0
    for k in range(0, 61):
        t = math.radians(195 - k * 3.0)  # 195 deg round to 15 deg (over the top)
        arc.append((cx + rr * math.cos(t), cy - rr * math.sin(t)))
    tail = bezier([arc[-1], (47.5, 72.0), (38.0, 88.0), (17.0, 96.0)], n=48)
    path = arc + tail[1:]
    taper_stroke(d, path, s, [3.0, 4.2, 6.8, 7.8, 7.0, 4.2, 1.4])
    r = 6.3 * s
    hx, hy = 23.0, 62.5
    d.ellipse((hx * s - r, hy * s - r, hx * s + r, hy * s + r), fill=255)
    for dy in (52.5, 67.5):
        r = 3.3 * s
        d.ellipse((56.0 * s - r, dy * s - r, 56.0 * s + r, dy * s + r), fill=255)
    return m


def crown_masks(cv):
    s = cv.s
    cap = cv.mask()
    ImageDraw.Draw(cap).chord((19 * s, 10 * s, 53 * s, 42 * s), 180, 360, fill=255)
    gold = cv.mask()
    d = ImageDraw.Draw(gold)
    # five points rising from the band
    base_y, top = 33.0, [(18.0, 17.0), (27.0, 12.0), (36.0, 9.0), (45.0, 12.0), (54.0, 17.0)]
    poly = [(17.0, base_y)]
    valleys = [22.5, 31.5, 40.5, 49.5]
    for i, (x, y) in enumerate(top):
        poly.append((x, y))
        if i < 4:
            poly.append((valleys[i], 25.5))
    poly.append((55.0, base_y))
    outline = [(x * s, y * s) for x, y in poly]
    d.line(outline + [outline[0]], fill=255, width=int(1.6 * s), joint="curve")
    # the band
    d.rounded_rectangle((15.5 * s, 31.0 * s, 56.5 * s, 37.5 * s), radius=2.5 * s, fill=255)
    # pearls on the points and a cross on the middle one
    for x, y in top:
        r = 2.0 * s
        d.ellipse((x * s - r, y * s - r, x * s + r, y * s + r), fill=255)
    d.line([(36 * s, 3.0 * s), (36 * s, 9 * s)], fill=255, width=int(1.6 * s))
    d.line([(33.2 * s, 5.2 * s), (38.8 * s, 5.2 * s)], fill=255, width=int(1.6 * s))
    # filling between the points: a red velvet cap shows through
    fill = cv.mask()
    ImageDraw.Draw(fill).polygon(outline, fill=255)
    jewels = cv.mask()
    dj = ImageDraw.Draw(jewels)
    for x in (22.0, 36.0, 50.0):
        r = 1.9 * s
        dj.ellipse((x * s - r, 34.25 * s - r, x * s + r, 34.25 * s + r), fill=255)
    return cap, fill, gold, jewels


def logo(res=1):
    cv = Canvas(LOGO_W, LOGO_H, S, res)
    D = cv.s
    clef = clef_mask(cv)
    cap, fill, gold, jewels = crown_masks(cv)
    everything = Image.fromarray(np.maximum.reduce([np.asarray(m) for m in (clef, gold, fill)]))
    # warm glow behind it all, fading out before the picture's edges so that
    # it never shows a border on the panel
    ys_, xs_ = np.mgrid[0:LOGO_H * D, 0:LOGO_W * D] / D
    edge = np.minimum.reduce([xs_, ys_, LOGO_W - xs_, LOGO_H - ys_])
    fade = np.clip((edge - 1.0) / 7.0, 0, 1)
    fade = fade * fade * (3 - 2 * fade)
    glow = np.asarray(blur(everything, 4.0 * D), np.float64) / 255.0
    cv.over(np.clip(glow * 1.6, 0, 1) * fade, (255, 150, 60), 0.55)
    glow2 = np.asarray(blur(everything, 1.8 * D), np.float64) / 255.0
    cv.over(np.clip(glow2 * 1.4, 0, 1) * fade, (255, 190, 110), 0.45)
    # the crown: red velvet inside gold
    red = np.asarray(fill, np.float64) / 255.0
    ys = np.mgrid[0:LOGO_H * D, 0:LOGO_W * D][0] / D
    rc = np.stack([np.clip(RED[i] * (1.15 - (ys - 10) / 60.0), 0, 255) for i in range(3)], axis=2)
    cv.over(red, rc)
    gm = np.asarray(gold, np.float64) / 255.0
    gc = np.stack([np.clip(GOLD[i] * (1.18 - (ys - 4) / 70.0), 0, 255) for i in range(3)], axis=2)
    cv.over(gm, gc)
    cv.over(jewels, (150, 20, 30))
    # the clef in cream with a faint warm shade towards its tail
    cm = np.asarray(clef, np.float64) / 255.0
    cc = np.stack([np.clip(CREAM[i] - (ys - 45) * (0.3 if i == 0 else 0.6 if i == 1 else 0.9), 0, 255) for i in range(3)], axis=2)
    cv.over(cm, cc)
    return cv.reduce()


# ---------------------------------------------------------------- ornament

ORN_W, ORN_H = 166, 102

# a rampant lion facing right, in a 52 x 90 box
LION = [(26, 3), (33, 1.5), (39, 3.5), (42, 7), (47, 9.5), (49.5, 12.5), (48.5, 15.5), (45, 17),
        (46.5, 19.5), (42.5, 21.5),
        (50, 17), (54, 14.5), (56.5, 16), (55.5, 19), (51, 22), (45, 27.5),
        (49, 30), (54, 31), (56, 34), (53, 36.5), (46, 36), (39, 38.5),
        (36, 44), (34, 50),
        (40, 56), (47, 60), (52, 64), (54, 68), (50, 70), (44, 67), (36, 63.5),
        (35, 72), (38, 80), (43, 85), (44, 88.5), (36, 89.5), (29, 89), (28, 84), (26, 76),
        (19, 70), (14.5, 62), (15, 53),
        (19, 44), (20, 34),
        (16, 30), (18, 25), (14, 21), (18, 17), (15, 12), (20, 9), (21, 5)]
LION_TAIL = [(16, 64), (7, 61), (3, 50), (7, 40), (5, 32), (1.5, 27)]


def lion_points(ox, oy, flip, sc=1.0):
    out = []
    for x, y in catmull(LION, n=10):
        x = x * sc
        out.append((ox + (52 * sc - x if flip else x), oy + y * sc))
    return out


def tail_points(ox, oy, flip, sc=1.0):
    out = []
    for x, y in catmull(LION_TAIL, n=12, closed=False):
        x = x * sc
        out.append((ox + (52 * sc - x if flip else x), oy + y * sc))
    return out


def mirror(pts, axis):
    return [(2 * axis - x, y) for x, y in pts]


def ornament(res=1):
    cv = Canvas(ORN_W, ORN_H, S, res)
    s = cv.s
    gold, cream, shade = cv.mask(), cv.mask(), cv.mask()
    dg, dc, ds = ImageDraw.Draw(gold), ImageDraw.Draw(cream), ImageDraw.Draw(shade)
    mid = ORN_W / 2.0

    # shield: flat top, sides curving to a point
    left = bezier([(64, 40), (64, 70), (70, 84), (83, 94)], n=40)
    shield = left + mirror(left[::-1], mid)
    ds.polygon([(x * s, y * s) for x, y in shield], fill=255)
    stroke(dg, shield + [shield[0]], s, 2.2)
    inner = [(mid + (x - mid) * 0.86, 42.5 + (y - 40) * 0.86) for x, y in shield]
    stroke(dc, inner + [inner[0]], s, 0.8)
    # a chevron with three roundels
    stroke(dg, [(67.5, 76), (mid, 56), (mid * 2 - 67.5, 76)], s, 2.0)
    for x, y in ((73.5, 50.5), (mid * 2 - 73.5, 50.5), (mid, 79.5)):
        r = 2.6 * s
        dc.ellipse((x * s - r, y * s - r, x * s + r, y * s + r), outline=255, width=int(0.9 * s))

    # helmet above the shield
    helm = catmull([(mid, 16.5), (mid + 8, 19), (mid + 10, 27), (mid + 9, 35), (mid + 12, 39),
                    (mid - 12, 39), (mid - 9, 35), (mid - 10, 27), (mid - 8, 19)], n=10)
    ds.polygon([(x * s, y * s) for x, y in helm], fill=255)
    stroke(dc, helm + [helm[0]], s, 1.1)
    for k in range(-2, 3):
        stroke(dc, [(mid + k * 2.6, 25.5), (mid + k * 2.6, 33.5)], s, 0.75)
    stroke(dc, [(mid - 7.5, 24.5), (mid + 7.5, 24.5)], s, 0.9)
    # crest: a small crown
    crown = [(mid - 7, 15.5), (mid - 8, 8.5), (mid - 4, 12), (mid, 6), (mid + 4, 12), (mid + 8, 8.5), (mid + 7, 15.5)]
    stroke(dg, crown + [crown[0]], s, 1.3)
    for x, y in ((mid - 8, 8.5), (mid, 6), (mid + 8, 8.5)):
        r = 1.2 * s
        dg.ellipse((x * s - r, y * s - r, x * s + r, y * s + r), fill=255)

    # mantling: leafy curls from the helmet down both sides of the shield
    for side in (-1, 1):
        def m(pts):
            return [(mid + side * (x - mid), y) for x, y in pts]
        stroke(dg, m(bezier([(mid - 8, 21), (mid - 17, 19), (mid - 23, 25), (mid - 21, 32),
                             (mid - 19.5, 37), (mid - 23, 41), (mid - 25, 37)], n=24)), s, 1.4)
        stroke(dg, m(bezier([(mid - 10, 29), (mid - 15, 29), (mid - 17, 34), (mid - 14, 38)], n=20)), s, 1.1)
        stroke(dc, m(bezier([(mid - 21, 32), (mid - 25, 28), (mid - 28, 31), (mid - 25.5, 34)], n=20)), s, 0.8)

    # compartment: a scroll the lions stand on
    scroll = bezier([(18, 95), (50, 88), (116, 88), (148, 95)], n=60)
    stroke(dg, scroll, s, 2.0)
    stroke(dc, bezier([(24, 98.5), (55, 92.5), (111, 92.5), (142, 98.5)], n=60), s, 0.8)
    for side in (-1, 1):
        x0 = mid + side * (mid - 18)
        stroke(dg, [(x0, 95), (x0 - side * 4, 99), (x0 - side * 8, 96)], s, 1.3)

    # the two lions rampant, facing the shield
    sc = 0.93
    for flip, ox in ((False, 4.0), (True, ORN_W - 4.0 - 52 * sc)):
        body = lion_points(ox, 4.5, flip, sc)
        ds.polygon([(x * s, y * s) for x, y in body], fill=255)
        stroke(dg, body + [body[0]], s, 1.5)
        stroke(dg, tail_points(ox, 4.5, flip, sc), s, 1.2)

        def L(x, y):
            x = x * sc
            return (ox + (52 * sc - x if flip else x), 4.5 + y * sc)
        # tail tuft
        tuft = [L(1.5, 27), L(-1, 20.5), L(3, 23), L(4, 18), L(5.5, 24.5), L(5, 31)]
        stroke(dg, tuft, s, 1.0)
        # mane curls, eye, tongue and claws in cream
        for cx, cy, rr in ((26, 9, 2.6), (23, 17, 3.0), (25, 25, 2.8), (31, 14, 2.4), (33, 22, 2.2)):
            pts = [L(cx + rr * math.cos(t), cy + rr * math.sin(t)) for t in np.linspace(0.3, 5.2, 18)]
            stroke(dc, pts, s, 0.7)
        ex, ey = L(41, 9.5)
        r = 0.9 * s
        dc.ellipse((ex * s - r, ey * s - r, ex * s + r, ey * s + r), fill=255)
        stroke(dc, [L(45.5, 16.5), L(48.5, 18.5), L(46.5, 19.5)], s, 0.7)
        for a, b in (((53.5, 15.5), (56, 18)), ((52.5, 32), (55, 35)), ((50.5, 66), (53, 69)), ((38, 87), (43, 88))):
            stroke(dc, [L(*a), L(*b)], s, 0.6)
        stroke(dc, [L(x, y) for x, y in catmull([(20, 52), (24, 60), (29, 66), (31, 76)], n=10, closed=False)], s, 0.7)
        stroke(dc, [L(x, y) for x, y in catmull([(38, 31), (35, 37), (31, 42)], n=10, closed=False)], s, 0.7)

    # a faint dark wash inside the figures keeps the lines readable on any ground
    wash = np.asarray(shade, np.float64) / 255.0
    cv.over(wash, (40, 24, 12), 0.45)
    gm = np.asarray(gold, np.float64) / 255.0
    ys = np.mgrid[0:ORN_H * s, 0:ORN_W * s][0] / s
    gc = np.stack([np.clip(GOLD[i] * (1.12 - ys / 260.0), 0, 255) for i in range(3)], axis=2)
    cv.over(gm, gc)
    cv.over(cream, CREAM)
    return cv.reduce()
