"""Pre-rasterized text: the editor's caption masks, the selector menu texts,
the window-function menu picture and the panel package's caption fonts."""

import struct

import numpy as np
from PIL import Image, ImageDraw, ImageFont

from common import DEJAVU, URW

TAGLINE = "engineered and developed for a royal bass processing"
FACE1 = [TAGLINE, "Type:", "Input Level", "Frequency", "Lowcut", "Response", "HF Level", "Bass Mix",
         "Output Level", "Disabled "]
FACE2 = ["Frequency Splitting", "Bass Processing Algorithm"]
SLOPES = ["6 db/Oct (Simple)", "12 db/Oct (Linkw.-R.)", "18 dB/Oct (Butterw.)", "24 db/Oct (Linkw.-R.)",
          "30 dB/Oct (Butterw.)"]
ALGORITHMS = ["Straight", "Perfect Harmony", "Resurrection", "Steam"]


class Face:
    """One caption style at 4 samples per design pixel: the font, where the
    baseline sits in the mask, the line height and the mask height. At res
    times that resolution every measure is res times the design one (the
    advances are the design font's, so that text is placed as at 1x) and the
    text is drawn from the font at res times its size."""

    def __init__(self, path, size, baseline, line_height, mask_height, res=1):
        self.font = ImageFont.truetype(path, size)
        self.drawn = self.font if res == 1 else ImageFont.truetype(path, size * res)
        self.baseline, self.line_height, self.mask_height = baseline, line_height, mask_height
        self.res = res

    def at(self, res):
        return Face(self.font.path, self.font.size, self.baseline, self.line_height, self.mask_height, res)

    def mask(self, text, pad=8):
        r = self.res
        advance = int(round(self.font.getlength(text)))
        width = (advance + pad) * r
        img = Image.new("L", (width, self.mask_height * r), 0)
        ImageDraw.Draw(img).text((0, self.baseline * r), text, font=self.drawn, fill=255, anchor="ls")
        return advance * r, self.line_height * r, width, self.mask_height * r, np.asarray(img, np.uint8)


def record(advance, line_height, width, height, coverage):
    assert coverage.shape == (height, width)
    return struct.pack("<4H", advance, line_height, width, height) + coverage.tobytes()


def cropped_record(advance, line_height, width, height, coverage):
    """The record of the larger caption sets: the mask's box, then only the
    rectangle of it that holds coverage (left, top, width, height and its
    bytes); the rest of the box is empty."""
    assert coverage.shape == (height, width)
    rows = np.nonzero(coverage.any(axis=1))[0]
    cols = np.nonzero(coverage.any(axis=0))[0]
    if len(rows) == 0:
        left = top = cw = ch = 0
    else:
        left, top = int(cols[0]), int(rows[0])
        cw, ch = int(cols[-1]) + 1 - left, int(rows[-1]) + 1 - top
    return (struct.pack("<8H", advance, line_height, width, height, left, top, cw, ch) +
            coverage[top:top + ch, left:left + cw].tobytes())


def title_face():
    path = URW + "P052-BoldItalic.otf"
    size = 264
    font = ImageFont.truetype(path, size)
    top, bottom = font.getbbox("Bass Drune", anchor="ls")[1::2]
    baseline = (324 - (bottom - top)) // 2 - top
    return Face(path, size, baseline, 352, 324)


def caption_data(res=1):
    """The caption masks in their order; at res > 1 at res times the
    resolution, in cropped records."""
    faces = [title_face(), Face(DEJAVU + "DejaVuSans.ttf", 44, 52, 71, 84),
             Face(DEJAVU + "DejaVuSans-Bold.ttf", 44, 58, 71, 80),
             Face(DEJAVU + "DejaVuSansCondensed.ttf", 40, 40, 57, 84)]
    title, face1, face2, face3 = faces if res == 1 else [f.at(res) for f in faces]
    rec = record if res == 1 else cropped_record
    out = bytearray()
    out += rec(*title.mask("Bass Drune"))
    for t in FACE1:
        out += rec(*face1.mask(t))
    for c in range(32, 127):
        out += rec(*face1.mask(chr(c)))
    for t in FACE2:
        out += rec(*face2.mask(t))
    for t in SLOPES + ALGORITHMS:
        out += rec(*face3.mask(t))
    return bytes(out)


# ---------------------------------------------------------------- menus at 1x

MENU_FONT = DEJAVU + "DejaVuSans.ttf"
MENU_SIZE = 11
MENU_LINE = 15  # centred in the 17-pixel rows with one row above
MENU_LEFT = 3


def menu_mask(text, width, res=1):
    """One item's mask, res times the design size (rows of 17 res pixels)."""
    font = ImageFont.truetype(MENU_FONT, MENU_SIZE * res)
    advance = int(round(font.getlength(text)))
    assert MENU_LEFT * res + advance <= width * res, text
    img = Image.new("L", (width * res, MENU_LINE * res), 0)
    ImageDraw.Draw(img).text((MENU_LEFT * res, 11 * res), text, font=font, fill=255, anchor="ls")
    return advance, MENU_LINE * res, width * res, MENU_LINE * res, np.asarray(img, np.uint8)


def menu_data(res=1):
    """Filter-type items, then algorithm items. Every mask of a selector has
    the selector's text width, so the popups are 146 and 121 pixels wide (at
    res times the size, res times those)."""
    out = bytearray()
    for items, width in ((SLOPES, 125), (ALGORITHMS, 100)):
        for t in items:
            out += record(*menu_mask(t, width, res))
    return bytes(out)


WINDOWS = ["Rectangle", "Triangle", "Hanning", "Hamming", "Blackman", "Lanczos", "Exact Blackman",
           "Blackman-Harris 3-Term", "Blackman-Harris 4-Term", "Blackman-Nutall", "Lawrey 5-Term",
           "Lawrey 6-Term", "Burgess Opt [59 dB]", "Burgess Opt [71 dB]", "Nutall CTD", "Nutall CFD",
           "Flat Top", "Albrecht", "Pacman", "Gauss", "Kaiser-Bessel"]
SIZES = ["64", "128", "256", "512", "1024", "2048", "4096", "8192"]


def window_menu():
    """The window-function choices as a menu picture: black text on white,
    one 17-pixel row per item."""
    width = 140
    font = ImageFont.truetype(MENU_FONT, MENU_SIZE)
    img = Image.new("L", (width, 17 * len(WINDOWS)), 255)
    d = ImageDraw.Draw(img)
    for i, t in enumerate(WINDOWS):
        assert MENU_LEFT + font.getlength(t) <= width, t
        d.text((MENU_LEFT, i * 17 + 12), t, font=font, fill=0, anchor="ls")
    g = np.asarray(img, np.uint8)
    return np.dstack([g, g, g, np.full_like(g, 255)])


# ---------------------------------------------------------------- panel fonts

GLYPHS = " !&()+-./0123456789:ABCDEFGHIJKLMNOPQRSTUVWXYZ[]abcdefghijklmnopqrstuvwxyz\u00b5"
CHUNKS = [WINDOWS + SIZES,
          [" dB", "  : 1", " ms", " \u00b5s"],
          ["Offset", "Ratio", "Knee", "Attack", "Release", "Window Function:", "FFT Size:",
           "Capture Noise Profile", "Threshold", "FFT Order"]]
HEIGHTS = [(64, 77, 83), (129, 154, 168)]
INK = np.array([236, 232, 222], np.float64)


def font_record(font, height, text, channels):
    advance = int(round(font.getlength(text)))
    width = advance + 16
    img = Image.new("L", (width, height), 0)
    ImageDraw.Draw(img).text((8, int(round(height * 0.74))), text, font=font, fill=255, anchor="ls")
    cov = np.asarray(img, np.uint8)
    if channels == 1:
        px = (cov >= 128).astype(np.uint8)
    else:
        px = np.clip(np.rint(cov[..., None].astype(np.float64) / 255.0 * INK), 0, 255).astype(np.uint8)
    return struct.pack("<H", advance) + px.tobytes(), advance


def panel_fonts(channels):
    """Both densities, three fonts each, in the panel package's caption font
    format; drawn from DejaVu Sans."""
    faces = [DEJAVU + "DejaVuSans.ttf", DEJAVU + "DejaVuSans.ttf", DEJAVU + "DejaVuSans-Bold.ttf"]
    out = bytearray()
    for density in range(2):
        for index in range(3):
            height = HEIGHTS[density][index]
            font = ImageFont.truetype(faces[index], int(round(height * 0.62)))
            out += struct.pack("<H", height)
            if index == 1:
                advances = {}
                for ch in GLYPHS:
                    rec, adv = font_record(font, height, ch, channels)
                    advances[ch] = adv
                    out += rec
                if channels == 3:
                    # the minus sign is drawn as wide as the plus so that signed
                    # values keep their digits in place
                    out += struct.pack("<H", advances["+"])
            for text in CHUNKS[index]:
                out += font_record(font, height, text, channels)[0]
    return bytes(out)
