"""Regenerates every design asset of the project byte for byte.

Run through tools/assets/generate (it needs Debian's python3 with Pillow and
NumPy, and the fonts-dejavu-core, fonts-dejavu-extra and fonts-urw-base35
packages)."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import artwork  # noqa: E402
import text  # noqa: E402
from common import write_gzip, write_png, write_pointers  # noqa: E402

ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))


def out(*parts):
    path = os.path.join(ROOT, *parts)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    return path


# The resolutions, besides the design size, at which the editor carries its
# pictures and caption masks: it draws each from the smallest one at or above
# its scale.
RESOLUTIONS = (2, 4)


def main():
    bass = ("plugins", "bass", "bass-drune", "assets")
    write_png(out(*bass, "logo.png"), artwork.logo())
    write_png(out(*bass, "ornament.png"), artwork.ornament())
    write_png(out(*bass, "dial.png"), artwork.dial_strip())
    write_gzip(out(*bass, "captions.gz"), text.caption_data())
    for res in RESOLUTIONS:
        write_png(out(*bass, "logo-%dx.png" % res), artwork.logo(res))
        write_png(out(*bass, "ornament-%dx.png" % res), artwork.ornament(res))
        knob, pointers = artwork.dial_pointers(res)
        write_png(out(*bass, "knob-%dx.png" % res), knob)
        write_pointers(out(*bass, "pointers-%dx.bin" % res), pointers)
        write_gzip(out(*bass, "captions-%dx.gz" % res), text.caption_data(res))
        write_gzip(out(*bass, "menus-%dx.gz" % res), text.menu_data(res))
    write_gzip(out(*bass, "menus.gz"), text.menu_data())
    write_png(out("internal", "orvpanel", "assets", "window-menu.png"), text.window_menu())
    # the caption fonts go to the font store; scripts/fonts.sh stages them
    write_gzip(out("fonts", "internal", "orvpanel", "tahoma-masks.gz"), text.panel_fonts(1))
    write_gzip(out("fonts", "internal", "orvpanel", "tahoma-color.gz"), text.panel_fonts(3))


if __name__ == "__main__":
    main()
