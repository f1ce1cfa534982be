// Plug views and timers through the real exports, with a recording editor.

#include <cmath>
#include <limits>

#include "tarvik/pkg/plugin/cbridge/bridge.h"
#include "tests/bridge/support.h"
#include "tests/module/probe.h"

namespace bridgetest {
namespace {

using tarvik::testhost::PlugFrame;
using tarvik::testhost::Query;
using tarvik::testhost::Release;
using tarvik::testhost::StderrCapture;
using namespace testmodule;

const char* const x11 = "X11EmbedWindowID";
// A made-up window id: 0x4200001 is 69206017 in decimal, the number AttachAndRemove looks for in
// the probe's log.
void* const parent = reinterpret_cast<void*>(uintptr_t{0x4200001});

// Reads the count straight from the module's record, so looking at it does not change it as an
// addRef and release pair would for a moment.
int32_t instanceRefs(Instance& in) {
  return reinterpret_cast<tarvik::cbridge::Component*>(in.component)->refCount.load();
}

// Fetches a fresh state on each call, so the log includes what happened up to now, in the order it
// was written.
std::vector<std::string> viewLog(Instance& in) { return Report(in).All("view"); }

bool logged(Instance& in, const std::string& line) {
  auto log = viewLog(in);
  return std::find(log.begin(), log.end(), line) != log.end();
}

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(in.Ok()); }
  // Runs before the members are destroyed, so the view lets go of frame and instance while both
  // still exist. A test that releases the view itself must set it to nullptr, or it would be
  // released twice here.
  void TearDown() override {
    if (view != nullptr) Release(view);
  }
  // The editor kind is a list parameter of the probe and has to be set before createView, which
  // reads it. The result overwrites view without releasing the old one, so a test that already
  // holds a view releases it first.
  abi::IPlugView* create(EditorKind kind = editorFull) {
    in.controller->lpVtbl->setParamNormalized(in.controller, editorID, Option(kind, 4));
    view = in.controller->lpVtbl->createView(in.controller, "editor");
    return view;
  }
  // The frame goes in before attached, because the editor starts its timer while attaching and
  // needs the frame's run loop for that; TimersNeedARunLoop shows the other case.
  abi::IPlugView* createAttached(EditorKind kind = editorFull) {
    if (create(kind) == nullptr) return nullptr;
    view->lpVtbl->setFrame(view, frame.get());
    EXPECT_EQ(view->lpVtbl->attached(view, parent, x11), abi::kResultTrue);
    return view;
  }
  void set(uint32_t id, double v) { in.controller->lpVtbl->setParamNormalized(in.controller, id, v); }
  void setTarget(uint32_t id, Target t) { set(id, Option(t, targetCount)); }
  abi::tresult key(char16_t c, bool down = true) {
    return down ? view->lpVtbl->onKeyDown(view, c, 0, 0) : view->lpVtbl->onKeyUp(view, c, 0, 0);
  }
  // Needs a ticks line in the report: std::stoi throws on the empty string that Get returns for a
  // missing key.
  int ticks() { return std::stoi(Report(in).Get("ticks")); }

  Instance in{Factory(), ProbeCID().data()};
  PlugFrame frame;
  abi::IPlugView* view = nullptr;
};

TEST_F(ViewTest, OnlyTheEditorViewOfAnEditorProvider) {
  abi::IEditController* e = in.controller;
  EXPECT_EQ(e->lpVtbl->createView(e, "editor2"), nullptr);
  EXPECT_EQ(e->lpVtbl->createView(e, nullptr), nullptr);
  EXPECT_EQ(create(editorNone), nullptr);
  EXPECT_EQ(create(editorEmpty), nullptr);  // a view without a size is no view
  // A separate instance, so this refused createView does not add to the three calls (none, empty
  // and full) that are counted for the probe below.
  Instance plain(Factory(), PlainCID().data());
  EXPECT_EQ(plain.controller->lpVtbl->createView(plain.controller, "editor"), nullptr);
  ASSERT_NE(create(editorFull), nullptr);
  // Before the view is attached its timers cannot start.
  EXPECT_TRUE(logged(in, "early-timer:not implemented"));
  // The names are refused before the plug-in side is asked.
  EXPECT_EQ(Report(in).ObservedCall("IEditController.createView").count, 3);
}

TEST_F(ViewTest, FacesAndCounts) {
  const int32_t before = instanceRefs(in);
  ASSERT_NE(create(editorFull), nullptr);
  EXPECT_EQ(instanceRefs(in), before + 1);  // the view holds the instance
  void* scale = Query(view, abi::IPlugViewContentScaleSupport_iid);
  ASSERT_NE(scale, nullptr);
  EXPECT_EQ(Query(scale, abi::IPlugView_iid), view);
  // The view starts with one reference, and each of the two queries adds one to the same count,
  // which makes three. The two releases therefore report 2 and 1, and leave the fixture's own
  // reference.
  EXPECT_EQ(Release(view), 2u);
  EXPECT_EQ(Release(scale), 1u);
  // Starts as a non-null value, so the check that a failed query writes nullptr cannot pass by
  // accident.
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(view->lpVtbl->queryInterface(view, nullptr, &obj), abi::kInvalidArgument);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(view->lpVtbl->queryInterface(view, abi::IPlugView_iid.data(), nullptr), abi::kInvalidArgument);
  EXPECT_EQ(view->lpVtbl->queryInterface(view, abi::IEditController_iid.data(), &obj), abi::kNoInterface);

  // The editor kind is still the full one here, so this is a second full view. Once the first is
  // released, this one alone accounts for the instance's extra reference.
  abi::IPlugView* basic = in.controller->lpVtbl->createView(in.controller, "editor");
  Release(view);
  view = nullptr;
  EXPECT_EQ(instanceRefs(in), before + 1);
  set(editorID, Option(editorBasic, 4));
  view = in.controller->lpVtbl->createView(in.controller, "editor");
  obj = reinterpret_cast<void*>(1);
  // The content scale interface depends on what the plug-in's editor can do: the full editor's
  // view offered it above, the basic one's refuses it.
  EXPECT_EQ(view->lpVtbl->queryInterface(view, abi::IPlugViewContentScaleSupport_iid.data(), &obj), abi::kNoInterface);
  EXPECT_EQ(obj, nullptr);
  Release(basic);
  EXPECT_EQ(view->lpVtbl->canResize(view), abi::kResultFalse);
  abi::ViewRect r{0, 0, 300, 200};
  EXPECT_EQ(view->lpVtbl->checkSizeConstraint(view, &r), abi::kResultFalse);
}

// The inner scope drops the host's references while the view lives on. The probe prints its
// terminate line only when the view's reference goes, so the count must be 0 before the release
// and 1 after it.
TEST_F(ViewTest, AViewOutlivesTheHostsInstanceReferences) {
  StderrCapture err;
  abi::IPlugView* v;
  {
    Instance other(Factory(), ProbeCID().data());
    v = other.controller->lpVtbl->createView(other.controller, "editor");
    ASSERT_NE(v, nullptr);
  }
  EXPECT_EQ(CountLines(err.Text(), "tarvik: probe: terminate"), 0);
  Release(v);
  EXPECT_EQ(CountLines(err.Text(), "tarvik: probe: terminate"), 1);
}

TEST_F(ViewTest, AttachAndRemove) {
  ASSERT_NE(create(), nullptr);
  EXPECT_EQ(view->lpVtbl->removed(view), abi::kResultFalse);
  EXPECT_EQ(view->lpVtbl->attached(view, nullptr, x11), abi::kInvalidArgument);
  EXPECT_EQ(view->lpVtbl->attached(view, parent, nullptr), abi::kInvalidArgument);
  EXPECT_EQ(view->lpVtbl->isPlatformTypeSupported(view, x11), abi::kResultTrue);
  EXPECT_EQ(view->lpVtbl->isPlatformTypeSupported(view, "HWND"), abi::kResultFalse);
  EXPECT_EQ(view->lpVtbl->isPlatformTypeSupported(view, nullptr), abi::kResultFalse);
  EXPECT_EQ(view->lpVtbl->attached(view, parent, "HWND"), abi::kResultFalse);

  view->lpVtbl->setFrame(view, frame.get());
  ASSERT_EQ(view->lpVtbl->attached(view, parent, x11), abi::kResultTrue);
  EXPECT_TRUE(logged(in, "attach X11EmbedWindowID 69206017"));
  EXPECT_EQ(view->lpVtbl->attached(view, parent, x11), abi::kResultFalse);  // already attached
  ASSERT_EQ(frame.loop.timers.size(), 1u);
  EXPECT_EQ(frame.loop.timers[0].milliseconds, 2u);  // 1.5 ms, rounded up
  frame.loop.Fire(3);
  EXPECT_EQ(ticks(), 3);

  EXPECT_EQ(view->lpVtbl->removed(view), abi::kResultTrue);
  EXPECT_TRUE(frame.loop.timers.empty());
  EXPECT_TRUE(logged(in, "remove"));
  EXPECT_EQ(view->lpVtbl->removed(view), abi::kResultFalse);
  frame.loop.Fire();
  EXPECT_EQ(ticks(), 3);

  // Attached again after removal.
  ASSERT_EQ(view->lpVtbl->attached(view, parent, x11), abi::kResultTrue);
  EXPECT_EQ(frame.loop.timers.size(), 1u);
  Report r(in);
  // Of the six attached calls the two with a null argument are refused before the probe's side is
  // reached. The wrong platform type, the first success, the repeated attach and the one after
  // removal make 4.
  EXPECT_EQ(r.ObservedCall("IPlugView.attached").count, 4);
  // Calls on a detached view are counted too: one before attaching, the real removal and one after
  // it.
  EXPECT_EQ(r.ObservedCall("IPlugView.removed").count, 3);
}

TEST_F(ViewTest, AFailedAttachStopsItsTimersAndLeavesTheViewDetached) {
  ASSERT_NE(create(), nullptr);
  view->lpVtbl->setFrame(view, frame.get());
  setTarget(failID, targetEditorAttach);
  EXPECT_EQ(view->lpVtbl->attached(view, parent, x11), abi::kResultFalse);
  EXPECT_TRUE(logged(in, "timer:ok"));
  // The timer did start, since Attach got as far as logging it, and the failure then took it out
  // of the loop again.
  EXPECT_EQ(frame.loop.registered, 1);
  EXPECT_TRUE(frame.loop.timers.empty());
  EXPECT_EQ(key('a'), abi::kResultFalse);  // not attached

  setTarget(failID, targetNone);
  setTarget(faultID, targetEditorAttach);
  {
    StderrCapture err;
    EXPECT_EQ(view->lpVtbl->attached(view, parent, x11), abi::kResultFalse);
    EXPECT_EQ(CountLines(err.Text(), "tarvik: panic in IPlugView.attached: probe: fault in Attach"), 1) << err.Text();
  }
  // Neither the refused nor the faulting attach may leave the view marked as attached, or this
  // third try would be turned away. A single timer shows that nothing was left over from them.
  setTarget(faultID, targetNone);
  EXPECT_EQ(view->lpVtbl->attached(view, parent, x11), abi::kResultTrue);
  EXPECT_EQ(frame.loop.timers.size(), 1u);
}

TEST_F(ViewTest, Sizes) {
  ASSERT_NE(create(), nullptr);
  abi::ViewRect r{};
  ASSERT_EQ(view->lpVtbl->getSize(view, &r), abi::kResultOk);
  EXPECT_EQ(r.right, 300);
  EXPECT_EQ(r.bottom, 200);
  EXPECT_EQ(view->lpVtbl->getSize(view, nullptr), abi::kInvalidArgument);

  constexpr int32_t big = std::numeric_limits<int32_t>::max(), small = std::numeric_limits<int32_t>::min();
  // Zero width, negative height, and a width that does not fit: from the smallest to the largest
  // int32 is 4294967295, beyond what a 32-bit signed width can hold.
  for (abi::ViewRect bad : {abi::ViewRect{0, 0, 0, 100}, abi::ViewRect{0, 0, 100, -5}, abi::ViewRect{small, 0, big, 10}})
    EXPECT_EQ(view->lpVtbl->onSize(view, &bad), abi::kInvalidArgument);
  EXPECT_EQ(view->lpVtbl->onSize(view, nullptr), abi::kInvalidArgument);
  EXPECT_FALSE(logged(in, "resize 0x100"));

  // The rectangle is 400 by 300 at offset 10,20. The editor is told only the size, while getSize
  // must give back the whole rectangle with its offset.
  abi::ViewRect placed{10, 20, 410, 320};
  ASSERT_EQ(view->lpVtbl->onSize(view, &placed), abi::kResultOk);
  EXPECT_TRUE(logged(in, "resize 400x300"));
  ASSERT_EQ(view->lpVtbl->getSize(view, &r), abi::kResultOk);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right, 410);
  EXPECT_EQ(r.bottom, 320);

  setTarget(failID, targetEditorResize);
  abi::ViewRect refused{0, 0, 500, 500};
  EXPECT_EQ(view->lpVtbl->onSize(view, &refused), abi::kResultFalse);
  // A size the editor refused must not be stored, so the right edge is still 410 and not 500.
  view->lpVtbl->getSize(view, &r);
  EXPECT_EQ(r.right, 410);

  EXPECT_EQ(view->lpVtbl->canResize(view), abi::kResultTrue);
  // Asks for 457 by 333 and gets 450 by 330. The top left corner stays at 5,5, which puts the
  // right edge at 455 and the bottom at 335.
  abi::ViewRect c{5, 5, 5 + 457, 5 + 333};
  ASSERT_EQ(view->lpVtbl->checkSizeConstraint(view, &c), abi::kResultOk);
  EXPECT_EQ(c.right, 455);
  EXPECT_EQ(c.bottom, 335);
  abi::ViewRect wide{0, 0, 6000, 100};
  EXPECT_EQ(view->lpVtbl->checkSizeConstraint(view, &wide), abi::kResultFalse);
  abi::ViewRect edge{big - 50, 0, big, 100};  // the constrained width of 100 would overflow
  EXPECT_EQ(view->lpVtbl->checkSizeConstraint(view, &edge), abi::kResultFalse);
  // Here the requested width itself overflows, which is an invalid argument; above, the request
  // was valid and just its adjusted form did not fit, which is a plain refusal.
  abi::ViewRect huge{small, 0, big, 100};
  EXPECT_EQ(view->lpVtbl->checkSizeConstraint(view, &huge), abi::kInvalidArgument);
  EXPECT_EQ(view->lpVtbl->checkSizeConstraint(view, nullptr), abi::kInvalidArgument);
}

TEST_F(ViewTest, ContentScale) {
  ASSERT_NE(create(), nullptr);
  auto* s = static_cast<abi::IPlugViewContentScaleSupport*>(Query(view, abi::IPlugViewContentScaleSupport_iid));
  ASSERT_NE(s, nullptr);
  // Zero, negative, NaN and infinite factors are stopped by the argument check; a finite positive
  // factor goes on to the editor, whose refusal is reported as false instead.
  for (float bad : {0.0f, -1.0f, std::nanf(""), std::numeric_limits<float>::infinity()})
    EXPECT_EQ(s->lpVtbl->setContentScaleFactor(s, bad), abi::kInvalidArgument) << bad;
  EXPECT_EQ(s->lpVtbl->setContentScaleFactor(s, 2.0f), abi::kResultOk);
  EXPECT_TRUE(logged(in, "scale 2"));
  setTarget(failID, targetEditorScale);
  EXPECT_EQ(s->lpVtbl->setContentScaleFactor(s, 1.5f), abi::kResultFalse);
  Release(s);
}

TEST_F(ViewTest, InputReachesOnlyAnAttachedEditorInput) {
  ASSERT_NE(create(), nullptr);
  EXPECT_EQ(key('a'), abi::kResultFalse);
  EXPECT_EQ(view->lpVtbl->onWheel(view, 1), abi::kResultFalse);
  EXPECT_EQ(view->lpVtbl->onFocus(view, 1), abi::kResultFalse);
  // The log holds nothing but what creation wrote, so the three input calls above never reached
  // the editor.
  EXPECT_TRUE(viewLog(in) == std::vector<std::string>({"create", "early-timer:not implemented"}));

  view->lpVtbl->setFrame(view, frame.get());
  ASSERT_EQ(view->lpVtbl->attached(view, parent, x11), abi::kResultTrue);
  EXPECT_EQ(key('a'), abi::kResultTrue);
  EXPECT_EQ(key('a', false), abi::kResultTrue);
  EXPECT_EQ(key('x'), abi::kResultFalse);
  // False is the editor's own answer here, not a sign that the key was dropped: the log line shows
  // it arrived, with u'q' as 113, then the key code, the modifiers and the down flag.
  EXPECT_EQ(view->lpVtbl->onKeyDown(view, u'q', 81, 4), abi::kResultFalse);
  EXPECT_TRUE(logged(in, "key 113 81 4 true"));
  EXPECT_EQ(view->lpVtbl->onWheel(view, 1.5f), abi::kResultTrue);
  EXPECT_EQ(view->lpVtbl->onWheel(view, -1), abi::kResultFalse);
  EXPECT_EQ(view->lpVtbl->onFocus(view, 1), abi::kResultOk);
  EXPECT_TRUE(logged(in, "focus true"));
  EXPECT_TRUE(logged(in, "wheel 1.5"));

  // Released by hand because createAttached overwrites the pointer.
  Release(view);
  view = nullptr;
  ASSERT_NE(createAttached(editorBasic), nullptr);
  EXPECT_EQ(key('a'), abi::kResultFalse);  // a view without EditorInput
  EXPECT_EQ(view->lpVtbl->onFocus(view, 1), abi::kResultFalse);
}

TEST_F(ViewTest, ResizeRequestsGoThroughTheFrame) {
  ASSERT_NE(createAttached(), nullptr);
  ASSERT_EQ(key('r'), abi::kResultTrue);
  ASSERT_EQ(frame.resizes.size(), 1u);
  EXPECT_EQ(frame.resizes[0].view, view);
  EXPECT_EQ(frame.resizes[0].rect.right, 400);
  EXPECT_EQ(frame.resizes[0].rect.bottom, 300);
  EXPECT_TRUE(logged(in, "request:ok"));
  EXPECT_TRUE(logged(in, "request-empty:invalid argument"));
  EXPECT_TRUE(logged(in, "resize 400x300"));  // the host answered with onSize
  abi::ViewRect r{};
  view->lpVtbl->getSize(view, &r);
  EXPECT_EQ(r.right, 400);

  // The frame records a request before refusing it, so resizes grows to 2. The third request
  // below, made without a frame, leaves it there.
  frame.resizeResult = abi::kResultFalse;
  key('r');
  EXPECT_TRUE(logged(in, "request:host resizeView returned 1"));

  // Without a frame there is nobody to ask.
  view->lpVtbl->setFrame(view, nullptr);
  EXPECT_EQ(frame.refs.load(), 1);
  key('r');
  EXPECT_EQ(frame.resizes.size(), 2u);
}

TEST_F(ViewTest, TimersNeedARunLoop) {
  PlugFrame bare(false);
  ASSERT_NE(create(), nullptr);
  view->lpVtbl->setFrame(view, bare.get());
  ASSERT_EQ(view->lpVtbl->attached(view, parent, x11), abi::kResultTrue);
  EXPECT_TRUE(logged(in, "timer:not implemented"));
  view->lpVtbl->removed(view);
  // bare lives on this function's stack and ends before TearDown releases the view, so the view
  // must give up its reference here.
  view->lpVtbl->setFrame(view, nullptr);

  frame.loop.registerResult = abi::kResultFalse;
  view->lpVtbl->setFrame(view, frame.get());
  ASSERT_EQ(view->lpVtbl->attached(view, parent, x11), abi::kResultTrue);
  auto log = viewLog(in);
  // One line from the frame without a run loop and one from the loop that refused to register. The
  // early-timer entry of creation has another text and is not counted.
  EXPECT_EQ(std::count(log.begin(), log.end(), "timer:not implemented"), 2);
  EXPECT_EQ(frame.loop.refs.load(), 1);  // the refused loop was let go
}

TEST_F(ViewTest, StoppedTimersTickNoMore) {
  ASSERT_NE(createAttached(), nullptr);
  frame.loop.Fire();
  EXPECT_EQ(ticks(), 1);
  ASSERT_EQ(key('s'), abi::kResultTrue);
  EXPECT_TRUE(frame.loop.timers.empty());
  // Stopping from inside the editor unregisters the handler at once and returns the loop's
  // reference, without waiting for the view to be removed.
  EXPECT_EQ(frame.loop.unregistered, 1);
  EXPECT_EQ(frame.loop.refs.load(), 1);
  frame.loop.Fire();
  EXPECT_EQ(ticks(), 1);
}

TEST_F(ViewTest, AFaultingTickIsLoggedAndTheTimerGoesOn) {
  ASSERT_NE(createAttached(), nullptr);
  setTarget(faultID, targetEditorTick);
  {
    StderrCapture err;
    // Two firings give two panic lines, so the first fault did not unregister the timer. The probe
    // counts just ticks that complete, hence the total of 1 after the fault is switched off.
    frame.loop.Fire(2);
    EXPECT_EQ(CountLines(err.Text(), "tarvik: panic in ITimerHandler.onTimer: probe: fault in the editor's tick"), 2);
  }
  setTarget(faultID, targetNone);
  frame.loop.Fire();
  EXPECT_EQ(ticks(), 1);
}

TEST_F(ViewTest, LastReleaseOfAnAttachedViewCleansUp) {
  const int32_t before = instanceRefs(in);
  ASSERT_NE(createAttached(), nullptr);
  EXPECT_EQ(frame.refs.load(), 2);
  EXPECT_EQ(frame.loop.timers.size(), 1u);
  // Zero is reached although a timer is running, so the registered timer holds no reference to the
  // view that would keep it alive.
  EXPECT_EQ(Release(view), 0u);
  view = nullptr;
  auto log = viewLog(in);
  EXPECT_EQ(std::count(log.begin(), log.end(), "remove"), 1);
  EXPECT_TRUE(frame.loop.timers.empty());
  EXPECT_EQ(frame.loop.refs.load(), 1);
  EXPECT_EQ(frame.refs.load(), 1);
  EXPECT_EQ(instanceRefs(in), before);
}

TEST_F(ViewTest, SetFrameKeepsOneReference) {
  ASSERT_NE(create(), nullptr);
  PlugFrame other;
  EXPECT_EQ(view->lpVtbl->setFrame(view, frame.get()), abi::kResultOk);
  // Setting the same frame twice must not stack references: the count stays at 2, one for the
  // test's own and one for the view's.
  EXPECT_EQ(view->lpVtbl->setFrame(view, frame.get()), abi::kResultOk);
  EXPECT_EQ(frame.refs.load(), 2);
  EXPECT_EQ(view->lpVtbl->setFrame(view, other.get()), abi::kResultOk);
  EXPECT_EQ(frame.refs.load(), 1);
  EXPECT_EQ(other.refs.load(), 2);
  // other goes out of scope before TearDown runs, so the view holding it is released here.
  Release(view);
  view = nullptr;
  EXPECT_EQ(other.refs.load(), 1);
}

TEST_F(ViewTest, EditorEditsReachTheHost) {
  ComponentHandler handler;
  in.controller->lpVtbl->setComponentHandler(in.controller, handler.get());
  ASSERT_NE(createAttached(), nullptr);
  ASSERT_EQ(key('e'), abi::kResultTrue);
  auto calls = handler.Calls();
  // The editor also tries a NaN value and an unknown parameter. Both are answered with invalid
  // argument in the log and must not show up among these four calls.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].method, "beginEdit");
  EXPECT_EQ(calls[1].method, "performEdit");
  EXPECT_DOUBLE_EQ(calls[1].value, 0.25);
  EXPECT_EQ(calls[2].method, "endEdit");
  EXPECT_EQ(calls[3].method, "setDirty");
  EXPECT_EQ(calls[3].flags, 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(calls[i].id, gainID);
  EXPECT_EQ(handler.refs.load(), 2);  // ours only; the IComponentHandler2 query was given back
  for (const char* line : {"begin:ok", "perform:ok", "perform-nan:invalid argument", "end:ok",
                           "begin-unknown:invalid argument", "value 0.25 true", "dirty:ok"})
    EXPECT_TRUE(logged(in, line)) << line;
  EXPECT_DOUBLE_EQ(ParamValue(in, gainID), 0.25);
  EXPECT_NE(Report(in).Get("controller").find("0:0.25"), std::string::npos);
  in.controller->lpVtbl->setComponentHandler(in.controller, nullptr);  // before the handler goes
}

TEST_F(ViewTest, DirtyMarkingNeedsAHandlerThatCanTakeIt) {
  ComponentHandler old(false);
  in.controller->lpVtbl->setComponentHandler(in.controller, old.get());
  ASSERT_NE(createAttached(), nullptr);
  key('e');
  EXPECT_TRUE(logged(in, "dirty:not implemented"));
  EXPECT_EQ(old.refs.load(), 2);  // unchanged by the failed query

  ComponentHandler refusing;
  refusing.setDirtyResult = abi::kResultFalse;
  in.controller->lpVtbl->setComponentHandler(in.controller, refusing.get());
  key('e');
  in.controller->lpVtbl->setComponentHandler(in.controller, nullptr);
  key('e');
  auto log = viewLog(in);
  // Three different reasons give the same answer: a handler without the second interface, one that
  // refuses setDirty, and no handler at all.
  EXPECT_EQ(std::count(log.begin(), log.end(), "dirty:not implemented"), 3);
  // Clearing the handler above returned its reference, which has to happen before this local
  // object is destroyed.
  EXPECT_EQ(refusing.refs.load(), 1);
}

}  // namespace
}  // namespace bridgetest
