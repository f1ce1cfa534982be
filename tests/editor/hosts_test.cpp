// What real hosts do to the editor, replayed through the bundle's exports on
// a private X server: the sizing calls of hosts that set a content scale
// before they attach, and the XEmbed focus messages of a GTK host (its
// socket follows the focus of its window, which an open menu's grab takes).
#include <gtest/gtest.h>

#include "plugins/bass/bass-drune/layout.h"
#include "plugins/bass/bass-drune/params.h"
#include "tests/editor/editor_test.h"

namespace tests::editor {
namespace {

using namespace bassdrune;

// XEmbed message numbers.
constexpr uint32_t embeddedNotify = 0, windowActivate = 1, windowDeactivate = 2, focusIn = 4, focusOut = 5;

std::pair<int, int> centre(irect r) { return {(r.Min.X + r.Max.X) / 2, (r.Min.Y + r.Max.Y) / 2}; }

class Hosts : public EditorTest {
 protected:
  abi::IPlugViewContentScaleSupport* Scale() {
    return static_cast<abi::IPlugViewContentScaleSupport*>(
        testhost::Query(view, abi::IPlugViewContentScaleSupport_iid));
  }
  std::pair<int, int> SizeOf(const abi::ViewRect& r) { return {r.right - r.left, r.bottom - r.top}; }
  void Embed(std::initializer_list<uint32_t> messages) {
    for (uint32_t m : messages) x->SendEmbed(Child(), m);
  }
  bool MenuOpen() { return x->MappedPopups().size() == 1; }
};

TEST_F(Hosts, TheSizeBeforeAttachingFollowsTheScale) {
  view = controller()->lpVtbl->createView(controller(), "editor");
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->lpVtbl->setFrame(view, frame.get()), abi::kResultOk);
  auto* scale = Scale();
  ASSERT_NE(scale, nullptr);
  struct scaled {
    float factor;
    int w, h;
  };
  // 413 * 1.5 = 619.5 and 413 * 0.5 = 206.5 round up, 413 * 1.25 = 516.25 down.
  for (const scaled& s : {scaled{1.5f, 714, 620}, scaled{1.25f, 595, 516}, scaled{0.5f, 238, 207},
                          scaled{8, 3808, 3304}, scaled{1, 476, 413}}) {
    SCOPED_TRACE(s.factor);
    EXPECT_EQ(scale->lpVtbl->setContentScaleFactor(scale, s.factor), abi::kResultOk);
    EXPECT_EQ(SizeOf(Size()), std::make_pair(s.w, s.h));
  }
  // A refused factor leaves the size.
  EXPECT_EQ(scale->lpVtbl->setContentScaleFactor(scale, 9), abi::kResultFalse);
  EXPECT_EQ(SizeOf(Size()), std::make_pair(476, 413));
  EXPECT_TRUE(frame.resizes.empty());  // nothing asked of the host while detached
  testhost::Release(scale);
  ReleaseView();

  // After attaching, the size agrees with the editor's window: the scaled one
  // when the host takes the editor's request for it, the unscaled one when it
  // refuses.
  for (bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "host accepts" : "host refuses");
    view = controller()->lpVtbl->createView(controller(), "editor");
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->lpVtbl->setFrame(view, frame.get()), abi::kResultOk);
    scale = Scale();
    ASSERT_NE(scale, nullptr);
    ASSERT_EQ(scale->lpVtbl->setContentScaleFactor(scale, 1.5f), abi::kResultOk);
    testhost::Release(scale);
    EXPECT_EQ(SizeOf(Size()), std::make_pair(714, 620));
    frame.acceptResize = accept;
    frame.resizes.clear();
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_EQ(frame.resizes.size(), 1u);
    EXPECT_EQ(SizeOf(frame.resizes[0]), std::make_pair(714, 620));
    const auto want = accept ? std::make_pair(714, 620) : std::make_pair(476, 413);
    EXPECT_EQ(SizeOf(Size()), want);
    auto g = x->RootGeometry(Child());
    ASSERT_TRUE(g);
    EXPECT_EQ(std::make_pair(g->w, g->h), want);
    Remove();
    ReleaseView();
  }
}

TEST_F(Hosts, AGtkHostsFocusMessagesLeaveAMenuOpen) {
  ASSERT_NO_FATAL_FAILURE(Open());
  // What a GTK socket sends once it has taken the window and its toplevel is
  // active with the socket focused.
  Embed({embeddedNotify, focusIn, windowActivate});
  Settle();

  auto [ax, ay] = centre(newDruneLayout(editorWidth, editorHeight).selectorBounds(editorSelectors[1]));
  Move(ax, ay);
  Click(3);
  ASSERT_TRUE(TickUntil([&] { return MenuOpen(); }));
  const xcb_window_t popup = x->MappedPopups()[0];
  // The menu's keyboard grab deactivates GTK's window.
  Embed({focusOut, windowDeactivate});
  Settle();
  for (int i = 0; i < 10; ++i) Tick();
  ASSERT_TRUE(MenuOpen());

  auto g = x->RootGeometry(popup);
  ASSERT_TRUE(g);
  Move(g->x + 40, g->y + 3 + 2 * 17 + 8);  // the third item
  Click(1);
  ASSERT_TRUE(TickUntil([&] { return !MenuOpen() && handler.calls.size() == 3; }));
  EXPECT_EQ(handler.Log(), "beginEdit 4, performEdit 4, endEdit 4");
  // The grab is over: GTK's window is active again.
  Embed({windowActivate, focusIn});
  Settle();

  // Now the window really loses the focus, in the middle of a dial drag: the
  // editor ends the gesture although the button is still down.
  handler.calls.clear();
  auto [fx, fy] = centre(newDruneLayout(editorWidth, editorHeight).dialBounds(frequencyID));
  Move(fx, fy);
  Down(1);
  Settle();
  Move(fx, fy - 30);
  ASSERT_TRUE(TickUntil([&] { return handler.calls.size() >= 2; }));
  Embed({windowDeactivate, focusOut});
  EXPECT_TRUE(TickUntil([&] { return handler.calls.back().method == "endEdit"; }));
  Up(1);
  Settle();
  EXPECT_EQ(handler.calls.back().method, "endEdit");
}

}  // namespace
}  // namespace tests::editor
