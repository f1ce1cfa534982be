// The child window against a real X server: the test plays the host with its
// own connection, makes the host's window and drives input.
#include <dirent.h>
#include <dlfcn.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tarvik/pkg/ui/native/keyboard.h"
#include "tarvik/pkg/ui/native/native.h"
#include "tests/support/xvfb/host.h"
#include "tests/support/xvfb/xvfb.h"

// Every PutImage and ShmPutImage the window sends passes through here on its
// way to the X library, so a test can see how a frame is cut into requests;
// ShmAttach passes through here too, so a test can make the server refuse it.
namespace {
struct putRecord {
  bool shm;
  int x, y, w, h;
  friend bool operator==(const putRecord&, const putRecord&) = default;
};
std::vector<putRecord>* putLog = nullptr;
bool refuseShmAttach = false;

template <class Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" xcb_void_cookie_t xcb_put_image(xcb_connection_t* c, uint8_t format, xcb_drawable_t drawable,
                                           xcb_gcontext_t gc, uint16_t width, uint16_t height, int16_t dstX,
                                           int16_t dstY, uint8_t leftPad, uint8_t depth, uint32_t length,
                                           const uint8_t* data) {
  using Fn = xcb_void_cookie_t (*)(xcb_connection_t*, uint8_t, xcb_drawable_t, xcb_gcontext_t, uint16_t, uint16_t,
                                   int16_t, int16_t, uint8_t, uint8_t, uint32_t, const uint8_t*);
  static const Fn real = next<Fn>("xcb_put_image");
  if (putLog) putLog->push_back({false, dstX, dstY, width, height});
  return real(c, format, drawable, gc, width, height, dstX, dstY, leftPad, depth, length, data);
}

extern "C" xcb_void_cookie_t xcb_shm_put_image(xcb_connection_t* c, xcb_drawable_t drawable, xcb_gcontext_t gc,
                                               uint16_t totalWidth, uint16_t totalHeight, uint16_t srcX,
                                               uint16_t srcY, uint16_t srcWidth, uint16_t srcHeight, int16_t dstX,
                                               int16_t dstY, uint8_t depth, uint8_t format, uint8_t sendEvent,
                                               xcb_shm_seg_t shmseg, uint32_t offset) {
  using Fn = xcb_void_cookie_t (*)(xcb_connection_t*, xcb_drawable_t, xcb_gcontext_t, uint16_t, uint16_t, uint16_t,
                                   uint16_t, uint16_t, uint16_t, int16_t, int16_t, uint8_t, uint8_t, uint8_t,
                                   xcb_shm_seg_t, uint32_t);
  static const Fn real = next<Fn>("xcb_shm_put_image");
  if (putLog) putLog->push_back({true, dstX, dstY, srcWidth, srcHeight});
  return real(c, drawable, gc, totalWidth, totalHeight, srcX, srcY, srcWidth, srcHeight, dstX, dstY, depth, format,
              sendEvent, shmseg, offset);
}

extern "C" xcb_void_cookie_t xcb_shm_attach_checked(xcb_connection_t* c, xcb_shm_seg_t shmseg, uint32_t shmid,
                                                    uint8_t readOnly) {
  using Fn = xcb_void_cookie_t (*)(xcb_connection_t*, xcb_shm_seg_t, uint32_t, uint8_t);
  static const Fn real = next<Fn>("xcb_shm_attach_checked");
  // A segment the server cannot attach, as a remote server would see it.
  return real(c, shmseg, refuseShmAttach ? 0x7FFFFFFFu : shmid, readOnly);
}

namespace tarvik::native {
namespace {

using tests::xvfb::Host;
using tests::xvfb::Server;
namespace pixfmt = internal::pixfmt;

int openFds() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) n++;
    closedir(d);
  }
  return n;
}

// An RGBA frame with a pattern that differs in every row and column.
struct Frame {
  int w, h;
  std::vector<uint8_t> pix;
  Frame(int w_, int h_, int seed) : w(w_), h(h_), pix(static_cast<size_t>(w_) * h_ * 4) {
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        uint8_t* p = &pix[(static_cast<size_t>(y) * w + x) * 4];
        p[0] = static_cast<uint8_t>(x * 3 + seed);
        p[1] = static_cast<uint8_t>(y * 5 + seed * 7);
        p[2] = static_cast<uint8_t>((x ^ y) + seed * 13);
        p[3] = 255;
      }
    }
  }
  Image image() const { return Image{pix, 4 * w, Rect{0, 0, w, h}}; }
};

// What the server should hold for a frame: the conversion for its visual.
std::vector<uint8_t> expected(const pixfmt::Visual& v, const Frame& f, int w, int h) {
  std::vector<uint8_t> out(static_cast<size_t>(v.Stride(w)) * h);
  EXPECT_FALSE(v.Convert(out, f.image(), w, h, 0, h));
  return out;
}

// Compares two server images, ignoring the unused byte of 24-bit pixels in
// 32-bit units.
void expectSameImage(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, bool skipPad, int stride) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++) {
    if (skipPad && i % 4 == 3) continue;
    if (got[i] != want[i]) {
      FAIL() << "first difference at row " << i / stride << " byte " << i % stride << ": got " << int(got[i])
             << ", want " << int(want[i]);
    }
  }
}

class Recorder {
 public:
  std::vector<Event> events;
  bool consume = false;
  Handler handler() {
    return [this](Window&, const Event& ev) {
      events.push_back(ev);
      return consume;
    };
  }
  int count(EventKind k) const {
    int n = 0;
    for (const Event& e : events) n += e.Kind == k;
    return n;
  }
  const Event* last(EventKind k) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->Kind == k) return &*it;
    }
    return nullptr;
  }
};

class X11Test : public testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = Server::Must({1024, 768, 24}).release(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    setenv("DISPLAY", server_->Display().c_str(), 1);
    host = std::make_unique<Host>(server_->Display());
    parent = host->CreateWindow(0, 0, 600, 500, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE);
  }
  void TearDown() override { host.reset(); }

  std::shared_ptr<Window> open(Recorder& rec, Size size = {476, 413}, InputMask input = InputHover | InputKeyboard,
                               bool passive = false) {
    auto w = Open(X11EmbedWindowID, parent, Options{size, "Test Panel", input, rec.handler(), passive});
    EXPECT_TRUE(w.has_value()) << (w ? "" : w.error().Text());
    return w ? *w : nullptr;
  }

  // Pumps until cond holds (or a generous timeout passes).
  static bool pumpUntil(Window& w, const std::function<bool()>& cond) {
    return tests::xvfb::Eventually([&] {
      w.Pump(64);
      return cond();
    });
  }

  // The host's next forwarded key event, or none within a short wait.
  tests::xvfb::Reply<xcb_generic_event_t> hostKey(int timeoutMs = 3000) {
    return host->WaitEvent(
        [](const xcb_generic_event_t* e) {
          uint8_t t = e->response_type & 0x7F;
          return t == XCB_KEY_PRESS || t == XCB_KEY_RELEASE;
        },
        timeoutMs);
  }

  // The window's pixels once the server has handled everything the window
  // sent (Alive waits for an answer on the window's own connection).
  std::vector<uint8_t> readBack(Window& w, int width, int height) {
    EXPECT_TRUE(w.Alive());
    return host->GetImage(w.X11Window(), width, height);
  }

  pixfmt::Visual visual24() const { return pixfmt::Visual{24, 32, 32, false, 0xFF0000, 0xFF00, 0xFF}; }

  static Server* server_;
  std::unique_ptr<Host> host;
  xcb_window_t parent = 0;
};
Server* X11Test::server_ = nullptr;

TEST_F(X11Test, OpenFailuresLeaveNothingBehind) {
  Recorder rec;
  const int fds = openFds();
  const size_t rootChildren = host->Children(host->Root()).size();

  xcb_window_t gone = host->CreateWindow(0, 0, 10, 10);
  xcb_destroy_window(host->Conn(), gone);
  xcb_window_t inputOnly = xcb_generate_id(host->Conn());
  xcb_create_window(host->Conn(), 0, inputOnly, host->Root(), 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_ONLY, 0, 0,
                    nullptr);
  host->Sync();

  struct Case {
    const char* name;
    Platform platform;
    uintptr_t parent;
    Size size;
    const char* want;
  } cases[] = {
      {"zero parent", X11EmbedWindowID, 0, {10, 10}, "native: invalid parent or size"},
      {"zero width", X11EmbedWindowID, parent, {0, 10}, "native: invalid parent or size"},
      {"negative height", X11EmbedWindowID, parent, {10, -1}, "native: invalid parent or size"},
      {"other platform", "HWND", parent, {10, 10}, "native: unsupported"},
      {"destroyed parent", X11EmbedWindowID, gone, {10, 10}, "native: parent window is gone"},
      {"input-only parent", X11EmbedWindowID, inputOnly, {10, 10}, "native: X11 parent is not an InputOutput window"},
  };
  for (const Case& c : cases) {
    auto w = Open(c.platform, c.parent, Options{c.size, "x", 0, rec.handler(), false});
    ASSERT_FALSE(w.has_value()) << c.name;
    EXPECT_EQ(w.error().Text(), c.want) << c.name;
  }
  auto w = Open(X11EmbedWindowID, gone, Options{{10, 10}, "", 0, nullptr, true});
  ASSERT_FALSE(w.has_value());
  EXPECT_TRUE(base::Is(w.error(), ErrParentGone));

  setenv("DISPLAY", ":4987", 1);
  w = Open(X11EmbedWindowID, parent, Options{{10, 10}, "", 0, nullptr, false});
  ASSERT_FALSE(w.has_value());
  EXPECT_THAT(w.error().Text(), testing::StartsWith("native: cannot connect to the X server \":4987\""));

  EXPECT_EQ(openFds(), fds) << "a failed Open kept a connection";
  EXPECT_THAT(host->Children(parent), testing::IsEmpty());
  EXPECT_EQ(host->Children(host->Root()).size(), rootChildren + 1);  // the input-only window
}

TEST_F(X11Test, ChildIsAnXEmbedClientOfTheParent) {
  Recorder rec;
  auto w = open(rec);
  ASSERT_TRUE(w);
  EXPECT_THAT(host->Children(parent), testing::ElementsAre(w->X11Window()));
  xcb_atom_t info = host->Atom("_XEMBED_INFO");
  tests::xvfb::Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
      host->Conn(), xcb_get_property(host->Conn(), 0, w->X11Window(), info, info, 0, 2), nullptr));
  ASSERT_TRUE(p);
  ASSERT_EQ(xcb_get_property_value_length(p.get()), 8);
  auto* words = static_cast<uint32_t*>(xcb_get_property_value(p.get()));
  EXPECT_EQ(words[0], 0u);
  EXPECT_EQ(words[1], 1u);
  tests::xvfb::Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(
      host->Conn(), xcb_get_property(host->Conn(), 0, w->X11Window(), XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 64),
      nullptr));
  ASSERT_TRUE(name);
  EXPECT_EQ(std::string(static_cast<char*>(xcb_get_property_value(name.get())),
                        xcb_get_property_value_length(name.get())),
            "Test Panel");
  EXPECT_TRUE(w->Alive());
  w->Close();
  w->Close();  // a second Close does nothing
  EXPECT_FALSE(w->Alive());
  host->Sync();
  EXPECT_THAT(host->Children(parent), testing::IsEmpty());
  EXPECT_TRUE(base::Is(w->Resize({10, 10}), ErrClosed));
  EXPECT_EQ(w->Pump(10), 0);
}

// Shared-memory segments created by this process that still exist, read
// from the kernel's table (what ipcs -m shows; columns key, shmid, perms,
// size, cpid, ...).
int ownSegments() {
  std::ifstream in("/proc/sysvipc/shm");
  std::string line;
  std::getline(in, line);
  int n = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    long key, id, perms, size, cpid;
    if (fields >> key >> id >> perms >> size >> cpid && cpid == getpid()) n++;
  }
  return n;
}

// How frames reach the server: through shared memory when the server offers
// it, with plain PutImage when it does not or refuses the segment.
struct PresentMode {
  const char* name;
  std::vector<std::string> xvfbArgs;
  bool refuse;
  bool shm;  // whether ShmPutImage is expected
};

class X11PresentTest : public testing::TestWithParam<PresentMode> {
 protected:
  void SetUp() override {
    server = Server::Must({1024, 768, 24}, GetParam().xvfbArgs);
    setenv("DISPLAY", server->Display().c_str(), 1);
    host = std::make_unique<Host>(server->Display());
    parent = host->CreateWindow(0, 0, 600, 500);
    refuseShmAttach = GetParam().refuse;
  }
  void TearDown() override {
    putLog = nullptr;
    refuseShmAttach = false;
    host.reset();
    server.reset();
  }
  std::shared_ptr<Window> open(Size size = {476, 413}) {
    auto w = Open(X11EmbedWindowID, parent, Options{size, "", InputHover, nullptr, false});
    EXPECT_TRUE(w.has_value()) << (w ? "" : w.error().Text());
    return w ? *w : nullptr;
  }
  std::vector<uint8_t> readBack(Window& w, int width, int height) {
    EXPECT_TRUE(w.Alive());
    return host->GetImage(w.X11Window(), width, height);
  }

  std::unique_ptr<Server> server;
  std::unique_ptr<Host> host;
  xcb_window_t parent = 0;
  const pixfmt::Visual v{24, 32, 32, false, 0xFF0000, 0xFF00, 0xFF};
};

TEST_P(X11PresentTest, FramesRowsAndRectanglesReadBack) {
  const bool shm = GetParam().shm;
  auto w = open();
  ASSERT_TRUE(w);
  const int stride = v.Stride(476);
  Frame a(476, 413, 1), b(476, 413, 2), c(476, 413, 3);
  std::vector<putRecord> puts;
  putLog = &puts;

  // A whole frame. Through shared memory it is one request; with PutImage
  // 413 rows of 1904 bytes go out in bands of 137 rows (the server's
  // 65535-unit request limit holds 262116 bytes of pixels).
  ASSERT_EQ(xcb_get_setup(host->Conn())->maximum_request_length, 65535);
  ASSERT_FALSE(w->Present(a.image()));
  if (shm) {
    EXPECT_THAT(puts, testing::ElementsAre(putRecord{true, 0, 0, 476, 413}));
  } else {
    EXPECT_THAT(puts, testing::ElementsAre(putRecord{false, 0, 0, 476, 137}, putRecord{false, 0, 137, 476, 137},
                                           putRecord{false, 0, 274, 476, 137}, putRecord{false, 0, 411, 476, 2}));
  }
  std::vector<uint8_t> want = expected(v, a, 476, 413);
  expectSameImage(readBack(*w, 476, 413), want, true, stride);

  // Only the rectangle's rows are sent over a valid frame of the same size;
  // resizing to the current size keeps the frame valid.
  ASSERT_FALSE(w->Resize({476, 413}));
  puts.clear();
  ASSERT_FALSE(w->PresentRect(b.image(), Rect{10, 100, 20, 150}));
  EXPECT_THAT(puts, testing::ElementsAre(putRecord{shm, 0, 100, 476, 50}));
  const std::vector<uint8_t> wantB = expected(v, b, 476, 413);
  std::copy(wantB.begin() + 100 * stride, wantB.begin() + 150 * stride, want.begin() + 100 * stride);
  expectSameImage(readBack(*w, 476, 413), want, true, stride);

  // Rectangles convert and send only their own pixels: c's pixels appear
  // inside them and nowhere else. Parts outside the image are cut off, empty
  // ones send nothing, and a tall narrow one still goes out in bands that
  // fit one request.
  puts.clear();
  const Rect rects[] = {{5, 7, 45, 30}, {400, 300, 500, 450}, {60, 60, 60, 90}, {-20, 200, 3, 203},
                        {200, 0, 201, 413}};
  ASSERT_FALSE(w->PresentRects(c.image(), rects));
  EXPECT_THAT(puts, testing::ElementsAre(putRecord{shm, 5, 7, 40, 23}, putRecord{shm, 400, 300, 76, 113},
                                         putRecord{shm, 0, 200, 3, 3}, putRecord{shm, 200, 0, 1, 413}));
  const std::vector<uint8_t> wantC = expected(v, c, 476, 413);
  for (const Rect& r : {Rect{5, 7, 45, 30}, Rect{400, 300, 476, 413}, Rect{0, 200, 3, 203}, Rect{200, 0, 201, 413}}) {
    for (int y = r.Y0; y < r.Y1; y++) {
      std::copy(wantC.begin() + y * stride + 4 * r.X0, wantC.begin() + y * stride + 4 * r.X1,
                want.begin() + y * stride + 4 * r.X0);
    }
  }
  expectSameImage(readBack(*w, 476, 413), want, true, stride);
  puts.clear();
  const Rect outside{500, 0, 600, 10};
  ASSERT_FALSE(w->PresentRects(a.image(), std::span<const Rect>(&outside, 1)));
  ASSERT_FALSE(w->PresentRects(a.image(), {}));
  EXPECT_THAT(puts, testing::IsEmpty());

  // In the editor's rhythm (a pump between frames) a present waits for
  // nothing, whichever way it sends. (The first pumps may answer an Expose
  // by sending the frame again.)
  while (w->Pump(64) > 0) {
  }
  w->Pump(64);
  const uint64_t trips = w->X11RoundTrips();
  ASSERT_FALSE(w->PresentRects(a.image(), rects));
  EXPECT_EQ(w->X11RoundTrips(), trips);

  // After a real size change a rectangle presents the whole frame, and a
  // frame of another size is scaled to the window.
  ASSERT_FALSE(w->Resize({300, 200}));
  puts.clear();
  ASSERT_FALSE(w->PresentRects(b.image(), rects));
  putLog = nullptr;
  EXPECT_THAT(puts, testing::ElementsAre(putRecord{shm, 0, 0, 300, 200}));
  expectSameImage(readBack(*w, 300, 200), expected(v, b, 300, 200), true, v.Stride(300));
}

// Shared segments live exactly as long as the window (or popup) that uses
// them: closing releases them, and a refused or unavailable segment leaves
// nothing behind.
TEST_P(X11PresentTest, SegmentsAreReleased) {
  const int shm = GetParam().shm ? 1 : 0;
  ASSERT_EQ(ownSegments(), 0);
  auto w = open({120, 90});
  ASSERT_TRUE(w);
  Frame f(120, 90, 4);
  ASSERT_FALSE(w->Present(f.image()));
  EXPECT_EQ(ownSegments(), shm);
  auto p = w->OpenPopup(PopupOptions{{130, 0}, false, {40, 30}, "", nullptr});  // beside the window
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  ASSERT_FALSE((*p)->Present(f.image()));
  EXPECT_EQ(ownSegments(), 2 * shm);
  // A size change replaces the segment.
  ASSERT_FALSE(w->Resize({100, 80}));
  ASSERT_FALSE(w->Present(f.image()));
  EXPECT_TRUE(tests::xvfb::Eventually([&] { return ownSegments() == 2 * shm; }));
  expectSameImage(readBack(*w, 100, 80), expected(v, f, 100, 80), true, v.Stride(100));
  (*p)->Close();
  EXPECT_TRUE(tests::xvfb::Eventually([&] { return ownSegments() == shm; }));
  w->Close();
  EXPECT_TRUE(tests::xvfb::Eventually([&] { return ownSegments() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Modes, X11PresentTest,
                         testing::Values(PresentMode{"SharedMemory", {}, false, true},
                                         PresentMode{"NoExtension", {"-extension", "MIT-SHM"}, false, false},
                                         PresentMode{"AttachRefused", {}, true, false}),
                         [](const testing::TestParamInfo<PresentMode>& i) { return i.param.name; });

// What the server loses of the picture is sent again from the stored frame,
// exactly the rectangles it lost and once per series; an exposure that the
// server made before the window's last whole frame reached it needs nothing.
TEST_F(X11Test, ExposureResendsWhatWasLostOncePerSeries) {
  Recorder rec;
  auto w = open(rec);
  ASSERT_TRUE(w);
  std::vector<putRecord> puts;
  putLog = &puts;
  Frame a(476, 413, 3);
  EXPECT_FALSE(w->HasFrame());
  ASSERT_FALSE(w->Present(a.image()));
  EXPECT_TRUE(w->HasFrame());
  puts.clear();
  ASSERT_TRUE(pumpUntil(*w, [&] { return rec.count(EventExpose) >= 1; }));  // the first mapping
  EXPECT_THAT(puts, testing::IsEmpty());
  rec.events.clear();

  // Unmapping a window that another one still overlaps exposes a region with
  // a hole: several rectangles in one series, one Expose for them, and only
  // their pixels sent.
  xcb_window_t under = host->CreateWindow(50, 50, 200, 200);
  xcb_window_t over = host->CreateWindow(100, 100, 50, 50);
  xcb_unmap_window(host->Conn(), under);
  host->Sync();
  ASSERT_TRUE(pumpUntil(*w, [&] { return rec.count(EventExpose) >= 1; }));
  w->Pump(64);
  EXPECT_EQ(rec.count(EventExpose), 1);
  int64_t sent = 0;
  for (const putRecord& p : puts) {
    EXPECT_TRUE(p.x >= 50 && p.y >= 50 && p.x + p.w <= 250 && p.y + p.h <= 250) << p.x << "," << p.y;
    EXPECT_FALSE(p.x < 150 && p.x + p.w > 100 && p.y < 150 && p.y + p.h > 100) << "under the covering window";
    sent += int64_t{p.w} * p.h;
  }
  EXPECT_EQ(sent, 200 * 200 - 50 * 50);
  puts.clear();
  xcb_destroy_window(host->Conn(), over);
  xcb_destroy_window(host->Conn(), under);
  host->Sync();
  ASSERT_TRUE(pumpUntil(*w, [&] { return rec.count(EventExpose) >= 2; }));
  putLog = nullptr;
  ASSERT_THAT(puts, testing::ElementsAre(putRecord{puts.at(0).shm, 100, 100, 50, 50}));
  const pixfmt::Visual v = visual24();
  expectSameImage(readBack(*w, 476, 413), expected(v, a, 476, 413), true, v.Stride(476));

  // A size change drops the stored frame until the next present.
  ASSERT_FALSE(w->Resize({300, 200}));
  EXPECT_FALSE(w->HasFrame());
  ASSERT_FALSE(w->Present(a.image()));
  EXPECT_TRUE(w->HasFrame());
}

TEST_F(X11Test, PointerButtonsAndWheel) {
  Recorder rec;
  auto w = open(rec);
  ASSERT_TRUE(w);
  ASSERT_TRUE(pumpUntil(*w, [&] { return rec.count(EventExpose) >= 1; }));
  host->MovePointer(700, 600);  // outside
  w->Pump(64);
  rec.events.clear();

  host->MovePointer(30, 40);
  host->MovePointer(31, 42);
  ASSERT_TRUE(pumpUntil(*w, [&] {
    const Event* m = rec.last(EventPointerMove);
    return rec.count(EventPointerEnter) == 1 && m && m->X == 31 && m->Y == 42;
  }));
  const Event* enter = rec.last(EventPointerEnter);
  EXPECT_EQ(enter->X, 30);
  EXPECT_EQ(enter->Y, 40);

  host->Button(1, true);
  host->MovePointer(35, 45);
  host->Button(1, false);
  ASSERT_TRUE(pumpUntil(*w, [&] { return rec.count(EventPointerUp) == 1; }));
  const Event* down = rec.last(EventPointerDown);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->Button, ButtonLeft);
  EXPECT_EQ(down->RawButton, 1u);
  EXPECT_EQ(down->Clicks, 1);
  EXPECT_EQ(down->Buttons, 0);  // the state before the press
  const Event* drag = rec.last(EventPointerMove);
  EXPECT_EQ(drag->Buttons, 1 << ButtonLeft);
  EXPECT_EQ(drag->X, 35);
  const Event* up = rec.last(EventPointerUp);
  EXPECT_EQ(up->Buttons, 1 << ButtonLeft);
  EXPECT_EQ(up->X, 35);
  EXPECT_EQ(up->Y, 45);

  rec.events.clear();
  for (uint8_t b : {4, 5, 6, 7}) host->Click(b);
  host->Click(3);
  ASSERT_TRUE(pumpUntil(*w, [&] { return rec.count(EventPointerUp) == 1; }));
  std::vector<std::tuple<int, double, double, uint32_t>> wheel;
  for (const Event& e : rec.events) {
    if (e.Kind == EventWheel) wheel.emplace_back(e.Clicks, e.WheelX, e.WheelY, e.RawButton);
  }
  EXPECT_THAT(wheel, testing::ElementsAre(std::tuple(1, 0.0, 1.0, 4u), std::tuple(1, 0.0, -1.0, 5u),
                                          std::tuple(1, -1.0, 0.0, 6u), std::tuple(1, 1.0, 0.0, 7u)));
  // Wheel releases produce nothing: after the four notches comes button 3.
  ASSERT_EQ(rec.events.size(), 6u);
  EXPECT_EQ(rec.events[4].Kind, EventPointerDown);
  EXPECT_EQ(rec.events[4].Button, ButtonRight);

  host->MovePointer(700, 600);
  ASSERT_TRUE(pumpUntil(*w, [&] { return rec.count(EventPointerLeave) == 1; }));
}

TEST_F(X11Test, FocusFromXEmbedMessages) {
  Recorder rec;
  auto w = open(rec, {100, 100}, 0);
  ASSERT_TRUE(w);
  ASSERT_TRUE(pumpUntil(*w, [&] { return rec.count(EventExpose) >= 1; }));
  rec.events.clear();
  // Without input a focus-in is not reported; a deactivation still is.
  host->SendEmbed(w->X11Window(), 4);
  host->SendEmbed(w->X11Window(), 2);
  ASSERT_TRUE(pumpUntil(*w, [&] { return rec.count(EventFocusOut) == 1; }));
  EXPECT_EQ(rec.count(EventFocusIn), 0);

  w->SetInput(InputKeyboard);
  host->SendEmbed(w->X11Window(), 4);
  host->SendEmbed(w->X11Window(), 1);  // XEMBED_WINDOW_ACTIVATE: ignored
  host->SendEmbed(w->X11Window(), 5);
  ASSERT_TRUE(pumpUntil(*w, [&] { return rec.count(EventFocusOut) == 2; }));
  std::vector<EventKind> kinds;
  for (const Event& e : rec.events) kinds.push_back(e.Kind);
  EXPECT_THAT(kinds, testing::ElementsAre(EventFocusOut, EventFocusIn, EventFocusOut));
}

TEST_F(X11Test, HostDestroyingTheParentKillsTheWindow) {
  Recorder rec;
  auto w = open(rec);
  ASSERT_TRUE(w);
  Frame a(476, 413, 1);
  xcb_destroy_window(host->Conn(), parent);
  host->Sync();
  ASSERT_TRUE(pumpUntil(*w, [&] { return rec.count(EventDestroyed) == 1; }));
  EXPECT_FALSE(w->Alive());
  EXPECT_TRUE(base::Is(w->Present(a.image()), ErrParentGone));
  EXPECT_EQ(w->Resize({10, 10}).Text(), "native: parent window is gone");
  EXPECT_FALSE(w->Capture());
  EXPECT_FALSE(w->OpenPopup(PopupOptions{{}, true, {10, 10}, "", nullptr}).has_value());
  w->SetInput(0);
  w->Pump(64);
  w->Close();
  EXPECT_FALSE(w->Alive());
}

TEST_F(X11Test, PassiveWindowShowsFramesAsBackground) {
  Recorder rec;
  auto w = open(rec, {120, 80}, 0, true);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->Pump(10), 0);
  const pixfmt::Visual v = visual24();
  Frame a(120, 80, 5);
  ASSERT_FALSE(w->Present(a.image()));
  expectSameImage(readBack(*w, 120, 80), expected(v, a, 120, 80), true, v.Stride(120));

  ASSERT_FALSE(w->Resize({60, 40}));
  ASSERT_FALSE(w->Present(a.image()));
  expectSameImage(readBack(*w, 60, 40), expected(v, a, 60, 40), true, v.Stride(60));
  EXPECT_TRUE(base::Is(w->OpenPopup(PopupOptions{{}, true, {10, 10}, "", nullptr}).error(), ErrUnsupported));

  // Without any pump the window notices a vanished parent on its next request.
  xcb_destroy_window(host->Conn(), parent);
  host->Sync();
  EXPECT_TRUE(base::Is(w->Present(a.image()), ErrParentGone));
  EXPECT_FALSE(w->Alive());
  const int fds = openFds();
  w->Close();
  EXPECT_EQ(openFds(), fds - 1);  // the connection is gone, and the draining task with it
}

TEST_F(X11Test, PumpCostsOneRoundTrip) {
  Recorder rec;
  auto w = open(rec);
  ASSERT_TRUE(w);
  ASSERT_TRUE(pumpUntil(*w, [&] { return rec.count(EventExpose) >= 1; }));
  while (w->Pump(64) > 0) {
  }
  const uint64_t before = w->X11RoundTrips();
  EXPECT_EQ(w->Pump(64), 0);
  EXPECT_EQ(w->X11RoundTrips() - before, 1u);
}

TEST_F(X11Test, CaptureGrabsThePointer) {
  Recorder rec;
  auto w = open(rec);
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->Capture());
  // While grabbed, another client cannot take the pointer.
  tests::xvfb::Reply<xcb_grab_pointer_reply_t> other(xcb_grab_pointer_reply(
      host->Conn(),
      xcb_grab_pointer(host->Conn(), 0, host->Root(), 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, 0, 0,
                       XCB_CURRENT_TIME),
      nullptr));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, XCB_GRAB_STATUS_ALREADY_GRABBED);
  // Presses come to the window wherever they are.
  host->MovePointer(550, 450);
  host->Click(1);
  ASSERT_TRUE(pumpUntil(*w, [&] { return rec.count(EventPointerUp) == 1; }));
  ASSERT_EQ(rec.count(EventPointerDown), 1);
  EXPECT_EQ(rec.last(EventPointerDown)->X, 550);
  w->ReleaseCapture();
  w->Pump(1);  // flushes the release
  xcb_grab_pointer(host->Conn(), 0, host->Root(), 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, 0, 0, XCB_CURRENT_TIME);
  host->Sync();
  EXPECT_FALSE(w->Capture());
  xcb_ungrab_pointer(host->Conn(), XCB_CURRENT_TIME);
  host->Sync();
}

// A drag holds the pointer from the press that started it until the release
// of its button, and not a moment longer: nothing pressed after the release
// is taken from its window, and nothing pressed during the hold is lost.
TEST_F(X11Test, CaptureOfAPressEndsWithItsRelease) {
  Recorder rec;
  auto w = open(rec);
  ASSERT_TRUE(w);
  ASSERT_TRUE(pumpUntil(*w, [&] { return rec.count(EventExpose) >= 1; }));
  auto otherGrab = [&] {
    tests::xvfb::Reply<xcb_grab_pointer_reply_t> r(xcb_grab_pointer_reply(
        host->Conn(),
        xcb_grab_pointer(host->Conn(), 0, host->Root(), 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, 0, 0,
                         XCB_CURRENT_TIME),
        nullptr));
    const int status = r ? r->status : -1;
    if (status == XCB_GRAB_STATUS_SUCCESS) xcb_ungrab_pointer(host->Conn(), XCB_CURRENT_TIME);
    host->Sync();
    return status;
  };
  host->MovePointer(100, 100);
  host->Button(1, true);
  ASSERT_TRUE(pumpUntil(*w, [&] { return rec.count(EventPointerDown) == 1; }));
  EXPECT_TRUE(w->Capture());
  EXPECT_EQ(otherGrab(), XCB_GRAB_STATUS_ALREADY_GRABBED);
  host->MovePointer(550, 450);  // outside the window, on the host's
  host->Click(3);
  host->Button(1, false);
  host->Sync();
  EXPECT_EQ(otherGrab(), XCB_GRAB_STATUS_SUCCESS);  // without ReleaseCapture
  ASSERT_TRUE(pumpUntil(*w, [&] { return rec.count(EventPointerUp) == 2; }));
  ASSERT_EQ(rec.count(EventPointerDown), 2);
  EXPECT_EQ(rec.last(EventPointerDown)->Button, ButtonRight);
  EXPECT_EQ(rec.last(EventPointerDown)->X, 550);
  EXPECT_EQ(rec.last(EventPointerUp)->Button, ButtonLeft);
  w->ReleaseCapture();  // nothing left to end
  EXPECT_EQ(otherGrab(), XCB_GRAB_STATUS_SUCCESS);
}

class X11KeyTest : public X11Test {
 protected:
  // Sends a key to the window as the server would deliver it and pumps until
  // the window has taken it.
  void send(Window& w, bool press, uint8_t code, uint16_t state, uint32_t time) {
    host->SendKey(w.X11Window(), press, code, state, time);
    w.Pump(64);
  }
};

TEST_F(X11KeyTest, KeysymChoiceWithTheServerKeymap) {
  Recorder rec;
  auto w = open(rec);
  ASSERT_TRUE(w);
  const uint8_t a = host->Keycode('a'), one = host->Keycode('1'), kp7 = host->Keycode(0xFF95);
  ASSERT_TRUE(a && one && kp7) << "the server's keymap lacks a, 1 or KP_Home";
  // Num_Lock's modifier bit in this server's map.
  uint16_t numLock = 0;
  {
    tests::xvfb::Reply<xcb_get_modifier_mapping_reply_t> mm(
        xcb_get_modifier_mapping_reply(host->Conn(), xcb_get_modifier_mapping(host->Conn()), nullptr));
    ASSERT_TRUE(mm);
    const uint8_t nl = host->Keycode(0xFF7F);
    const uint8_t* codes = xcb_get_modifier_mapping_keycodes(mm.get());
    for (int i = 0; i < 8 * mm->keycodes_per_modifier; i++) {
      if (nl && codes[i] == nl) numLock = static_cast<uint16_t>(1 << (i / mm->keycodes_per_modifier));
    }
    ASSERT_NE(numLock, 0) << "Num_Lock is on no modifier";
  }
  struct Case {
    const char* name;
    uint8_t code;
    uint16_t state;
    uint32_t sym;
    int32_t rune;
    Key key;
  } cases[] = {
      {"a", a, 0, 'a', 'a', KeyNone},
      {"caps lock", a, xLockMask, 'A', 'A', KeyNone},
      {"caps lock and shift", a, xLockMask | xShiftMask, 'A', 'A', KeyNone},
      {"caps lock on a digit", one, xLockMask, '1', '1', KeyNone},
      {"control clears the rune", a, xControlMask, 'a', 0, KeyNone},
      {"num lock on the keypad", kp7, numLock, 0xFFB7, '7', KeyNone},
      {"num lock and shift", kp7, static_cast<uint16_t>(numLock | xShiftMask), 0xFF95, 0, KeyHome},
      {"keypad without num lock", kp7, 0, 0xFF95, 0, KeyHome},
  };
  rec.consume = true;
  uint32_t time = 100;
  for (const Case& c : cases) {
    rec.events.clear();
    send(*w, true, c.code, c.state, time++);
    send(*w, false, c.code, c.state, time++);
    ASSERT_TRUE(pumpUntil(*w, [&] { return rec.count(EventKeyUp) == 1; })) << c.name;
    const Event* e = rec.last(EventKeyDown);
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(e->RawKey, c.sym) << c.name;
    EXPECT_EQ(e->Rune, c.rune) << c.name;
    EXPECT_EQ(e->Key, c.key) << c.name;
    EXPECT_EQ(e->X11Keycode(), c.code) << c.name;
    EXPECT_EQ(e->RawState, c.state) << c.name;
  }

  // Put Shift_Lock on Lock: the window learns it from MappingNotify, and Lock
  // then selects the second column ('!' rather than '1').
  xcb_connection_t* hc = host->Conn();
  const xcb_setup_t* setup = xcb_get_setup(hc);
  tests::xvfb::Reply<xcb_get_keyboard_mapping_reply_t> km(xcb_get_keyboard_mapping_reply(
      hc, xcb_get_keyboard_mapping(hc, setup->min_keycode, uint8_t(setup->max_keycode - setup->min_keycode + 1)),
      nullptr));
  ASSERT_TRUE(km);
  const int per = km->keysyms_per_keycode;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(km.get());
  uint8_t spare = 0;
  for (int code = setup->max_keycode; code >= setup->min_keycode && !spare; code--) {
    bool empty = true;
    for (int c = 0; c < per; c++) empty = empty && syms[(code - setup->min_keycode) * per + c] == 0;
    if (empty) spare = static_cast<uint8_t>(code);
  }
  ASSERT_NE(spare, 0);
  tests::xvfb::Reply<xcb_get_modifier_mapping_reply_t> mm(
      xcb_get_modifier_mapping_reply(hc, xcb_get_modifier_mapping(hc), nullptr));
  ASSERT_TRUE(mm);
  const int perMod = mm->keycodes_per_modifier;
  std::vector<uint8_t> original(xcb_get_modifier_mapping_keycodes(mm.get()),
                                xcb_get_modifier_mapping_keycodes(mm.get()) + 8 * perMod);
  std::vector<xcb_keysym_t> shiftLock(static_cast<size_t>(per), 0);
  shiftLock[0] = 0xFFE6;
  xcb_change_keyboard_mapping(hc, 1, spare, static_cast<uint8_t>(per), shiftLock.data());
  std::vector<uint8_t> changed = original;
  for (int i = 0; i < perMod; i++) changed[static_cast<size_t>(perMod + i)] = i == 0 ? spare : 0;
  tests::xvfb::Reply<xcb_set_modifier_mapping_reply_t> set(xcb_set_modifier_mapping_reply(
      hc, xcb_set_modifier_mapping(hc, static_cast<uint8_t>(perMod), changed.data()), nullptr));
  ASSERT_TRUE(set);
  ASSERT_EQ(set->status, XCB_MAPPING_STATUS_SUCCESS);

  rec.events.clear();
  send(*w, true, one, xLockMask, time++);
  ASSERT_TRUE(pumpUntil(*w, [&] { return rec.count(EventKeyDown) == 1; }));
  EXPECT_EQ(rec.last(EventKeyDown)->RawKey, uint32_t('!'));
  EXPECT_EQ(rec.last(EventKeyDown)->Rune, '!');
  send(*w, false, one, xLockMask, time++);

  free(xcb_set_modifier_mapping_reply(hc, xcb_set_modifier_mapping(hc, static_cast<uint8_t>(perMod), original.data()),
                                      nullptr));
  std::vector<xcb_keysym_t> none(static_cast<size_t>(per), 0);
  xcb_change_keyboard_mapping(hc, 1, spare, static_cast<uint8_t>(per), none.data());
  host->Sync();
}

TEST_F(X11KeyTest, UnconsumedKeysGoToTheHostWithRepeatsAndRelease) {
  Recorder rec;
  auto w = open(rec);
  ASSERT_TRUE(w);
  const uint8_t code = host->Keycode('q');
  ASSERT_NE(code, 0);
  struct Sent {
    uint8_t type;
    uint32_t time;
    xcb_window_t event;
    xcb_window_t child;
  };
  std::vector<Sent> got;
  auto collect = [&](size_t n) {
    while (got.size() < n) {
      auto e = hostKey();
      if (!e) return false;
      auto* k = reinterpret_cast<xcb_key_press_event_t*>(e.get());
      EXPECT_TRUE(k->response_type & 0x80) << "not a sent event";
      EXPECT_EQ(k->detail, code);
      EXPECT_EQ(k->state, xShiftMask);
      got.push_back({uint8_t(k->response_type & 0x7F), k->time, k->event, k->child});
    }
    return true;
  };

  send(*w, true, code, xShiftMask, 1000);
  ASSERT_TRUE(collect(1));
  // The server's auto-repeat: release and press with one timestamp. The
  // handler now consumes the key, but the key stays with the host.
  rec.consume = true;
  send(*w, false, code, xShiftMask, 2000);
  send(*w, true, code, xShiftMask, 2000);
  send(*w, false, code, xShiftMask, 3000);
  ASSERT_TRUE(collect(4));
  EXPECT_EQ(rec.count(EventKeyDown), 2);
  EXPECT_EQ(rec.count(EventKeyUp), 2);
  const std::pair<uint8_t, uint32_t> want[] = {
      {XCB_KEY_PRESS, 1000}, {XCB_KEY_RELEASE, 2000}, {XCB_KEY_PRESS, 2000}, {XCB_KEY_RELEASE, 3000}};
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(got[i].type, want[i].first) << i;
    EXPECT_EQ(got[i].time, want[i].second) << i;
    EXPECT_EQ(got[i].event, parent) << i;
    EXPECT_EQ(got[i].child, w->X11Window()) << i;
  }

  // A copy the host sends back is dropped, once.
  rec.events.clear();
  send(*w, true, code, xShiftMask, 1000);
  send(*w, false, code, xShiftMask, 3000);
  w->Pump(64);
  EXPECT_THAT(rec.events, testing::IsEmpty());
  send(*w, false, code, xShiftMask, 3000);
  ASSERT_TRUE(pumpUntil(*w, [&] { return rec.count(EventKeyUp) == 1; }));
}

TEST_F(X11KeyTest, ConsumedKeysStayWithTheWindow) {
  Recorder rec;
  rec.consume = true;
  auto w = open(rec);
  ASSERT_TRUE(w);
  const uint8_t code = host->Keycode('w');
  send(*w, true, code, 0, 500);
  send(*w, false, code, 0, 501);
  ASSERT_TRUE(pumpUntil(*w, [&] { return rec.count(EventKeyUp) == 1; }));
  w->Pump(1);  // everything the window sent has reached the server
  host->Sync();
  EXPECT_FALSE(hostKey(0));
}

TEST_F(X11KeyTest, KeyTargetIsTheListeningAncestor) {
  // host top-level -> an intermediate window -> the child. With the top-level
  // listening, keys go there (child field = the intermediate); without, they
  // go to the direct parent with event mask 0, which reaches its creator.
  for (bool listening : {true, false}) {
    xcb_window_t top = host->CreateWindow(0, 0, 300, 300, listening ? XCB_EVENT_MASK_KEY_PRESS : 0);
    xcb_window_t mid = xcb_generate_id(host->Conn());
    xcb_create_window(host->Conn(), XCB_COPY_FROM_PARENT, mid, top, 10, 10, 200, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(host->Conn(), mid);
    host->Sync();
    Recorder rec;
    auto w = Open(X11EmbedWindowID, mid, Options{{50, 50}, "", InputKeyboard, rec.handler(), false});
    ASSERT_TRUE(w.has_value());
    const uint8_t code = host->Keycode('e');
    send(**w, true, code, 0, 700);
    auto e = hostKey();
    ASSERT_TRUE(e) << "listening " << listening;
    auto* k = reinterpret_cast<xcb_key_press_event_t*>(e.get());
    EXPECT_EQ(k->event, listening ? top : mid);
    EXPECT_EQ(k->child, listening ? mid : (*w)->X11Window());
    EXPECT_EQ(k->event_x, listening ? 10 : 0);
    send(**w, false, code, 0, 701);
    (*w)->Close();
  }
}

TEST_F(X11KeyTest, RealKeyboardInputReachesTheFocusedWindow) {
  Recorder rec;
  auto w = open(rec);
  ASSERT_TRUE(w);
  // Focus can only go to a viewable window.
  ASSERT_TRUE(pumpUntil(*w, [&] { return rec.count(EventExpose) >= 1; }));
  xcb_set_input_focus(host->Conn(), XCB_INPUT_FOCUS_PARENT, w->X11Window(), XCB_CURRENT_TIME);
  host->Sync();
  ASSERT_TRUE(pumpUntil(*w, [&] { return rec.count(EventFocusIn) == 1; }));
  const uint8_t code = host->Keycode('z');
  host->Key(code, true);
  host->Key(code, false);
  ASSERT_TRUE(pumpUntil(*w, [&] { return rec.count(EventKeyUp) == 1; }));
  EXPECT_EQ(rec.last(EventKeyDown)->Rune, 'z');
  auto press = hostKey();
  auto release = hostKey();
  ASSERT_TRUE(press && release);
  EXPECT_EQ(press->response_type & 0x7F, XCB_KEY_PRESS);
  EXPECT_EQ(release->response_type & 0x7F, XCB_KEY_RELEASE);
  xcb_set_input_focus(host->Conn(), XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
  host->Sync();
}

TEST_F(X11Test, PopupPlacementStaysOnScreen) {
  Recorder rec;
  auto w = open(rec);
  ASSERT_TRUE(w);
  struct Case {
    const char* name;
    PopupOptions opts;
    int pointerX, pointerY;
    tests::xvfb::Host::Geometry want;
  } cases[] = {
      {"at a point", PopupOptions{{10, 20}, false, {100, 80}, "", nullptr}, 500, 400, {10, 20, 100, 80}},
      {"at the pointer", PopupOptions{{}, true, {100, 80}, "", nullptr}, 300, 200, {300, 200, 100, 80}},
      {"at the pointer near the corner", PopupOptions{{}, true, {100, 80}, "", nullptr}, 1000, 750, {924, 688, 100, 80}},
      {"a point beyond the edge", PopupOptions{{2000, -50}, false, {100, 80}, "", nullptr}, 0, 0, {924, 0, 100, 80}},
      {"larger than the screen", PopupOptions{{}, true, {2000, 1000}, "", nullptr}, 600, 500, {0, 0, 2000, 1000}},
  };
  for (const Case& c : cases) {
    host->MovePointer(c.pointerX, c.pointerY);
    auto p = w->OpenPopup(c.opts);
    ASSERT_TRUE(p.has_value()) << c.name << ": " << p.error().Text();
    auto g = host->RootGeometry((*p)->X11Window());
    ASSERT_TRUE(g) << c.name;
    EXPECT_EQ(g->x, c.want.x) << c.name;
    EXPECT_EQ(g->y, c.want.y) << c.name;
    EXPECT_EQ(g->w, c.want.w) << c.name;
    EXPECT_THAT(host->MappedPopups(), testing::ElementsAre((*p)->X11Window())) << c.name;
    (*p)->Close();
    EXPECT_THAT(host->MappedPopups(), testing::IsEmpty()) << c.name;
  }
  EXPECT_EQ(w->OpenPopup(PopupOptions{{}, true, {0, 10}, "", nullptr}).error().Text(), "native: invalid popup size");
}

TEST_F(X11Test, PopupGrabsPointerAndKeyboard) {
  Recorder rec, prec;
  auto w = open(rec);
  ASSERT_TRUE(w);
  host->MovePointer(200, 150);
  auto p = w->OpenPopup(PopupOptions{{}, true, {120, 90}, "Popup", prec.handler()});
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  Frame f(120, 90, 9);
  ASSERT_FALSE((*p)->Present(f.image()));

  // A click far outside still reaches the popup, relative to it.
  host->MovePointer(20, 30);
  host->Click(1);
  // Keys go to the popup and are never forwarded.
  const uint8_t code = host->Keycode(0xFF1B);
  host->Key(code, true);
  host->Key(code, false);
  ASSERT_TRUE(pumpUntil(*w, [&] { return prec.count(EventKeyUp) == 1 && prec.count(EventPointerUp) == 1; }));
  const Event* down = prec.last(EventPointerDown);
  EXPECT_EQ(down->X, -180);
  EXPECT_EQ(down->Y, -120);
  EXPECT_EQ(prec.last(EventKeyDown)->Key, KeyEscape);
  EXPECT_EQ(rec.count(EventPointerDown), 0);
  EXPECT_EQ(rec.count(EventKeyDown), 0);
  w->Pump(1);
  host->Sync();
  EXPECT_FALSE(hostKey(0));

  const pixfmt::Visual v = visual24();
  expectSameImage(readBack(**p, 120, 90), expected(v, f, 120, 90), true, v.Stride(120));

  // Closing the opener closes its popup first.
  w->Close();
  EXPECT_TRUE((*p)->Closed());
  host->Sync();
  EXPECT_THAT(host->MappedPopups(), testing::IsEmpty());
  EXPECT_TRUE(base::Is((*p)->Resize({5, 5}), ErrClosed));
  EXPECT_TRUE(base::Is(w->OpenPopup(PopupOptions{{}, true, {10, 10}, "", nullptr}).error(), ErrClosed));
}

TEST_F(X11Test, PopupFailsWhileAnotherClientHoldsAGrab) {
  Recorder rec;
  auto w = open(rec);
  ASSERT_TRUE(w);
  for (bool keyboard : {false, true}) {
    if (keyboard) {
      free(xcb_grab_keyboard_reply(host->Conn(),
                                   xcb_grab_keyboard(host->Conn(), 0, host->Root(), XCB_CURRENT_TIME,
                                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                   nullptr));
    } else {
      free(xcb_grab_pointer_reply(host->Conn(),
                                  xcb_grab_pointer(host->Conn(), 0, host->Root(), 0, XCB_GRAB_MODE_ASYNC,
                                                   XCB_GRAB_MODE_ASYNC, 0, 0, XCB_CURRENT_TIME),
                                  nullptr));
    }
    auto p = w->OpenPopup(PopupOptions{{}, true, {50, 50}, "", nullptr});
    ASSERT_FALSE(p.has_value()) << "keyboard " << keyboard;
    EXPECT_EQ(p.error().Text(), "native: popup could not grab input");
    EXPECT_THAT(host->MappedPopups(), testing::IsEmpty());
    xcb_ungrab_pointer(host->Conn(), XCB_CURRENT_TIME);
    xcb_ungrab_keyboard(host->Conn(), XCB_CURRENT_TIME);
    host->Sync();
  }
  // Once the grab is gone a popup opens, and the failed ones left no grab
  // behind.
  auto p = w->OpenPopup(PopupOptions{{}, true, {50, 50}, "", nullptr});
  ASSERT_TRUE(p.has_value());
  (*p)->Close();
  EXPECT_TRUE(w->Capture());
  w->ReleaseCapture();
}

TEST_F(X11Test, Depth32Host) {
  const xcb_visualid_t argb = host->FindVisual(32);
  ASSERT_NE(argb, 0u) << "the server offers no depth-32 visual";
  xcb_window_t top = host->CreateWindow(0, 0, 300, 200, 0, 32, argb);
  Recorder rec;
  auto w = Open(X11EmbedWindowID, top, Options{{200, 100}, "", InputHover, rec.handler(), false});
  ASSERT_TRUE(w.has_value()) << w.error().Text();
  Frame f(200, 100, 4);
  ASSERT_FALSE((*w)->Present(f.image()));
  const pixfmt::Visual v{32, 32, 32, false, 0xFF0000, 0xFF00, 0xFF};
  std::vector<uint8_t> got = readBack(**w, 200, 100);
  expectSameImage(got, expected(v, f, 200, 100), false, v.Stride(200));
  EXPECT_EQ(got[3], 255);
  // A popup on a depth-32 visual sits on the depth-24 root.
  auto p = (*w)->OpenPopup(PopupOptions{{5, 5}, false, {40, 30}, "", nullptr});
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  ASSERT_FALSE((*p)->Present(f.image()));
  EXPECT_EQ(readBack(**p, 40, 30).size(), 40u * 30u * 4u);
  (*w)->Close();
}

// Frames on a 16-bit screen: 5/6/5 TrueColor, two bytes per pixel.
// Frames and rectangles on a 16-bit screen (5/6/5 TrueColor, two bytes per
// pixel, rows padded to 4 bytes), through shared memory and without: a
// rectangle of odd width and position is packed into rows of its own.
TEST(X11Depth16Test, PresentedFramesReadBack) {
  for (bool shm : {true, false}) {
    std::vector<std::string> extra;
    if (!shm) extra = {"-extension", "MIT-SHM"};
    auto server = Server::Must({640, 480, 16}, extra);
    setenv("DISPLAY", server->Display().c_str(), 1);
    Host host(server->Display());
    xcb_window_t parent = host.CreateWindow(0, 0, 500, 450);
    auto w = Open(X11EmbedWindowID, parent, Options{{476, 413}, "", 0, nullptr, false});
    ASSERT_TRUE(w.has_value()) << w.error().Text();
    const xcb_setup_t* setup = xcb_get_setup(host.Conn());
    const pixfmt::Visual v{16, 16, 32, setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST, 0xF800, 0x07E0, 0x001F};
    const int stride = v.Stride(476);
    for (int seed : {1, 2}) {
      Frame f(476, 413, seed);
      ASSERT_FALSE((*w)->Present(f.image()));
      ASSERT_TRUE((*w)->Alive());
      expectSameImage(host.GetImage((*w)->X11Window(), 476, 413), expected(v, f, 476, 413), false, stride);
    }
    std::vector<putRecord> puts;
    putLog = &puts;
    Frame g(476, 413, 3);
    const Rect r{7, 20, 40, 31};  // 33 pixels: 66 bytes, padded to 68
    ASSERT_FALSE((*w)->PresentRects(g.image(), std::span<const Rect>(&r, 1)));
    putLog = nullptr;
    EXPECT_THAT(puts, testing::ElementsAre(putRecord{shm, 7, 20, 33, 11}));
    std::vector<uint8_t> want = expected(v, Frame(476, 413, 2), 476, 413);
    const std::vector<uint8_t> wantG = expected(v, g, 476, 413);
    for (int y = r.Y0; y < r.Y1; y++) {
      std::copy(wantG.begin() + y * stride + 2 * r.X0, wantG.begin() + y * stride + 2 * r.X1,
                want.begin() + y * stride + 2 * r.X0);
    }
    ASSERT_TRUE((*w)->Alive());
    expectSameImage(host.GetImage((*w)->X11Window(), 476, 413), want, false, stride);
  }
}

// The X server going away under an open window (the session ends, the
// server crashes) must not take the host down: every call still returns.
TEST(X11ServerGoneTest, EveryCallReturns) {
  auto server = Server::Must({640, 480, 24});
  setenv("DISPLAY", server->Display().c_str(), 1);
  auto host = std::make_unique<Host>(server->Display());
  xcb_window_t parent = host->CreateWindow(0, 0, 300, 300);
  Recorder rec;
  auto w = Open(X11EmbedWindowID, parent, Options{{200, 200}, "", InputKeyboard, rec.handler(), false});
  ASSERT_TRUE(w.has_value());
  auto p = (*w)->OpenPopup(PopupOptions{{}, true, {20, 20}, "", nullptr});
  ASSERT_TRUE(p.has_value());
  Frame f(200, 200, 1);
  ASSERT_FALSE((*w)->Present(f.image()));  // into a shared segment
  ASSERT_EQ(ownSegments(), 1);
  host.reset();
  server.reset();

  for (int i = 0; i < 3; i++) {
    (*w)->Present(f.image());
    (*p)->Present(f.image());
    (*w)->Pump(10);
    (*w)->Resize({100, 100});
    (*w)->SetInput(0);
  }
  EXPECT_FALSE((*w)->Alive());
  EXPECT_FALSE((*w)->Capture());
  EXPECT_EQ((*w)->RawModifiers(), 0u);
  EXPECT_FALSE((*w)->OpenPopup(PopupOptions{{}, true, {20, 20}, "", nullptr}).has_value());
  (*p)->Close();
  (*w)->Close();
  EXPECT_EQ(ownSegments(), 0);  // the server's side went with the server
}

}  // namespace
}  // namespace tarvik::native
