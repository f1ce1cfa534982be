/*
 * Tests the X11 panel window against a private X server: the fixture's host plays the embedding
 * program and sends pointer, key and focus traffic, and the tests read back events, pixels and
 * counters. Input passes through the server before the panel sees it, so the tests poll with
 * until() where the arrival time is open and call drain() to start from an idle queue. The
 * allocation functions are replaced for the whole test binary, but they count only while one flag
 * is set, which the idle test does around each stretch it measures.
 */
#include "internal/orvpanel/window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <tuple>

#include "internal/orvpanel/window_test.h"

// Allocation counters for the idle-Next test: every operator new, and (where
// no sanitizer owns the allocator) every malloc in the process, X library
// included.
namespace {
std::atomic<bool> counting{false};
std::atomic<int> news{0};
std::atomic<int> mallocs{0};
}  // namespace

void* operator new(std::size_t n) {
  if (counting.load(std::memory_order_relaxed)) news++;
  // A request for zero bytes must still yield a non-null pointer, while malloc(0) may return null,
  // which would be taken for exhausted memory here.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Forwards to the single-object form, so an array allocation raises news exactly once.
void* operator new[](std::size_t n) { return operator new(n); }
// Pairs with the operator new above (GCC cannot see that they match).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

#if !defined(__SANITIZE_ADDRESS__)
// glibc's own entry points: the replacements below forward to them, since calling malloc from
// inside malloc would recurse without end.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* malloc(size_t n) {
  if (counting.load(std::memory_order_relaxed)) mallocs++;
  return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t m) {
  if (counting.load(std::memory_order_relaxed)) mallocs++;
  return __libc_calloc(n, m);
}
extern "C" void* realloc(void* p, size_t n) {
  if (counting.load(std::memory_order_relaxed)) mallocs++;
  return __libc_realloc(p, n);
}
constexpr bool countsMalloc = true;
#else
// With AddressSanitizer malloc is not replaced, so mallocs stays 0 and the idle test skips its
// malloc check.
constexpr bool countsMalloc = false;
#endif

namespace orvpanel {
namespace {

std::vector<int> kinds(const std::vector<Event>& evs) {
  std::vector<int> out;
  for (const Event& e : evs) out.push_back(e.Kind);
  return out;
}

TEST_F(PanelTest, OpenFailureGivesNoWindow) {
  EXPECT_FALSE(Window::OpenX11(0, Size{476, 413}, "x"));
  EXPECT_FALSE(Window::OpenX11(parent, Size{0, 413}, "x"));
  xcb_window_t gone = host->CreateWindow(0, 0, 10, 10);
  xcb_destroy_window(host->Conn(), gone);
  // The destroy has to reach the server before the open below, or the window id could still be
  // valid there.
  host->Sync();
  EXPECT_FALSE(Window::OpenX11(gone, Size{476, 413}, "x"));
}

TEST_F(PanelTest, PointerEventsBecomeRecords) {
  host->MovePointer(10, 20);
  host->MovePointer(11, 22);
  host->Button(1, true);
  host->Button(1, false);
  host->Click(4);
  host->Click(7);
  // (800, 600) lies outside the 600 by 500 host window, so the pointer leaves the panel; the Leave
  // also ends the wait below.
  host->MovePointer(800, 600);
  std::vector<Event> evs = until(Leave);
  using T = std::tuple<int, int, int, int, uint32_t>;
  std::vector<T> got;
  // 0x1F00 keeps the five button bits of the X state and drops the rest, such as lock keys. X
  // reports the state just before an event, so the release of button 1 carries 0x100 and its press
  // 0.
  for (const Event& e : evs) got.emplace_back(e.Kind, e.X, e.Y, e.Button, e.Modifiers & 0x1F00);
  EXPECT_THAT(got, testing::ElementsAre(T{Enter, 10, 20, 0, 0}, T{Motion, 10, 20, 0, 0}, T{Motion, 11, 22, 0, 0},
                                        T{Press, 11, 22, 1, 0}, T{Release, 11, 22, 1, 0x100},
                                        // a wheel notch is a press and a release of its button
                                        T{Press, 11, 22, 4, 0}, T{Release, 11, 22, 4, 0}, T{Press, 11, 22, 7, 0},
                                        T{Release, 11, 22, 7, 0}, T{Leave, 800, 600, 0, 0}));
}

TEST_F(PanelTest, KeysFocusAndDestruction) {
  const uint8_t code = host->Keycode('k');
  host->SendKey(panel->Native()->X11Window(), true, code, ShiftMask, 10);
  host->SendKey(panel->Native()->X11Window(), false, code, ShiftMask, 11);
  host->SendEmbed(panel->Native()->X11Window(), 4);  // XEMBED_FOCUS_IN
  host->SendEmbed(panel->Native()->X11Window(), 5);  // XEMBED_FOCUS_OUT
  std::vector<Event> evs = until(Blur);
  // The key release leaves no entry here: Next answers it with Kind -1, which drain() filters out.
  ASSERT_THAT(kinds(evs), testing::ElementsAre(KeyDown, FocusIn, Blur));
  EXPECT_EQ(evs[0].Key, uint64_t('K'));
  EXPECT_EQ(evs[0].Modifiers, ShiftMask);
  EXPECT_EQ(evs[0].Keycode, 0u);
  // The panel never consumes keys: the host got both.
  auto press = host->WaitEvent([](const xcb_generic_event_t* e) { return (e->response_type & 0x7F) == XCB_KEY_PRESS; });
  auto release =
      host->WaitEvent([](const xcb_generic_event_t* e) { return (e->response_type & 0x7F) == XCB_KEY_RELEASE; });
  EXPECT_TRUE(press && release);

  // The server destroys the panel's window along with its parent. From then on Resize must fail,
  // Draw and Close must simply return, and Next must have nothing left.
  xcb_destroy_window(host->Conn(), parent);
  host->Sync();
  evs = until(Destroy);
  EXPECT_THAT(kinds(evs), testing::Contains(Destroy));
  EXPECT_FALSE(panel->Alive());
  EXPECT_FALSE(panel->Resize(Size{100, 100}));
  panel->Draw(std::vector<uint8_t>(476 * 413 * 4));
  panel->Close();
  EXPECT_EQ(panel->Next().second, false);
}

TEST_F(PanelTest, NextAnswersEmptyRecordsAndIdles) {
  // A key release produces no event: the record is taken and answered as -1.
  host->SendKey(panel->Native()->X11Window(), false, host->Keycode('x'), 0, 5);
  std::pair<Event, bool> r;
  // The second value says that a record was taken, not that it holds an event. Polling covers the
  // time the key needs to arrive.
  ASSERT_TRUE(tests::xvfb::Eventually([&] {
    r = panel->Next();
    return r.second;
  }));
  EXPECT_EQ(r.first.Kind, -1);
  EXPECT_EQ(r.first.Button, 0);
  EXPECT_FALSE(panel->Next().second);
}

TEST_F(PanelTest, IdleNextCostsOneRoundTripAndNoAllocation) {
  drain();
  ASSERT_FALSE(panel->Next().second);
  // What the X library itself allocates for one bare round trip (the reply
  // and its queue entry), measured on the host's connection.
  mallocs = 0;
  counting = true;
  free(xcb_get_input_focus_reply(host->Conn(), xcb_get_input_focus_unchecked(host->Conn()), nullptr));
  counting = false;
  const int library = mallocs.load();

  const uint64_t before = panel->Native()->X11RoundTrips();
  news = 0;
  mallocs = 0;
  counting = true;
  std::pair<Event, bool> r = panel->Next();
  counting = false;
  EXPECT_FALSE(r.second);
  EXPECT_EQ(panel->Native()->X11RoundTrips() - before, 1u);
  EXPECT_EQ(news.load(), 0) << "operator new during an idle Next";
  // An operator new would raise both counters, since it calls the replaced malloc; this check adds
  // direct malloc, calloc and realloc calls.
  if (countsMalloc) {
    EXPECT_LE(mallocs.load(), library) << "allocations beyond the X library's own for its reply";
  }
}

TEST_F(PanelTest, DrawPresentsWholeFramesOnly) {
  std::vector<uint8_t> frame(476 * 413 * 4);
  for (size_t i = 0; i < frame.size(); i += 4) {
    frame[i] = 10;
    frame[i + 1] = 20;
    frame[i + 2] = 30;
    frame[i + 3] = 255;
  }
  auto pixel = [&](int x, int y) {
    EXPECT_TRUE(panel->Alive());
    std::vector<uint8_t> img = host->GetImage(panel->Native()->X11Window(), 476, 413);
    // The last pixel, (475, 412), starts at byte (412 * 476 + 475) * 4 = 786348 of 786352, so
    // reading it shows that the frame arrived to its end.
    const uint8_t* p = &img[(static_cast<size_t>(y) * 476 + x) * 4];
    // The image holds blue first, so the bytes are turned round to red, green, blue.
    return std::tuple<int, int, int>(p[2], p[1], p[0]);
  };
  // One byte short of a frame: nothing may be shown, not even the complete rows.
  panel->Draw(std::span<const uint8_t>(frame).first(frame.size() - 1));
  EXPECT_EQ(pixel(475, 412), std::tuple(0, 0, 0));
  panel->Draw(frame);
  EXPECT_EQ(pixel(475, 412), std::tuple(10, 20, 30));

  EXPECT_FALSE(panel->Resize(Size{0, 10}));
  ASSERT_TRUE(panel->Resize(Size{238, 207}));
  std::vector<uint8_t> small(238 * 207 * 4, 255);
  panel->Draw(small);
  EXPECT_TRUE(panel->Alive());
  std::vector<uint8_t> img = host->GetImage(panel->Native()->X11Window(), 238, 207);
  EXPECT_EQ(img[(206 * 238 + 237) * 4], 255);
}

TEST_F(PanelTest, CaptureAndModifiers) {
  EXPECT_TRUE(panel->Capture());
  panel->EndCapture();
  host->MovePointer(5, 5);
  host->Button(1, true);
  // No event is taken between the button and the question, so Modifiers must follow the button
  // without the help of Next.
  EXPECT_EQ(panel->Modifiers() & 0x100, 0x100u);
  host->Button(1, false);
  EXPECT_EQ(panel->Modifiers() & 0x100, 0u);
}

}  // namespace
}  // namespace orvpanel
