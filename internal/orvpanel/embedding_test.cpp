// How the panel lives with an embedder that follows its own window's focus
// and passes keys on, as GTK's socket does: the messages such a host sends
// are replayed here with the test's own X client.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "internal/orvpanel/window.h"
#include "internal/orvpanel/window_test.h"

namespace orvpanel {
namespace {

constexpr uint32_t xembedWindowDeactivate = 2;
constexpr uint32_t xembedFocusOut = 5;
// Stands for an X11 FocusOut event in the table below.
constexpr uint32_t x11FocusOut = 0;

class EmbeddingTest : public PanelTest {
 protected:
  xcb_window_t child() { return panel->Native()->X11Window(); }

  void openMenu() {
    const int width = 60, count = 3;
    const std::vector<uint8_t> rgb(static_cast<size_t>(count) * 17 * (width - 21) * 3, 255);
    const std::vector<std::string> items = {"One", "Two", "Three"};
    host->MovePointer(200, 150);
    panel->OpenMenu("Menu", width, 0, rgb, items);
    ASSERT_TRUE(panel->MenuPopup());
  }

  // A FocusOut of mode Normal, as the server reports a real loss of focus.
  void sendFocusOut() {
    xcb_focus_out_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_FOCUS_OUT;
    ev.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
    ev.event = child();
    ev.mode = XCB_NOTIFY_MODE_NORMAL;
    xcb_send_event(host->Conn(), 0, child(), 0, reinterpret_cast<const char*>(&ev));
    host->Sync();
  }

  static bool blurred(const std::vector<Event>& evs) {
    for (const Event& e : evs) {
      if (e.Kind == Blur) return true;
    }
    return false;
  }
};

TEST_F(EmbeddingTest, FocusMessagesWhileTheMenuHoldsItsGrab) {
  struct focusCase {
    const char* name;
    std::function<void()> before;  // done to the open menu first
    uint32_t message;
    bool blur;
  };
  const auto nothing = [] {};
  const auto popup = [this] { return panel->MenuPopup()->X11Window(); };
  const focusCase cases[] = {
      // The echo of the menu's own keyboard grab.
      {"deactivation while grabbed", nothing, xembedWindowDeactivate, false},
      {"focus-out while grabbed", nothing, xembedFocusOut, false},
      // A real loss of focus.
      {"X11 focus-out of mode Normal while grabbed", nothing, x11FocusOut, true},
      {"focus-out after the menu closed", [this] { panel->CloseMenu(); }, xembedFocusOut, true},
      {"deactivation after another client unmapped the menu",
       [&] { xcb_unmap_window(host->Conn(), popup()); },
       xembedWindowDeactivate, true},
      {"focus-out after another client destroyed the menu",
       [&] { xcb_destroy_window(host->Conn(), popup()); },
       xembedFocusOut, true},
  };
  for (const focusCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(openMenu());
    drain();
    c.before();
    host->Sync();
    if (c.message == x11FocusOut) {
      sendFocusOut();
    } else {
      host->SendEmbed(child(), c.message);
    }
    // The message is on the panel's connection once the host's request was
    // answered, and Next makes a round trip before it looks.
    if (c.blur) {
      EXPECT_TRUE(blurred(until(Blur)));
    } else {
      EXPECT_FALSE(blurred(drain()));
      EXPECT_TRUE(panel->MenuPopup());
      EXPECT_EQ(host->MappedPopups().size(), 1u);
    }
    panel->CloseMenu();
    drain();
  }
}

TEST_F(EmbeddingTest, KeysTheHostPassesOnAreNotSentBack) {
  const uint8_t code = host->Keycode('k');
  ASSERT_NE(code, 0);
  struct keyCase {
    const char* name;
    xcb_window_t focus;
    bool sentBack;
  };
  // A host passes on keys of its own focused window; with the focus on the
  // pointer's window a key sent to the panel is taken as one the server gave
  // it, and the host gets it.
  const keyCase cases[] = {
      {"focus on the host's window", parent, false},
      {"focus following the pointer", XCB_INPUT_FOCUS_POINTER_ROOT, true},
  };
  uint32_t time = 100;
  for (const keyCase& c : cases) {
    SCOPED_TRACE(c.name);
    xcb_set_input_focus(host->Conn(), XCB_INPUT_FOCUS_POINTER_ROOT, c.focus, XCB_CURRENT_TIME);
    host->SendKey(child(), true, code, 0, time++);
    host->SendKey(child(), false, code, 0, time++);
    int downs = 0;
    for (const Event& e : until(KeyDown)) downs += e.Kind == KeyDown;
    drain();
    EXPECT_EQ(downs, 1);  // the panel has the key either way
    // Whatever the panel sent on reached the server before its last round
    // trip, so it is on the host's connection before the host's own answer.
    host->Sync();
    int presses = 0, releases = 0;
    while (auto ev = host->WaitEvent([](const xcb_generic_event_t*) { return true; }, 0)) {
      presses += (ev->response_type & 0x7F) == XCB_KEY_PRESS;
      releases += (ev->response_type & 0x7F) == XCB_KEY_RELEASE;
    }
    EXPECT_EQ(presses, c.sentBack ? 1 : 0);
    EXPECT_EQ(releases, c.sentBack ? 1 : 0);
  }
  xcb_set_input_focus(host->Conn(), XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
  host->Sync();
}

}  // namespace
}  // namespace orvpanel
