#include "plugins/bass/bass-drune/view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "plugins/bass/bass-drune/menus.h"
#include "plugins/bass/bass-drune/processor.h"
#include "plugins/bass/bass-drune/recordedits_test.h"
#include "tarvik/pkg/ui/pages/pages.h"
#include "tests/support/xvfb/host.h"
#include "tests/support/xvfb/xvfb.h"

namespace bassdrune {
namespace {

using tarvik::plugin::EditorContext;
using tarvik::plugin::EditorSize;
using tarvik::plugin::StopTimerFunc;

constexpr const char* x11 = "X11EmbedWindowID";

// The host's side of the view's context: timers the test fires by hand and
// resize requests that the host answers with Resize (as a host's onSize
// would), or refuses.
struct contextHost {
  std::vector<std::function<void()>> timers;  // stopped ones are empty
  int stops = 0;
  std::vector<EditorSize> resizes;
  bool refuseResize = false;
  base::Error timerError;
  std::function<void()> duringTimerStart, duringResize;
  std::weak_ptr<druneX11> view;

  EditorContext context() {
    return EditorContext(
        {},
        [this](EditorSize s) -> base::Error {
          resizes.push_back(s);
          if (duringResize) {
            duringResize();
            return {};
          }
          if (refuseResize) return base::Error::New("host resizeView returned 1");
          if (auto v = view.lock()) return v->Resize(s);
          return {};
        },
        [this](std::chrono::nanoseconds interval,
               std::function<void()> tick) -> std::expected<StopTimerFunc, base::Error> {
          EXPECT_EQ(interval, std::chrono::milliseconds(40));
          if (duringTimerStart) duringTimerStart();
          if (timerError) return std::unexpected(timerError);
          timers.push_back(std::move(tick));
          size_t i = timers.size() - 1;
          return [this, i] {
            if (timers[i]) ++stops;
            timers[i] = nullptr;
          };
        },
        {});
  }
  int running() const {
    int n = 0;
    for (const auto& t : timers) n += t ? 1 : 0;
    return n;
  }
  void tick() {
    for (size_t i = 0; i < timers.size(); ++i) {
      if (timers[i]) timers[i]();
    }
  }
};

std::shared_ptr<druneX11> newView(processor& p, contextHost& host, recordingEdits** edits = nullptr) {
  auto e = std::make_unique<recordingEdits>(p);
  if (edits) *edits = e.get();
  auto v = std::make_shared<druneX11>(p, host.context(), std::move(e));
  host.view = v;
  return v;
}

TEST(ViewSizes, ScaleFactorsAndTheFixedSize) {
  auto proc = newProcessor();
  contextHost host;
  auto v = newView(*proc, host);
  EXPECT_EQ(v->InitialSize(), (EditorSize{476, 413}));
  EXPECT_TRUE(v->SupportsPlatform(x11));
  EXPECT_FALSE(v->SupportsPlatform("HWND"));
  EXPECT_FALSE(v->OnKey({u'a', 0, 0}, true));

  struct scale {
    float factor;
    EditorSize size;  // {0, 0}: refused
  };
  const scale cases[] = {
      {1.5f, {714, 620}}, {1.25f, {595, 516}}, {0.5f, {238, 207}}, {8.0f, {3808, 3304}},
      {0.49f, {}},        {8.01f, {}},         {std::nanf(""), {}}, {1.0f, {476, 413}},
  };
  EditorSize expected = v->InitialSize();
  for (const scale& s : cases) {
    SCOPED_TRACE(s.factor);
    base::Error err = v->SetScaleFactor(s.factor);
    if (s.size.Width == 0) {
      EXPECT_TRUE(base::Is(err, ErrInvalidScale));
      EXPECT_EQ(err.Text(), "invalid Bass Drune editor scale");
    } else {
      EXPECT_FALSE(err);
      expected = s.size;
    }
    EXPECT_EQ(v->InitialSize(), expected);
  }
  // detached, nothing asks the host; the view takes exactly the scaled size
  EXPECT_TRUE(host.resizes.empty());
  ASSERT_FALSE(v->SetScaleFactor(1.5f));
  EXPECT_EQ(v->Resize({700, 620}).Text(), "Bass Drune editor has a fixed logical size");
  EXPECT_FALSE(v->Resize({714, 620}));
  EXPECT_EQ(v->controls.size, (EditorSize{714, 620}));

  for (auto [platform, parent] : {std::pair{"HWND", uintptr_t{5}}, std::pair{x11, uintptr_t{0}}}) {
    EXPECT_TRUE(base::Is(v->Attach(platform, parent), ErrInvalidAttachment));
  }
  EXPECT_EQ(host.running(), 0);
}

TEST(ViewGlow, ClimbsToThePeakAndBackWhileTheTitleIsHovered) {
  auto proc = newProcessor();
  contextHost host;
  auto v = newView(*proc, host);
  druneControls& c = v->controls;
  const druneLayout l = c.layout();
  c.move(l, false, false, 1000, 200, 40);  // onto the title
  ASSERT_EQ(c.nextGlow, 1200u);
  v->stepGlow(1199);
  EXPECT_EQ(c.glow, 30);

  std::vector<int> seen;
  uint64_t now = 1200;
  for (int i = 0; i < 160; ++i, now += 200) {
    v->stepGlow(now);
    v->stepGlow(now + 100);  // between steps nothing happens
    seen.push_back(c.glow);
  }
  std::vector<int> want = {29};
  for (int g = 30; g <= 101; ++g) want.push_back(g);
  for (int g = 100; g >= 30; --g) want.push_back(g);
  for (int g = 31; want.size() < seen.size(); ++g) want.push_back(g);
  EXPECT_EQ(seen, want);

  // once the pointer has left, the glow falls back to rest and stops
  c.move(l, false, false, now, 10, 300);
  for (int i = 0; i < 200; ++i, now += 200) v->stepGlow(now);
  EXPECT_EQ(c.glow, 30);
  EXPECT_EQ(c.nextGlow, 0u);
  EXPECT_EQ(c.panel().glow, 30);
}

// With a private X server, the host's window and a view in it.
class ViewTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = tests::xvfb::Server::Must({1024, 768, 24}).release(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    setenv("DISPLAY", server_->Display().c_str(), 1);
    x = std::make_unique<tests::xvfb::Host>(server_->Display());
    parent = x->CreateWindow(0, 0, 800, 700);
    view = newView(*proc, host, &edits);
  }
  void TearDown() override {
    view.reset();
    x.reset();
  }

  xcb_window_t child() const { return view->Window()->Native()->X11Window(); }
  // Ticks until cond holds.
  bool tickUntil(const std::function<bool()>& cond) {
    return tests::xvfb::Eventually([&] {
      host.tick();
      return cond();
    });
  }
  // Ticks until the window has taken everything the server sent.
  void settle() {
    for (int i = 0; i < 5; ++i) host.tick();
  }
  std::pair<int, int> centre(irect r) const { return {(r.Min.X + r.Max.X) / 2, (r.Min.Y + r.Max.Y) / 2}; }

  static tests::xvfb::Server* server_;
  std::unique_ptr<tests::xvfb::Host> x;
  xcb_window_t parent = 0;
  std::shared_ptr<processor> proc = newProcessor();
  contextHost host;
  recordingEdits* edits = nullptr;
  std::shared_ptr<druneX11> view;
};

tests::xvfb::Server* ViewTest::server_ = nullptr;

TEST_F(ViewTest, RendersOnlyWhenTheModelOrSizeChanges) {
  ASSERT_FALSE(view->Attach(x11, parent));
  EXPECT_EQ(host.running(), 1);
  EXPECT_EQ(view->Renders(), 1u);
  EXPECT_EQ(view->Presents(), 1u);
  settle();
  const uint64_t renders = view->Renders(), presents = view->Presents();
  for (int i = 0; i < 10; ++i) host.tick();
  EXPECT_EQ(view->Renders(), renders);
  EXPECT_EQ(view->Presents(), presents);

  // an exposure is repainted by the window from its copy of the frame: the
  // picture comes back without a render or a present of the view
  const std::vector<uint8_t> shown = x->GetImage(child(), editorWidth, editorHeight);
  xcb_clear_area(x->Conn(), 1, child(), 0, 0, 0, 0);
  x->Sync();
  EXPECT_NE(x->GetImage(child(), editorWidth, editorHeight), shown);
  EXPECT_TRUE(tickUntil([&] { return x->GetImage(child(), editorWidth, editorHeight) == shown; }));
  EXPECT_EQ(view->Renders(), renders);
  EXPECT_EQ(view->Presents(), presents);

  // a host change of a parameter renders once
  proc->Controls()[bassMixID]->SetPlain(80);
  host.tick();
  EXPECT_EQ(view->Renders(), renders + 1);
  host.tick();
  EXPECT_EQ(view->Renders(), renders + 1);

  // a new size renders at that size
  ASSERT_FALSE(view->SetScaleFactor(0.5f));
  EXPECT_EQ(host.resizes, (std::vector<EditorSize>{{238, 207}}));
  EXPECT_EQ(view->Renders(), renders + 1);
  host.tick();
  EXPECT_EQ(view->Renders(), renders + 2);
  auto g = x->RootGeometry(child());
  ASSERT_TRUE(g);
  EXPECT_EQ(g->w, 238);
  EXPECT_EQ(g->h, 207);

  view->Remove();
  EXPECT_EQ(host.running(), 0);
  EXPECT_FALSE(view->Attached());
  host.tick();
}

TEST_F(ViewTest, AttachFailuresLeaveTheViewDetached) {
  // a second attach leaves the first window alone
  ASSERT_FALSE(view->Attach(x11, parent));
  const xcb_window_t first = child();
  EXPECT_TRUE(base::Is(view->Attach(x11, parent), ErrInvalidAttachment));
  EXPECT_EQ(child(), first);
  EXPECT_EQ(host.running(), 1);
  view->Remove();

  // the host has no timer for us
  host.timerError = base::Error::New("not implemented");
  base::Error err = view->Attach(x11, parent);
  EXPECT_TRUE(base::Is(err, host.timerError));
  EXPECT_FALSE(view->Attached());
  host.timerError = {};

  // removed while the timer was being registered: the new timer is stopped
  host.duringTimerStart = [&] { view->Remove(); };
  err = view->Attach(x11, parent);
  EXPECT_EQ(err.Text(), "Bass Drune X11 editor closed during timer registration");
  EXPECT_FALSE(view->Attached());
  EXPECT_EQ(host.running(), 0);
  host.duringTimerStart = nullptr;

  // removed while the host was asked for the scaled size
  ASSERT_FALSE(view->SetScaleFactor(1.5f));
  host.duringResize = [&] { view->Remove(); };
  err = view->Attach(x11, parent);
  EXPECT_EQ(err.Text(), "Bass Drune X11 editor closed during attachment");
  EXPECT_FALSE(view->Attached());
  EXPECT_EQ(host.running(), 0);

  // the parent went away meanwhile
  const xcb_window_t doomed = x->CreateWindow(0, 0, 600, 500);
  host.duringResize = [&] {
    xcb_destroy_window(x->Conn(), doomed);
    x->Sync();
  };
  err = view->Attach(x11, doomed);
  EXPECT_EQ(err.Text(), "Bass Drune X11 parent destroyed during attachment");
  EXPECT_FALSE(view->Attached());
  EXPECT_EQ(host.running(), 0);
  host.duringResize = nullptr;

  // a host that refuses the scaled size leaves the editor at its own
  host.refuseResize = true;
  ASSERT_FALSE(view->Attach(x11, parent));
  EXPECT_EQ(view->InitialSize(), (EditorSize{476, 413}));
  EXPECT_EQ(view->controls.size, (EditorSize{476, 413}));
  // and a refused scale change reports the host's error and keeps the size
  err = view->SetScaleFactor(2);
  EXPECT_EQ(err.Text(), "host resizeView returned 1");
  EXPECT_EQ(view->InitialSize(), (EditorSize{476, 413}));
  EXPECT_TRUE(view->Attached());
}

TEST_F(ViewTest, AMenuChoiceOfAFinishedInteractionIsIgnored) {
  ASSERT_FALSE(view->Attach(x11, parent));
  settle();
  const druneLayout l = view->controls.layout();
  const selectorSpec& slope = editorSelectors[0];
  auto [sx, sy] = centre(l.selectorBounds(slope));
  auto& filter = *proc->Controls()[filterTypeID];
  ASSERT_EQ(filter.GetPlain(), 1);

  // Opens the menu with a right click and clicks on an item of it.
  auto pick = [&](int item, const std::function<void()>& meanwhile) {
    x->MovePointer(sx, sy);
    x->Click(3);
    ASSERT_TRUE(tickUntil([&] { return x->MappedPopups().size() == 1; }));
    const xcb_window_t popup = x->MappedPopups()[0];
    auto g = x->RootGeometry(popup);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->w, druneMenus()[0].Width);
    EXPECT_EQ(g->h, 5 * 17 + 6);
    meanwhile();
    x->MovePointer(g->x + 40, g->y + 3 + item * 17 + 8);
    x->Click(1);
    ASSERT_TRUE(tickUntil([&] { return x->MappedPopups().empty(); }));
    settle();
  };
  pick(3, [&] { view->controls.finish(); });
  EXPECT_EQ(filter.GetPlain(), 1);
  EXPECT_EQ(edits->log(), "");
  pick(3, [] {});
  EXPECT_EQ(filter.GetPlain(), 3);
  EXPECT_EQ(edits->log(), "begin 2, perform 2, end 2");
}

TEST_F(ViewTest, WheelButtonsAndTheHostsWheel) {
  ASSERT_FALSE(view->Attach(x11, parent));
  settle();
  const druneLayout l = view->controls.layout();
  auto [fx, fy] = centre(l.dialBounds(frequencyID));
  x->MovePointer(fx, fy);
  for (uint8_t b : {6, 7}) x->Click(b);  // horizontal wheel: nothing
  settle();
  EXPECT_EQ(edits->log(), "");

  const dialSpec& d = editorDials[frequencyID];
  auto position = [&] { return d.position(proc->Controls()[frequencyID]->GetPlain()); };
  double before = position();
  x->Click(4);
  ASSERT_TRUE(tickUntil([&] { return edits->calls.size() == 3; }));
  EXPECT_EQ(edits->log(), "begin 1, perform 1, end 1");
  EXPECT_NEAR(position() - before, 0.02, 2e-5);

  // the host's wheel at the last pointer position, fine with Shift held
  const uint8_t shift = x->Keycode(0xFFE1);
  ASSERT_NE(shift, 0);
  before = position();
  x->Key(shift, true);
  EXPECT_TRUE(view->OnWheel(1));
  x->Key(shift, false);
  EXPECT_NEAR(position() - before, 0.0155, 2e-5);
  before = position();
  EXPECT_TRUE(view->OnWheel(-1));
  EXPECT_NEAR(position() - before, -0.02, 2e-5);

  // not over a dial, or not attached: not handled
  x->MovePointer(5, 5);
  settle();
  EXPECT_FALSE(view->OnWheel(1));
  view->Remove();
  EXPECT_FALSE(view->OnWheel(1));
}

// The frames, the backdrop and the caption caches of an open editor have
// pages of their own, and closing the editor gives every one of them back:
// only what all editors share (built by the first one) stays.
TEST_F(ViewTest, AClosedEditorKeepsNoPagesOfItsOwn) {
  if (!tarvik::pages::Supported()) GTEST_SKIP() << "the sanitizer's allocator is in charge";
  ASSERT_FALSE(view->Attach(x11, parent));
  settle();
  view->Remove();
  const tarvik::pages::Usage shared = tarvik::pages::Mapped();
  for (float factor : {2.0f, 1.0f}) {
    SCOPED_TRACE(factor);
    ASSERT_FALSE(view->SetScaleFactor(factor));
    ASSERT_FALSE(view->Attach(x11, parent));
    settle();
    const auto [tx, ty] = centre(view->controls.layout().rect(druneTitle));
    view->controls.move(view->controls.layout(), false, false, 0, tx, ty);
    for (int i = 0; i < 20; ++i) {
      view->controls.nextGlow = 1;
      proc->Controls()[bassMixID]->SetPlain(10 + i);
      host.tick();
    }
    const size_t frame = size_t(view->controls.size.Width) * size_t(view->controls.size.Height) * 4;
    EXPECT_GT(tarvik::pages::Mapped().bytes, shared.bytes + frame);
    view->Remove();
    EXPECT_EQ(tarvik::pages::Mapped().blocks, shared.blocks);
    EXPECT_EQ(tarvik::pages::Mapped().bytes, shared.bytes);
  }
}

}  // namespace
}  // namespace bassdrune
