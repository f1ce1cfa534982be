#include "internal/orvpanel/menu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "base/fault.h"
#include "internal/orvpanel/window.h"
#include "tarvik/pkg/ui/png/png_test.h"
#include "internal/orvpanel/window_test.h"

namespace orvpanel {
namespace {

// A menu image for count items of a popup width: white, with one coloured
// pixel per item at column 1 + item, row 8 of the item.
std::vector<uint8_t> menuImage(int count, int width) {
  const int columns = width - 21;
  std::vector<uint8_t> rgb(static_cast<size_t>(count) * 17 * columns * 3, 255);
  for (int i = 0; i < count && 1 + i < columns; i++) {
    uint8_t* p = &rgb[(static_cast<size_t>(i * 17 + 8) * columns + 1 + i) * 3];
    p[0] = static_cast<uint8_t>(i * 10);
    p[1] = 100;
    p[2] = 50;
  }
  return rgb;
}

std::vector<std::string> names(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) out.push_back("Item " + std::to_string(i));
  return out;
}

using RGB = std::tuple<int, int, int>;

class MenuTest : public PanelTest {
 protected:
  void open(int count, int width, int selected, int px = 200, int py = 150,
            std::vector<std::string> items = {}) {
    if (items.empty()) items = names(count);
    host->MovePointer(px, py);
    image = menuImage(count, width);
    panel->OpenMenu("Menu", width, selected, image, items);
  }
  std::optional<tests::xvfb::Host::Geometry> geometry() {
    auto p = panel->MenuPopup();
    if (!p) return std::nullopt;
    return host->RootGeometry(p->X11Window());
  }
  // A pixel of the open menu as the server shows it.
  RGB pixel(int x, int y) {
    auto p = panel->MenuPopup();
    EXPECT_TRUE(p && p->Alive());
    auto g = geometry();
    std::vector<uint8_t> img = host->GetImage(p->X11Window(), g->w, g->h);
    const uint8_t* q = &img[(static_cast<size_t>(y) * g->w + x) * 4];
    return RGB(q[2], q[1], q[0]);
  }
  // Moves the pointer onto item i of the open menu.
  void pointAt(int i, int x = 30) {
    auto g = geometry();
    host->MovePointer(g->x + x, g->y + 3 + i * 17 + 8);
  }
  std::vector<int> choices(const std::vector<Event>& evs) {
    std::vector<int> out;
    for (const Event& e : evs) {
      if (e.Kind == Choice) out.push_back(e.Button);
    }
    return out;
  }
  void key(uint32_t keysym, bool shift = false) {
    const uint8_t shiftCode = host->Keycode(0xFFE1);
    if (shift) host->Key(shiftCode, true);
    host->Key(host->Keycode(keysym), true);
    host->Key(host->Keycode(keysym), false);
    if (shift) host->Key(shiftCode, false);
  }
  // Pumps until the menu is closed (or a timeout passes).
  std::vector<Event> untilClosed() {
    std::vector<Event> out;
    tests::xvfb::Eventually([&] {
      for (const Event& e : drain()) out.push_back(e);
      return !panel->MenuPopup();
    });
    return out;
  }

  std::vector<uint8_t> image;
};

TEST_F(MenuTest, SizesAndRefusals) {
  struct Case {
    const char* name;
    int count, width;
    ptrdiff_t lengthDelta;
    int wantHeight;  // 0: no menu
  } cases[] = {
      {"5 items", 5, 146, 0, 91}, {"1 item", 1, 22, 0, 23},       {"21 items", 21, 165, 0, 363},
      {"too narrow", 5, 21, 0, 0}, {"too wide", 5, 166, 0, 0},    {"no items", 0, 100, 0, 0},
      {"22 items", 22, 100, 0, 0}, {"short image", 4, 121, -1, 0}, {"long image", 4, 121, 3, 0},
  };
  for (const Case& c : cases) {
    host->MovePointer(100, 100);
    std::vector<uint8_t> rgb = c.width >= 21 ? menuImage(c.count, c.width) : std::vector<uint8_t>{};
    rgb.resize(static_cast<size_t>(static_cast<ptrdiff_t>(rgb.size()) + c.lengthDelta), 255);
    panel->OpenMenu("Menu", c.width, -1, rgb, names(c.count));
    if (c.wantHeight == 0) {
      EXPECT_FALSE(panel->MenuPopup()) << c.name;
      EXPECT_THAT(host->MappedPopups(), testing::IsEmpty()) << c.name;
      continue;
    }
    auto g = geometry();
    ASSERT_TRUE(g) << c.name;
    EXPECT_EQ(g->w, c.width) << c.name;
    EXPECT_EQ(g->h, c.wantHeight) << c.name;
    EXPECT_EQ(host->MappedPopups().size(), 1u) << c.name;
    panel->CloseMenu();
    host->Sync();
    EXPECT_THAT(host->MappedPopups(), testing::IsEmpty()) << c.name;
  }
}

TEST_F(MenuTest, OpensAtThePointerAndStaysOnScreen) {
  open(5, 146, -1, 300, 200);
  auto g = geometry();
  ASSERT_TRUE(g);
  EXPECT_EQ(std::tie(g->x, g->y), std::tuple(300, 200));
  // Opening another menu replaces the first.
  const xcb_window_t first = panel->MenuPopup()->X11Window();
  open(5, 146, -1, 1020, 760);
  g = geometry();
  ASSERT_TRUE(g);
  EXPECT_EQ(std::tie(g->x, g->y), std::tuple(1024 - 146, 768 - 91));
  EXPECT_THAT(host->MappedPopups(), testing::ElementsAre(panel->MenuPopup()->X11Window()));
  EXPECT_NE(panel->MenuPopup()->X11Window(), first);
  // Closing the panel closes its menu.
  panel->Close();
  host->Sync();
  EXPECT_THAT(host->MappedPopups(), testing::IsEmpty());
}

TEST_F(MenuTest, DrawsBorderMarkHoverAndText) {
  open(4, 100, 1);
  EXPECT_EQ(pixel(0, 0), RGB(166, 166, 166));
  EXPECT_EQ(pixel(99, 73), RGB(166, 166, 166));
  EXPECT_EQ(pixel(50, 40), RGB(255, 255, 255));
  // The mark on item 1 (rows 20 to 36): a small dot at x 8 to 11.
  EXPECT_EQ(pixel(9, 27), RGB(0, 0, 0));
  EXPECT_EQ(pixel(8, 27), RGB(255, 255, 255));
  EXPECT_EQ(pixel(8, 28), RGB(0, 0, 0));
  EXPECT_EQ(pixel(11, 29), RGB(0, 0, 0));
  EXPECT_EQ(pixel(12, 29), RGB(255, 255, 255));
  // Text pixels land at x = column + 19.
  EXPECT_EQ(pixel(20, 3 + 8), RGB(0, 100, 50));
  EXPECT_EQ(pixel(22, 3 + 34 + 8), RGB(20, 100, 50));

  // Hover follows the pointer; the text on the band is blended with it.
  pointAt(2);
  ASSERT_TRUE(tests::xvfb::Eventually([&] {
    drain();
    return pixel(2, 37) == RGB(213, 230, 246);
  }));
  EXPECT_EQ(pixel(97, 53), RGB(213, 230, 246));
  EXPECT_EQ(pixel(98, 53), RGB(255, 255, 255));
  EXPECT_EQ(pixel(2, 54), RGB(255, 255, 255));
  EXPECT_EQ(pixel(22, 3 + 34 + 8), RGB(20 * 213 / 255, 100 * 230 / 255, 50 * 246 / 255));
  pointAt(0);
  ASSERT_TRUE(tests::xvfb::Eventually([&] {
    drain();
    return pixel(2, 37) == RGB(255, 255, 255) && pixel(2, 3) == RGB(213, 230, 246);
  }));
}

TEST_F(MenuTest, ScaledMenusOpenAtTheirSizeAndTakeClicksOnTheirRows) {
  Menu image;
  image.Metrics = MenuMetrics::Scaled(3, 1);
  image.Width = 300;
  image.RGB.assign(size_t(4) * image.Metrics.RowHeight * image.Metrics.TextWidth(300) * 3, 255);
  host->MovePointer(200, 150);
  panel->OpenMenu("Menu", image, 1, names(4));
  auto g = geometry();
  ASSERT_TRUE(g);
  EXPECT_EQ(std::tie(g->w, g->h), std::make_tuple(300, 4 * 51 + 18));
  EXPECT_EQ(pixel(2, 100), RGB(166, 166, 166));  // a three-pixel border
  EXPECT_EQ(pixel(3, 100), RGB(255, 255, 255));
  EXPECT_EQ(pixel(30, 9 + 51 + 27), RGB(0, 0, 0));  // the mark on item 1
  // the third row: y from 9 + 102 to 9 + 152
  host->MovePointer(g->x + 150, g->y + 9 + 102 + 2);
  host->Click(1);
  EXPECT_THAT(choices(untilClosed()), testing::ElementsAre(2));
  // one too wide for its measures opens nothing
  image.Width = image.Metrics.MaxWidth + 1;
  image.RGB.assign(size_t(4) * image.Metrics.RowHeight * image.Metrics.TextWidth(image.Width) * 3, 255);
  panel->OpenMenu("Menu", image, 1, names(4));
  EXPECT_FALSE(panel->MenuPopup());
}

TEST_F(MenuTest, ClicksChooseOrClose) {
  // A click on an item chooses it.
  open(4, 100, -1);
  pointAt(1);
  host->Click(1);
  EXPECT_THAT(choices(untilClosed()), testing::ElementsAre(1));

  // The release counts, wherever the press was.
  open(4, 100, -1);
  pointAt(0);
  host->Button(3, true);
  pointAt(3);
  host->Button(3, false);
  EXPECT_THAT(choices(untilClosed()), testing::ElementsAre(3));

  // The release of the press that opened the menu chooses nothing; a middle
  // click does nothing; a click outside closes without a choice.
  host->Button(1, true);
  open(4, 100, -1);
  pointAt(2);
  host->Button(1, false);
  host->Click(2);
  drain();
  EXPECT_TRUE(panel->MenuPopup());
  host->MovePointer(5, 5);
  host->Click(1);
  EXPECT_THAT(choices(untilClosed()), testing::IsEmpty());
  // The click outside went to the menu, not to the panel.
  EXPECT_THAT(choices(drain()), testing::IsEmpty());
}

TEST_F(MenuTest, Keyboard) {
  const std::vector<std::string> items = {"Open", "&Save", "Close", "E&xit"};
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, bool>> keys;  // keysym, with shift
    std::vector<int> want;
    bool open;  // still open afterwards
  } cases[] = {
      {"up from none hovers the last", {{0xFF52, false}, {0xFF0D, false}}, {3}, false},
      {"down wraps after the last", {{0xFF52, false}, {0xFF54, false}, {0xFF0D, false}}, {0}, false},
      {"down from none", {{0xFF54, false}, {0xFF54, false}, {0xFF8D, false}}, {1}, false},
      {"home and end", {{0xFF57, false}, {0xFF50, false}, {0xFF54, false}, {0xFF0D, false}}, {1}, false},
      {"return without hover", {{0xFF0D, false}}, {}, false},
      {"escape", {{0xFF54, false}, {0xFF1B, false}}, {}, false},
      {"access key", {{'s', false}}, {1}, false},
      {"access key with shift", {{'x', true}}, {3}, false},
      {"other keys do nothing", {{'q', false}}, {}, true},
  };
  for (const Case& c : cases) {
    open(4, 100, 0, 200, 150, items);
    ASSERT_TRUE(panel->MenuPopup()) << c.name;
    for (auto [sym, shift] : c.keys) key(sym, shift);
    std::vector<Event> evs;
    if (c.open) {
      // Pump until the keys have been taken.
      tests::xvfb::Eventually([&] {
        auto [ev, ok] = panel->Next();
        return !ok;
      });
      evs = drain();
      EXPECT_TRUE(panel->MenuPopup()) << c.name;
      panel->CloseMenu();
    } else {
      evs = untilClosed();
    }
    EXPECT_EQ(choices(evs), c.want) << c.name;
    EXPECT_THAT(host->MappedPopups(), testing::IsEmpty()) << c.name;
  }
}

TEST(MenuGeometryTest, ItemsAndSeparator) {
  menu m;
  m.width = 100;
  m.count = 5;
  EXPECT_EQ(m.rowTop(5) + 3, 91);
  m.separator = 2;
  EXPECT_EQ(m.rowTop(1), 20);
  EXPECT_EQ(m.rowTop(2), 46);
  EXPECT_EQ(m.rowTop(5) + 3, 100);
  struct Case {
    int separator, x, y, want;
  } cases[] = {
      {0, 50, 3, 0},   {0, 50, 19, 0},  {0, 50, 20, 1},  {0, 50, 87, 4}, {0, 50, 88, -1},
      {0, 0, 10, -1},  {0, 1, 10, 0},   {0, 98, 10, 0},  {0, 99, 10, -1}, {0, 50, 2, -1},
      {2, 50, 36, 1},  {2, 50, 37, -2}, {2, 50, 45, -2}, {2, 50, 46, 2},  {2, 50, 96, 4},
      {2, 50, 97, -1},
  };
  for (const Case& c : cases) {
    m.separator = c.separator;
    EXPECT_EQ(m.itemAt(c.x, c.y), c.want) << c.separator << ": " << c.x << "," << c.y;
  }
}

TEST(MenuGeometryTest, MetricsScaleAndRoundHalfUp) {
  EXPECT_EQ(MenuMetrics::Scaled(1, 1), MenuMetrics{});
  EXPECT_EQ(MenuMetrics::Scaled(476, 476), MenuMetrics{});
  const MenuMetrics two = MenuMetrics::Scaled(2, 1);
  EXPECT_EQ(std::tie(two.RowHeight, two.TextLeft, two.TextTop, two.Border, two.MarkRadius, two.MaxWidth),
            std::make_tuple(34, 38, 6, 2, 4, 330));
  const MenuMetrics half = MenuMetrics::Scaled(1, 2);  // 8.5 and 9.5 round up, 0.5 to a whole pixel
  EXPECT_EQ(std::tie(half.RowHeight, half.TextLeft, half.TextTop, half.Border, half.SeparatorHeight),
            std::make_tuple(9, 10, 2, 1, 5));
  // at 2x the rows and the gap are twice as tall, the border twice as wide
  menu m;
  m.metrics = two;
  m.width = 200;
  m.count = 5;
  EXPECT_EQ(m.rowTop(5) + two.TextTop, 182);
  struct Case {
    int separator, x, y, want;
  } cases[] = {
      {0, 100, 6, 0}, {0, 100, 39, 0}, {0, 100, 40, 1},  {0, 100, 175, 4}, {0, 100, 176, -1}, {0, 100, 5, -1},
      {0, 1, 20, -1}, {0, 2, 20, 0},   {0, 197, 20, 0},  {0, 198, 20, -1}, {2, 100, 73, 1},   {2, 100, 74, -2},
      {2, 100, 91, -2}, {2, 100, 92, 2},
  };
  for (const Case& c : cases) {
    m.separator = c.separator;
    EXPECT_EQ(m.itemAt(c.x, c.y), c.want) << c.separator << ": " << c.x << "," << c.y;
  }
}

TEST(MenuGeometryTest, RenderedAtTheirScale) {
  // An image of 3 items at 2x: the second item's text a dark pixel at column
  // 3, row 10 of its row.
  Menu image;
  image.Metrics = MenuMetrics::Scaled(2, 1);
  image.Width = 120;
  const int columns = image.Metrics.TextWidth(image.Width), rows = image.Metrics.RowHeight;
  ASSERT_EQ(columns, 78);
  image.RGB.assign(size_t(3) * rows * columns * 3, 255);
  uint8_t* dark = &image.RGB[(size_t(rows + 10) * columns + 3) * 3];
  dark[0] = dark[1] = dark[2] = 40;
  const MenuFrame f = RenderMenu(image, 3, 0, 1);
  ASSERT_EQ(std::tie(f.Width, f.Height), std::make_tuple(120, 3 * 34 + 12));
  auto at = [&](int x, int y) {
    const uint8_t* p = &f.RGBA[(size_t(y) * f.Width + x) * 4];
    return RGB(p[0], p[1], p[2]);
  };
  const RGB grey(166, 166, 166), white(255, 255, 255), band(213, 230, 246), black(0, 0, 0);
  EXPECT_EQ(at(1, 50), grey);     // a two-pixel border
  EXPECT_EQ(at(3, 50), white);    // the hover band from x = 4 (the second item: rows 40 to 73)
  EXPECT_EQ(at(4, 50), band);
  EXPECT_EQ(at(4, 39), white);
  EXPECT_EQ(at(4, 40), band);
  EXPECT_EQ(at(115, 73), band);
  EXPECT_EQ(at(116, 73), white);
  EXPECT_EQ(at(4, 74), white);
  EXPECT_EQ(at(38 + 3, 40 + 10), RGB(40 * 213 / 255, 40 * 230 / 255, 40 * 246 / 255));  // text at x 38, on the band
  // the mark: a disc of radius 4 around (20, 6 + 18)
  EXPECT_EQ(at(20, 24), black);
  EXPECT_EQ(at(16, 24), black);
  EXPECT_EQ(at(15, 24), white);
  EXPECT_EQ(at(17, 21), black);
  EXPECT_EQ(at(16, 20), white);
  // an image that does not match its measures shows nothing
  image.RGB.pop_back();
  EXPECT_TRUE(RenderMenu(image, 3, 0, 1).RGBA.empty());
}

using tarvik::png::EncodeForTest;

TEST(DecodeMenuTest, Formats) {
  const uint8_t rgb[] = {1, 2, 3, 250, 251, 252, 0, 0, 0, 255, 255, 255, 9, 8, 7, 100, 150, 200};
  Menu m = DecodeMenu(EncodeForTest(3, 2, PNG_FORMAT_RGB, rgb));
  EXPECT_EQ(m.Width, 24);
  EXPECT_THAT(m.RGB, testing::ElementsAreArray(rgb));

  const uint8_t grey[] = {0, 128, 255};
  m = DecodeMenu(EncodeForTest(3, 1, PNG_FORMAT_GRAY, grey));
  EXPECT_THAT(m.RGB, testing::ElementsAre(0, 0, 0, 128, 128, 128, 255, 255, 255));

  // Alpha is dropped after it weighs the colour.
  const uint8_t rgba[] = {200, 100, 50, 128, 200, 100, 50, 255, 200, 100, 50, 0};
  m = DecodeMenu(EncodeForTest(3, 1, PNG_FORMAT_RGBA, rgba));
  EXPECT_EQ(m.Width, 24);
  EXPECT_THAT(m.RGB, testing::ElementsAre(100, 50, 25, 200, 100, 50, 0, 0, 0));

  // 16-bit samples give their high bytes.
  const uint16_t deep[] = {0x1234, 0xABCD, 0xFF00};
  m = DecodeMenu(EncodeForTest(1, 1, PNG_FORMAT_LINEAR_RGB, deep));
  EXPECT_THAT(m.RGB, testing::ElementsAre(0x12, 0xAB, 0xFF));
}

TEST(DecodeMenuTest, CorruptImageIsAFault) {
  const uint8_t rgb[12] = {};
  std::vector<uint8_t> png = EncodeForTest(2, 2, PNG_FORMAT_RGB, rgb);
  std::vector<uint8_t> cut(png.begin(), png.begin() + static_cast<ptrdiff_t>(png.size() / 2));
  EXPECT_THROW(DecodeMenu(cut), base::Fault);
  const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_THROW(DecodeMenu(junk), base::Fault);
  EXPECT_THROW(DecodeMenu({}), base::Fault);
}

}  // namespace
}  // namespace orvpanel

namespace orvpanel {
namespace {

TEST(DecodeMenuTest, BuiltInWindowFunctionMenuFitsAPopup) {
  const Menu& m = WindowFunctionMenu();
  EXPECT_EQ(&m, &WindowFunctionMenu());  // decoded once
  ASSERT_GT(m.Width, 21);
  EXPECT_LE(m.Width, menuMaxWidth);
  // Whole 17-pixel rows, one per item, at most a full menu of them.
  const size_t rowBytes = static_cast<size_t>(m.Width - 21) * 3;
  ASSERT_EQ(m.RGB.size() % (rowBytes * menuRowHeight), 0u);
  const size_t items = m.RGB.size() / (rowBytes * menuRowHeight);
  EXPECT_GE(items, 1u);
  EXPECT_LE(items, static_cast<size_t>(menuMaxItems));
  // Dark text on white: both occur.
  EXPECT_NE(std::count(m.RGB.begin(), m.RGB.end(), 255), 0);
  EXPECT_NE(std::count_if(m.RGB.begin(), m.RGB.end(), [](uint8_t v) { return v < 64; }), 0);
}

}  // namespace
}  // namespace orvpanel
