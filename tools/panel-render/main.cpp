// panel-render: renders the bass editor's panel for a panel model to a PNG.
//
//   panel-render [--scale F | --size WxH] [--set ID=VALUE]... [--glow N] [--menu ID [--hover I]] OUT.png
//
// The model starts from the parameters' defaults; --set gives a dial its plain
// value (or a selector its item index), --glow the title glow (30 at rest, up
// to 101). The size is the design size 476 x 413 times the scale, rounded, as
// the editor sizes itself. --menu draws instead the popup menu of the selector
// with that parameter ID (2 or 4) as the editor opens it at that size, its
// current item marked and item --hover under the pointer.
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/bass/bass-drune/artwork.h"
#include "plugins/bass/bass-drune/layout.h"
#include "plugins/bass/bass-drune/menus.h"
#include "plugins/bass/bass-drune/params.h"

namespace {

int usage(const char* why) {
  if (why) std::fprintf(stderr, "panel-render: %s\n", why);
  std::fprintf(stderr,
               "usage: panel-render [--scale F | --size WxH] [--set ID=VALUE]... [--glow N] [--menu ID [--hover I]] "
               "OUT.png\n");
  return 2;
}

bool writePNG(const std::string& path, const uint8_t* rgba, int width, int height) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rgba + size_t(y) * width * 4));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace bassdrune;
  int width = editorWidth, height = editorHeight;
  auto params = newControls();
  std::array<double, 9> plain{};
  for (int id = 0; id < 9; ++id) plain[id] = params[id]->GetPlain();
  int glow = 30;
  int menu = -1, hover = -1;
  std::string out;

  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) std::exit(usage(("missing value after " + a).c_str()));
      return argv[++i];
    };
    if (a == "--scale") {
      double s = std::atof(value().c_str());
      if (!(s >= 0.5 && s <= 8)) return usage("the scale must lie between 0.5 and 8");
      width = int(std::lround(editorWidth * s));
      height = int(std::lround(editorHeight * s));
    } else if (a == "--size") {
      if (std::sscanf(value().c_str(), "%dx%d", &width, &height) != 2 || width < 1 || height < 1 ||
          width > 32767 || height > 32767) {
        return usage("the size is WIDTHxHEIGHT");
      }
    } else if (a == "--set") {
      std::string v = value();
      int id = -1;
      double x = 0;
      if (std::sscanf(v.c_str(), "%d=%lf", &id, &x) != 2 || id < 0 || id > 8 || std::isnan(x)) {
        return usage("--set wants ID=VALUE with ID 0..8");
      }
      plain[id] = x;
    } else if (a == "--glow") {
      glow = std::atoi(value().c_str());
      if (glow < 0 || glow > 1000) return usage("the glow lies between 0 and 1000");
    } else if (a == "--menu") {
      menu = std::atoi(value().c_str());
      if (menu != 2 && menu != 4) return usage("--menu takes a selector's parameter ID, 2 or 4");
    } else if (a == "--hover") {
      hover = std::atoi(value().c_str());
    } else if (a.size() > 1 && a[0] == '-') {
      return usage(("unknown option " + a).c_str());
    } else {
      out = a;
    }
  }
  if (out.empty()) return usage("no output file");

  editorPanel panel;
  panel.glow = glow;
  for (int id = 0; id < 9; ++id) {
    const dialSpec& d = editorDials[id];
    if (d.exponent == 0) continue;
    panel.glyphs[id] = d.glyph(plain[id]);
    panel.captions[id] = d.caption(*params[id], plain[id]);
  }
  for (const selectorSpec& s : editorSelectors) {
    // compared before the conversion, which is undefined for values no int holds
    if (!(plain[s.id] >= 0 && plain[s.id] < double(s.items.size()))) {
      return usage("a selector item index is out of range");
    }
    panel.captions[s.id] = std::string(s.items[size_t(plain[s.id])]);
  }

  druneLayout layout = newDruneLayout(width, height);
  if (menu >= 0) {
    const auto menus = druneMenusAt(layout);
    const selectorSpec& s = editorSelectors[menu == 2 ? 0 : 1];
    const int count = int(s.items.size());
    if (hover < -1 || hover >= count) return usage("--hover is an item of the menu, or -1");
    const orvpanel::MenuFrame f = orvpanel::RenderMenu((*menus)[menu == 2 ? 0 : 1], count, int(plain[menu]), hover);
    if (f.RGBA.empty() || !writePNG(out, f.RGBA.data(), f.Width, f.Height)) {
      std::fprintf(stderr, "panel-render: cannot write %s\n", out.c_str());
      return 1;
    }
    std::printf("%s: menu %d x %d\n", out.c_str(), f.Width, f.Height);
    return 0;
  }
  druneRaster raster;
  std::span<const uint8_t> frame = raster.draw(layout, panel);
  if (!writePNG(out, frame.data(), width, height)) {
    std::fprintf(stderr, "panel-render: cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("%s: %d x %d\n", out.c_str(), width, height);
  return 0;
}
