// The bass editor end to end: the bundle loaded through its exports, its view
// embedded into a window of a private X server and driven with XTEST, the
// test playing the host (frame, run loop, component handler).
//
// Pictures are checked against the renderer: what the server shows must be
// exactly the frame the artwork produces for the panel model the controls
// make of the instance's parameter values.
#include "tests/editor/editor_test.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "tests/support/xvfb/damage.h"

#include "plugins/bass/bass-drune/artwork.h"
#include "plugins/bass/bass-drune/controls.h"
#include "plugins/bass/bass-drune/menus.h"
#include "plugins/bass/bass-drune/processor.h"

namespace tests::editor {
namespace {

using namespace bassdrune;

class noEdits final : public parameterEdits {
 public:
  std::pair<double, bool> Normalized(uint32_t) override { return {0, false}; }
  base::Error BeginEdit(uint32_t) override { return {}; }
  base::Error PerformEdit(uint32_t, double) override { return {}; }
  base::Error EndEdit(uint32_t) override { return {}; }
};

// The panel a freshly opened editor shows for these values of ids 0..8.
editorPanel panelFor(const std::array<double, controlsCount>& values) {
  auto p = newProcessor();
  for (uint32_t id = 0; id < controlsCount; ++id) p->Controls()[id]->SetNormalized(values[id]);
  druneControls c(*p, {}, std::make_unique<noEdits>());
  c.openControls();
  return c.panel();
}

std::pair<int, int> centre(irect r) { return {(r.Min.X + r.Max.X) / 2, (r.Min.Y + r.Max.Y) / 2}; }
std::pair<int, int> dialCentre(int id) { return centre(newDruneLayout(editorWidth, editorHeight).dialBounds(id)); }
irect selectorRect(int index) { return newDruneLayout(editorWidth, editorHeight).selectorBounds(editorSelectors[index]); }

constexpr uint32_t shiftKeysym = 0xFFE1, controlKeysym = 0xFFE3;

class Editor : public EditorTest {
 protected:
  std::array<double, controlsCount> Values() {
    std::array<double, controlsCount> v{};
    for (uint32_t id = 0; id < controlsCount; ++id) v[id] = Normalized(id);
    return v;
  }
  double Position(int id) { return editorDials[id].position(Plain(static_cast<uint32_t>(id))); }

  // The server shows the renderer's frame of this panel at this size
  // (waiting for the editor's requests to reach the server).
  testing::AssertionResult Shows(const editorPanel& panel, int w = editorWidth, int h = editorHeight) {
    return ShowsOneOf({panel}, w, h, 2000, nullptr);
  }
  // The same for the first of the panels the server shows within the time;
  // which is set to its index.
  testing::AssertionResult ShowsOneOf(const std::vector<editorPanel>& panels, int w, int h, int timeoutMs,
                                      size_t* which) {
    std::vector<std::vector<uint8_t>> frames;
    for (const editorPanel& p : panels) {
      druneRaster raster;
      std::span<const uint8_t> f = raster.draw(newDruneLayout(w, h), p);
      frames.emplace_back(f.begin(), f.end());
    }
    size_t bad = 0, first = 0;
    auto matches = [&](const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
      if (got.size() != want.size()) {
        bad = want.size() / 4;
        return false;
      }
      bad = 0;
      for (size_t i = 0; i < want.size(); i += 4) {
        // the server's pixels are B, G, R, pad
        if (got[i] != want[i + 2] || got[i + 1] != want[i + 1] || got[i + 2] != want[i]) {
          if (bad++ == 0) first = i / 4;
        }
      }
      return bad == 0;
    };
    if (xvfb::Eventually([&] {
          Tick();
          std::vector<uint8_t> got = x->GetImage(Child(), w, h);
          for (size_t i = 0; i < frames.size(); ++i) {
            if (matches(got, frames[i])) {
              if (which) *which = i;
              return true;
            }
          }
          return false;
        }, timeoutMs)) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << bad << " pixels differ, the first at (" << first % w << ", " << first / w
                                       << ")";
  }
  void WithKey(uint32_t keysym, const std::function<void()>& f) {
    const uint8_t code = x->Keycode(keysym);
    ASSERT_NE(code, 0);
    x->Key(code, true);
    f();
    x->Key(code, false);
  }
  std::optional<xvfb::Host::Geometry> Popup() {
    if (!TickUntil([&] { return x->MappedPopups().size() == 1; })) return std::nullopt;
    return x->RootGeometry(x->MappedPopups()[0]);
  }
  // A new view told the scale before it is attached, as hosts do; attached,
  // but not ticked yet.
  void AttachScaled(float factor) {
    view = controller()->lpVtbl->createView(controller(), "editor");
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->lpVtbl->setFrame(view, frame.get()), abi::kResultOk);
    auto* scale = static_cast<abi::IPlugViewContentScaleSupport*>(
        testhost::Query(view, abi::IPlugViewContentScaleSupport_iid));
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->lpVtbl->setContentScaleFactor(scale, factor), abi::kResultOk);
    testhost::Release(scale);
    ASSERT_EQ(view->lpVtbl->attached(view, reinterpret_cast<void*>(uintptr_t{parent}),
                                     abi::kPlatformTypeX11EmbedWindowID),
              abi::kResultTrue);
  }
};

TEST_F(Editor, OpensShowsClosesAndReopens) {
  const editorPanel fresh = panelFor(Values());
  EXPECT_EQ(fresh.captions[lowcutID], "Disabled ");
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_EQ(frame.intervals, std::vector<uint32_t>{40});
  abi::ViewRect r = Size();
  EXPECT_EQ(r.right - r.left, 476);
  EXPECT_EQ(r.bottom - r.top, 413);
  EXPECT_TRUE(Shows(fresh));

  Remove();
  EXPECT_EQ(frame.Timers(), 0u);
  EXPECT_TRUE(xvfb::Eventually([&] { return Child() == 0; }));
  EXPECT_EQ(OpenFiles(), files);

  // the same view again, then a new view of the same instance
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_TRUE(Shows(fresh));
  Remove();
  ReleaseView();
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_TRUE(Shows(fresh));
  EXPECT_EQ(frame.intervals, (std::vector<uint32_t>{40, 40, 40}));
}

TEST_F(Editor, DialDragsAreOneGestureEach) {
  ASSERT_NO_FATAL_FAILURE(Open());
  auto [fx, fy] = dialCentre(frequencyID);
  double before = Position(frequencyID);
  Drag(fx, fy, 20);
  EXPECT_EQ(handler.Log(), "beginEdit 1, performEdit 1, performEdit 1, performEdit 1, performEdit 1, performEdit 1, "
                           "endEdit 1");
  EXPECT_EQ(handler.deepest, 1);
  EXPECT_NEAR(Position(frequencyID) - before, 20.0 / 200, 1e-4);
  EXPECT_DOUBLE_EQ(handler.Performed(frequencyID).back(), Normalized(frequencyID));
  EXPECT_TRUE(Shows(panelFor(Values())));

  // ten times finer with Shift
  handler.calls.clear();
  before = Position(frequencyID);
  WithKey(shiftKeysym, [&] { Drag(fx, fy, 20, 2); });
  EXPECT_EQ(handler.Log(), "beginEdit 1, performEdit 1, performEdit 1, endEdit 1");
  EXPECT_NEAR(Position(frequencyID) - before, 20.0 / 2000, 1e-4);
}

TEST_F(Editor, LevelDialsOverflowToSixDecibels) {
  SetNormalized(inputLevelID, 1);
  ASSERT_NO_FATAL_FAILURE(Open());
  auto [ix, iy] = dialCentre(inputLevelID);
  // 25 pixels a step: the third reaches +6 dB, and the dial stops there
  Drag(ix, iy, 150, 6);
  EXPECT_EQ(handler.Log(), "beginEdit 0, performEdit 0, performEdit 0, performEdit 0, endEdit 0");
  EXPECT_EQ(handler.Performed(inputLevelID), std::vector<double>(3, 1.0));
  EXPECT_EQ(Normalized(inputLevelID), 1);
  editorPanel panel = panelFor(Values());
  panel.glyphs[inputLevelID] = 126;
  panel.captions[inputLevelID] = "6.0 dB";
  EXPECT_TRUE(Shows(panel));
  // a host change ends the overflow
  SetNormalized(inputLevelID, 0.96);
  EXPECT_TRUE(Shows(panelFor(Values())));
}

TEST_F(Editor, ResetGestures) {
  ASSERT_NO_FATAL_FAILURE(Open());
  // A fresh Lowcut already shows its reset value but runs the startup cut:
  // Control and a right click reset it anyway.
  auto [lx, ly] = dialCentre(lowcutID);
  Move(lx, ly);
  WithKey(controlKeysym, [&] { Click(3); });
  Settle();
  EXPECT_EQ(handler.Log(), "beginEdit 3, performEdit 3, endEdit 3");
  EXPECT_EQ(handler.Performed(lowcutID), std::vector<double>{0});

  // a plain right click on a dial does nothing
  handler.calls.clear();
  auto [fx, fy] = dialCentre(frequencyID);
  Move(fx, fy);
  Click(3);
  Settle();
  EXPECT_EQ(handler.Log(), "");
  EXPECT_TRUE(x->MappedPopups().empty());

  Drag(fx, fy, 50);
  handler.calls.clear();
  Move(fx, fy);
  WithKey(controlKeysym, [&] { Click(3); });
  Settle();
  EXPECT_EQ(handler.Log(), "beginEdit 1, performEdit 1, endEdit 1");
  EXPECT_NEAR(Plain(frequencyID), 30, 1e-6);
  EXPECT_TRUE(Shows(panelFor(Values())));
}

TEST_F(Editor, WheelNotches) {
  ASSERT_NO_FATAL_FAILURE(Open());
  struct notch {
    int id;
    uint8_t button;
    double travel;
  };
  for (const notch& n : {notch{frequencyID, 4, 0.02}, notch{inputLevelID, 5, -0.01}, notch{bassMixID, 4, 0.015}}) {
    SCOPED_TRACE(n.id);
    handler.calls.clear();
    auto [px, py] = dialCentre(n.id);
    Move(px, py);
    const double before = Position(n.id);
    Click(n.button);
    ASSERT_TRUE(TickUntil([&] { return handler.calls.size() == 3; }));
    const std::string id = std::to_string(n.id);
    EXPECT_EQ(handler.Log(), "beginEdit " + id + ", performEdit " + id + ", endEdit " + id);
    EXPECT_NEAR(Position(n.id) - before, n.travel, 1e-4);
  }
  EXPECT_TRUE(Shows(panelFor(Values())));
}

TEST_F(Editor, SelectorMenusAndTheAlgorithmItem) {
  ASSERT_NO_FATAL_FAILURE(Open());
  auto [ax, ay] = centre(selectorRect(1));
  Move(ax, ay);
  Click(3);
  auto g = Popup();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->w, druneMenus()[1].Width);
  EXPECT_EQ(g->h, 4 * 17 + 6);
  Move(g->x + 40, g->y + 3 + 2 * 17 + 8);  // "Resurrection"
  Click(1);
  ASSERT_TRUE(TickUntil([&] { return x->MappedPopups().empty() && handler.calls.size() == 3; }));
  EXPECT_EQ(handler.Log(), "beginEdit 4, performEdit 4, endEdit 4");
  EXPECT_EQ(handler.Performed(algorithmID), std::vector<double>{1});
  editorPanel panel = panelFor(Values());
  EXPECT_EQ(panel.captions[algorithmID], "Perfect Harmony");
  panel.captions[algorithmID] = "Resurrection";
  EXPECT_TRUE(Shows(panel));

  // a host change of the type forgets the item picked
  SetNormalized(algorithmID, 0);
  EXPECT_TRUE(Shows(panelFor(Values())));
  SetNormalized(algorithmID, 1);
  EXPECT_TRUE(Shows(panelFor(Values())));

  // the arrows of the slope selector step through its items
  handler.calls.clear();
  const irect slope = selectorRect(0);
  const int sy = (slope.Min.Y + slope.Max.Y) / 2;
  Move(slope.Max.X - 5, sy);
  Click(1);
  Settle();
  EXPECT_EQ(Plain(filterTypeID), 2);
  Move(slope.Min.X + 5, sy);
  Click(1);
  Click(1);
  Settle();
  EXPECT_EQ(Plain(filterTypeID), 0);
  EXPECT_EQ(handler.Log(), "beginEdit 2, performEdit 2, endEdit 2, beginEdit 2, performEdit 2, endEdit 2, "
                           "beginEdit 2, performEdit 2, endEdit 2");

  // a click outside the menu closes it without a choice
  handler.calls.clear();
  Move(slope.Min.X + 60, sy);
  Click(3);
  g = Popup();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->h, 5 * 17 + 6);
  Move(900, 700);
  Click(1);
  ASSERT_TRUE(TickUntil([&] { return x->MappedPopups().empty(); }));
  Settle();
  EXPECT_EQ(handler.Log(), "");
  EXPECT_TRUE(Shows(panelFor(Values())));
}

TEST_F(Editor, MenusAndArrowsFollowTheScale) {
  // at 1.5 times the size: the menu's rows, and the arrows' strips, half as
  // large again as at the design size
  view = controller()->lpVtbl->createView(controller(), "editor");
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->lpVtbl->setFrame(view, frame.get()), abi::kResultOk);
  auto* scale = static_cast<abi::IPlugViewContentScaleSupport*>(
      testhost::Query(view, abi::IPlugViewContentScaleSupport_iid));
  ASSERT_NE(scale, nullptr);
  ASSERT_EQ(scale->lpVtbl->setContentScaleFactor(scale, 1.5f), abi::kResultOk);
  testhost::Release(scale);
  ASSERT_NO_FATAL_FAILURE(Open());
  const druneLayout l = newDruneLayout(714, 620);
  ASSERT_TRUE(Shows(panelFor(Values()), l.width, l.height));
  const orvpanel::Menu& image = (*druneMenusAt(l))[1];
  const orvpanel::MenuMetrics& m = image.Metrics;
  ASSERT_EQ(m.RowHeight, 26);

  auto [ax, ay] = centre(l.selectorBounds(editorSelectors[1]));
  Move(ax, ay);
  Click(3);
  auto g = Popup();
  ASSERT_TRUE(g);
  EXPECT_EQ(std::tie(g->w, g->h), std::make_tuple(182, 4 * 26 + 2 * m.TextTop));
  Move(g->x + 60, g->y + m.TextTop + 2 * m.RowHeight + 2);  // the top of "Resurrection"
  Click(1);
  ASSERT_TRUE(TickUntil([&] { return x->MappedPopups().empty() && handler.calls.size() == 3; }));
  EXPECT_EQ(handler.Performed(algorithmID), std::vector<double>{1});

  // 22 pixels in from the slope selector's right end is on its arrow's strip
  handler.calls.clear();
  const irect slope = l.selectorBounds(editorSelectors[0]);
  Move(slope.Max.X - 22, (slope.Min.Y + slope.Max.Y) / 2);
  Click(1);
  Settle();
  EXPECT_EQ(Plain(filterTypeID), 2);
  EXPECT_EQ(handler.Log(), "beginEdit 2, performEdit 2, endEdit 2");
}

TEST_F(Editor, HostChangesAppearInTheNextFrame) {
  ASSERT_NO_FATAL_FAILURE(Open());
  SetNormalized(bassMixID, 0.8);
  EXPECT_TRUE(Shows(panelFor(Values())));

  // a program change; the host hears of the values it changed at the
  // editor's next tick, one edit each
  const auto before = Values();
  SetNormalized(programID, 0.5);
  EXPECT_EQ(handler.Log(), "");
  Tick();
  EXPECT_EQ(handler.Log(), "performEdit 1, performEdit 2, performEdit 7");
  handler.calls.clear();
  EXPECT_NE(Values(), before);
  EXPECT_TRUE(Shows(panelFor(Values())));

  // a state load
  auto other = NewInstance();
  ASSERT_TRUE(other->Ok());
  ASSERT_EQ(other->controller->lpVtbl->setParamNormalized(other->controller, hfLevelID, 0.3), abi::kResultOk);
  ASSERT_EQ(other->controller->lpVtbl->setParamNormalized(other->controller, responseID, 0.5), abi::kResultOk);
  testhost::HostStream state;
  ASSERT_EQ(other->component->lpVtbl->getState(other->component, state.get()), abi::kResultOk);
  state.pos = 0;
  ASSERT_EQ(inst->component->lpVtbl->setState(inst->component, state.get()), abi::kResultOk);
  EXPECT_NEAR(Normalized(hfLevelID), 0.3, 1e-9);
  EXPECT_TRUE(Shows(panelFor(Values())));
  EXPECT_EQ(handler.Log(), "");
}

TEST_F(Editor, EditsDuringAHostNotificationAreDroppedAndEndsDeferred) {
  ASSERT_NO_FATAL_FAILURE(Open());
  auto [fx, fy] = dialCentre(frequencyID);
  auto [bx, by] = dialCentre(bassMixID);
  const double mix = Normalized(bassMixID);

  // While it is told of a wheel edit, the host runs its event loop with more
  // wheel input pending: that input is dropped.
  bool once = false;
  handler.during = [&](const ComponentHandler::Call& c) {
    if (c.method != "performEdit" || once) return;
    once = true;
    Move(bx, by);
    Click(4);
    Settle();
  };
  Move(fx, fy);
  Click(4);
  ASSERT_TRUE(TickUntil([&] { return handler.calls.size() >= 3; }));
  Settle();
  EXPECT_EQ(handler.Log(), "beginEdit 1, performEdit 1, endEdit 1");
  EXPECT_EQ(handler.deepest, 1);
  EXPECT_EQ(Normalized(bassMixID), mix);

  // The host takes the focus away while it is told of a drag step: the drag
  // ends, and its end is sent once the notification has returned.
  handler.calls.clear();
  once = false;
  handler.during = [&](const ComponentHandler::Call& c) {
    if (c.method != "performEdit" || once) return;
    once = true;
    EXPECT_EQ(view->lpVtbl->onFocus(view, 0), abi::kResultOk);
  };
  Drag(fx, fy, 30, 3);
  EXPECT_EQ(handler.Log(), "beginEdit 1, performEdit 1, endEdit 1");
  EXPECT_EQ(handler.deepest, 1);

  // Motion taken meanwhile is dropped without losing its distance: the drag
  // still covers the whole way once the host has returned.
  handler.calls.clear();
  once = false;
  handler.during = [&](const ComponentHandler::Call& c) {
    if (c.method != "performEdit" || once) return;
    once = true;
    Move(fx, fy - 15);
    Settle();
  };
  const double before = Position(frequencyID);
  Drag(fx, fy, 30, 3);
  EXPECT_EQ(handler.Log(), "beginEdit 1, performEdit 1, performEdit 1, performEdit 1, endEdit 1");
  EXPECT_NEAR(Position(frequencyID) - before, 30.0 / 200, 1e-4);
}

TEST_F(Editor, KeysGoToTheHost) {
  ASSERT_NO_FATAL_FAILURE(Open());
  xcb_set_input_focus(x->Conn(), XCB_INPUT_FOCUS_PARENT, Child(), XCB_CURRENT_TIME);
  x->Sync();
  const uint8_t code = x->Keycode('a');
  ASSERT_NE(code, 0);
  x->Key(code, true);
  x->Key(code, false);
  Settle();
  auto forwarded = x->WaitEvent([&](const xcb_generic_event_t* e) {
    if ((e->response_type & 0x7F) != XCB_KEY_PRESS) return false;
    auto* k = reinterpret_cast<const xcb_key_press_event_t*>(e);
    return k->event == parent && k->detail == code;
  }, 2000);
  EXPECT_TRUE(forwarded);
  EXPECT_EQ(view->lpVtbl->onKeyDown(view, u'a', 0, 0), abi::kResultFalse);
  EXPECT_EQ(view->lpVtbl->onKeyUp(view, u'a', 0, 0), abi::kResultFalse);
  EXPECT_EQ(handler.Log(), "");
}

TEST_F(Editor, TheTitleGlowsOnScreen) {
  // at 1.5x, where the captions are scaled
  view = controller()->lpVtbl->createView(controller(), "editor");
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->lpVtbl->setFrame(view, frame.get()), abi::kResultOk);
  auto* scale = static_cast<abi::IPlugViewContentScaleSupport*>(
      testhost::Query(view, abi::IPlugViewContentScaleSupport_iid));
  ASSERT_NE(scale, nullptr);
  EXPECT_EQ(scale->lpVtbl->setContentScaleFactor(scale, 1.5f), abi::kResultOk);
  testhost::Release(scale);
  ASSERT_NO_FATAL_FAILURE(Open());
  const editorPanel rest = panelFor(Values());
  ASSERT_TRUE(Shows(rest, 714, 620));
  // With the pointer on the title the glow climbs a step every 200 ms, and
  // its blur radius every two or three steps. Each step repaints and
  // presents only the parts of the title that changed; the server shows the
  // whole frames of the glows on the way.
  const irect title = newDruneLayout(714, 620).rect(druneTitle);
  Move((title.Min.X + title.Max.X) / 2, (title.Min.Y + title.Max.Y) / 2);
  auto glows = [&](int from, int to) {
    std::vector<editorPanel> panels;
    for (int glow = from; glow <= to; ++glow) {
      panels.push_back(rest);
      panels.back().glow = glow;
    }
    return panels;
  };
  EXPECT_TRUE(ShowsOneOf(glows(34, 40), 714, 620, 8000, nullptr));
  EXPECT_TRUE(ShowsOneOf(glows(45, 55), 714, 620, 8000, nullptr));
  // off the editors of the tests that follow
  Move(1020, 760);
}

TEST_F(Editor, ScaleFactors) {
  // Hosts usually tell the scale before attaching: the editor opens at its
  // own size and then asks for the scaled one.
  view = controller()->lpVtbl->createView(controller(), "editor");
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->lpVtbl->setFrame(view, frame.get()), abi::kResultOk);
  auto* scale = static_cast<abi::IPlugViewContentScaleSupport*>(
      testhost::Query(view, abi::IPlugViewContentScaleSupport_iid));
  ASSERT_NE(scale, nullptr);
  EXPECT_EQ(scale->lpVtbl->setContentScaleFactor(scale, 1.5f), abi::kResultOk);
  EXPECT_TRUE(frame.resizes.empty());
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(frame.resizes.size(), 1u);
  EXPECT_EQ(frame.resizes[0].right - frame.resizes[0].left, 714);
  EXPECT_EQ(frame.resizes[0].bottom - frame.resizes[0].top, 620);
  EXPECT_TRUE(Shows(panelFor(Values()), 714, 620));

  struct size {
    float factor;
    int w, h;
    bool picture;  // fits the screen, so the server can show it
  };
  for (const size& s : {size{0.5f, 238, 207, true}, size{1.5f, 714, 620, true}, size{8, 3808, 3304, false},
                        size{1, 476, 413, true}}) {
    SCOPED_TRACE(s.factor);
    frame.resizes.clear();
    EXPECT_EQ(scale->lpVtbl->setContentScaleFactor(scale, s.factor), abi::kResultOk);
    ASSERT_EQ(frame.resizes.size(), 1u);
    EXPECT_EQ(frame.resizes[0].right - frame.resizes[0].left, s.w);
    EXPECT_EQ(frame.resizes[0].bottom - frame.resizes[0].top, s.h);
    abi::ViewRect r = Size();
    EXPECT_EQ(r.right - r.left, s.w);
    EXPECT_EQ(r.bottom - r.top, s.h);
    Settle();
    auto g = x->RootGeometry(Child());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->w, s.w);
    EXPECT_EQ(g->h, s.h);
    if (s.picture) {
      EXPECT_TRUE(Shows(panelFor(Values()), s.w, s.h));
    }
  }

  // a host that refuses to resize leaves the editor usable at its size
  frame.acceptResize = false;
  EXPECT_EQ(scale->lpVtbl->setContentScaleFactor(scale, 2), abi::kResultFalse);
  abi::ViewRect r = Size();
  EXPECT_EQ(r.right - r.left, 476);
  auto [fx, fy] = dialCentre(frequencyID);
  Move(fx, fy);
  Click(4);
  ASSERT_TRUE(TickUntil([&] { return handler.calls.size() == 3; }));
  EXPECT_TRUE(Shows(panelFor(Values())));
  // and so does an out-of-range factor
  EXPECT_EQ(scale->lpVtbl->setContentScaleFactor(scale, 9), abi::kResultFalse);
  testhost::Release(scale);
}

// A drag holds the pointer only while its button is down: a click that
// follows the release before the editor's next tick goes where the pointer
// is, to a selector of the editor or to the host's own window.
TEST_F(Editor, ClicksRightAfterADragAreNotLost) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const uint32_t hostInput[] = {XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
                                XCB_EVENT_MASK_BUTTON_RELEASE};
  xcb_change_window_attributes(x->Conn(), parent, XCB_CW_EVENT_MASK, hostInput);
  auto [bx, by] = dialCentre(bassMixID);
  auto dragThenClick = [&](int px, int py, uint8_t button) {
    Move(bx, by);
    Down(1);
    Settle();
    Move(bx, by - 5);
    Tick();
    Move(bx, by);
    Up(1);
    Move(px, py);
    Click(button);
    x->Sync();
  };
  const std::string drag = "beginEdit 7, performEdit 7, performEdit 7, endEdit 7";

  auto [ax, ay] = centre(selectorRect(1));
  dragThenClick(ax, ay, 3);
  EXPECT_TRUE(Popup()) << "the right click on the selector opened no menu";
  EXPECT_EQ(handler.Log(), drag);
  Move(900, 700);
  Click(1);  // outside the menu: closes it
  ASSERT_TRUE(TickUntil([&] { return x->MappedPopups().empty(); }));

  handler.calls.clear();
  dragThenClick(800, 600, 1);
  auto press = x->WaitEvent([&](const xcb_generic_event_t* e) {
    if ((e->response_type & 0x7F) != XCB_BUTTON_PRESS) return false;
    auto* b = reinterpret_cast<const xcb_button_press_event_t*>(e);
    return b->event == parent && b->detail == 1 && b->event_x == 800 && b->event_y == 600;
  }, 2000);
  EXPECT_TRUE(press) << "the host's window did not get the click";
  Settle();
  EXPECT_EQ(handler.Log(), drag);
}

// What the server draws into the host's window, tick by tick: opening paints
// the editor's background and one frame, an idle tick nothing, an exposure
// exactly what was exposed (from the window's own copy of the frame), and a
// change exactly what the renderer repainted.
TEST_F(Editor, EachChangeIsPresentedOnce) {
  for (float factor : {1.0f, 1.5f}) {
    SCOPED_TRACE(factor);
    const int w = static_cast<int>(std::lround(editorWidth * factor));
    const int h = static_cast<int>(std::lround(editorHeight * factor));
    const int64_t area = int64_t{w} * h;
    {
      xvfb::DamageWatch watch(server_->Display(), parent);
      // A tick, and an idle one whose round trip is answered only once the
      // server has done everything the first one sent.
      auto tickDrawn = [&] {
        Tick();
        Tick();
        return watch.Take();
      };
      ASSERT_NO_FATAL_FAILURE(AttachScaled(factor));
      // The server paints the background of the window when it is mapped at
      // the design size, and all of it again when it grows to the scaled
      // size (a window's contents are dropped when it changes size).
      const int64_t background = int64_t{editorWidth} * editorHeight + (factor != 1 ? area : 0);
      EXPECT_EQ(tickDrawn().pixels, background + area) << "the window's background and one frame";
      EXPECT_EQ(tickDrawn().pixels, 0);
      EXPECT_TRUE(Shows(panelFor(Values()), w, h));
      watch.Take();

      struct exposure {
        int16_t x, y;
        uint16_t w, h;  // 0: to the window's edge
      };
      for (const exposure& e : {exposure{10, 20, 100, 50}, exposure{0, 0, 0, 0}}) {
        SCOPED_TRACE(e.w);
        xcb_clear_area(x->Conn(), 1, Child(), e.x, e.y, e.w, e.h);
        x->Sync();
        watch.Take();  // the server's own painting of the background
        const int64_t exposed = e.w ? int64_t{e.w} * e.h : area;
        EXPECT_EQ(tickDrawn().pixels, exposed);
        EXPECT_TRUE(Shows(panelFor(Values()), w, h));
        watch.Take();
      }

      const editorPanel before = panelFor(Values());
      SetNormalized(bassMixID, Normalized(bassMixID) == 0.8 ? 0.3 : 0.8);
      druneRaster raster;
      raster.draw(newDruneLayout(w, h), before);
      raster.draw(newDruneLayout(w, h), panelFor(Values()));
      int64_t repainted = 0;
      for (const irect& r : raster.changed()) repainted += int64_t{r.Dx()} * r.Dy();
      ASSERT_GT(repainted, 0);
      EXPECT_EQ(tickDrawn().pixels, repainted);
      EXPECT_TRUE(Shows(panelFor(Values()), w, h));
    }
    Remove();
    ReleaseView();
  }
}

TEST_F(Editor, TheHostDestroysItsWindow) {
  ASSERT_NO_FATAL_FAILURE(Open());
  xcb_destroy_window(x->Conn(), parent);
  x->Sync();
  EXPECT_TRUE(TickUntil([&] { return frame.Timers() == 0; }));
  EXPECT_EQ(OpenFiles(), files);
  view->lpVtbl->removed(view);
  ReleaseView();
  EXPECT_EQ(frame.refs, 1);
}

TEST_F(Editor, ReleasedWithoutRemoved) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ReleaseView();
  EXPECT_EQ(frame.Timers(), 0u);
  EXPECT_EQ(frame.refs, 1);
  EXPECT_TRUE(xvfb::Eventually([&] { return Child() == 0; }));
  EXPECT_EQ(OpenFiles(), files);
}

TEST_F(Editor, RemovedDuringAGestureOrWithAMenuOpen) {
  ASSERT_NO_FATAL_FAILURE(Open());
  auto [fx, fy] = dialCentre(frequencyID);
  Move(fx, fy);
  Down(1);
  Settle();
  Move(fx, fy - 10);
  ASSERT_TRUE(TickUntil([&] { return handler.calls.size() >= 2; }));
  Remove();
  EXPECT_EQ(handler.Log(), "beginEdit 1, performEdit 1, endEdit 1");
  // the pointer grab went with the editor's window
  xvfb::Reply<xcb_grab_pointer_reply_t> grab(xcb_grab_pointer_reply(
      x->Conn(),
      xcb_grab_pointer(x->Conn(), 0, x->Root(), 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                       XCB_CURRENT_TIME),
      nullptr));
  ASSERT_TRUE(grab);
  EXPECT_EQ(grab->status, XCB_GRAB_STATUS_SUCCESS);
  xcb_ungrab_pointer(x->Conn(), XCB_CURRENT_TIME);
  Up(1);

  ASSERT_NO_FATAL_FAILURE(Open());
  auto [ax, ay] = centre(selectorRect(1));
  Move(ax, ay);
  Click(3);
  ASSERT_TRUE(Popup());
  Remove();
  EXPECT_TRUE(xvfb::Eventually([&] { return x->MappedPopups().empty(); }));
  EXPECT_EQ(frame.Timers(), 0u);
  EXPECT_EQ(OpenFiles(), files);
  Tick();
}

}  // namespace
}  // namespace tests::editor
