#include "plugins/bass/bass-drune/controls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/format.h"
#include "plugins/bass/bass-drune/processor.h"
#include "plugins/bass/bass-drune/recordedits_test.h"

namespace bassdrune {
namespace {

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto edits = std::make_unique<recordingEdits>(*proc);
    host = edits.get();
    c = std::make_unique<druneControls>(*proc, tarvik::plugin::EditorContext{}, std::move(edits));
    c->openControls();
  }

  tarvik::param::Parameter& param(uint32_t id) { return *proc->Controls()[id]; }
  // Centre of a dial at the design size.
  static std::pair<double, double> centre(int id) {
    irect r = newDruneLayout(editorWidth, editorHeight).dialBounds(id);
    return {(r.Min.X + r.Max.X) / 2.0, (r.Min.Y + r.Max.Y) / 2.0};
  }
  // Left press on a dial, vertical moves by each step (upwards positive), and
  // the release.
  void drag(int id, std::vector<double> ups, bool fine = false) {
    auto [x, y] = centre(id);
    ASSERT_EQ(c->pressDial(l, false, false, x, y), pointerTrack);
    for (double up : ups) {
      y -= up;
      c->move(l, true, fine, 0, x, y);
    }
    c->finish();
  }
  void reset(int id) {
    auto [x, y] = centre(id);
    EXPECT_EQ(c->pressDial(l, true, true, x, y), pointerHandled);
  }
  double position(int id) { return editorDials[id].position(c->dialPlain(id)); }

  std::shared_ptr<processor> proc = newProcessor();
  recordingEdits* host = nullptr;
  std::unique_ptr<druneControls> c;
  druneLayout l = newDruneLayout(editorWidth, editorHeight);
};

TEST_F(ControlsTest, DragIsOneGestureAndFineDragIsTenTimesSmaller) {
  const double start = position(frequencyID);
  drag(frequencyID, {10, 10, 0, 20});
  // a zero step sends nothing; 200 pixels sweep the whole dial
  EXPECT_EQ(host->log(), "begin 1, perform 1, perform 1, perform 1, end 1");
  EXPECT_NEAR(position(frequencyID) - start, 40.0 / 200, 1e-5);
  EXPECT_EQ(host->deepest, 1);
  EXPECT_DOUBLE_EQ(host->performed().back(), param(frequencyID).GetNormalized());

  host->calls.clear();
  const double before = position(frequencyID);
  drag(frequencyID, {40}, /*fine=*/true);
  EXPECT_EQ(host->log(), "begin 1, perform 1, end 1");
  EXPECT_NEAR(position(frequencyID) - before, 40.0 / 2000, 1e-5);

  // dragging past the end clamps, and a release without a drag sends nothing
  host->calls.clear();
  drag(frequencyID, {500, 10});
  EXPECT_EQ(host->log(), "begin 1, perform 1, end 1");
  EXPECT_DOUBLE_EQ(param(frequencyID).GetPlain(), 300);
  c->finish();
  EXPECT_EQ(host->calls.size(), 3u);
}

TEST_F(ControlsTest, LevelDialsOverflowToSixDecibels) {
  param(inputLevelID).SetPlain(1);
  drag(inputLevelID, {100});
  // the parameter stops at +1 dB; the dial and its caption go on
  EXPECT_EQ(param(inputLevelID).GetNormalized(), 1);
  EXPECT_EQ(c->panel().captions[inputLevelID], "6.0 dB");
  EXPECT_EQ(c->panel().glyphs[inputLevelID], 126);
  EXPECT_EQ(host->log(), "begin 0, perform 0, end 0");
  EXPECT_EQ(host->performed(), std::vector<double>{1});

  // within the overflow every step is still sent (it normalizes to 1)
  host->calls.clear();
  drag(inputLevelID, {-20, -20});
  EXPECT_EQ(host->log(), "begin 0, perform 0, perform 0, end 0");
  EXPECT_EQ(param(inputLevelID).GetNormalized(), 1);
  const double shown = c->dialPlain(inputLevelID);
  EXPECT_GT(shown, 1);
  EXPECT_LT(shown, 6);
  EXPECT_EQ(c->panel().captions[inputLevelID], base::Format("%.1f dB", double(float(shown))));

  // back below +1 the parameter follows and the overflow is gone
  drag(inputLevelID, {-100});
  EXPECT_LT(param(inputLevelID).GetPlain(), 1);
  EXPECT_EQ(c->dialOverflow[inputLevelID], 0);

  // a host change while overflowing drops the overflow
  param(outputLevelID).SetPlain(1);
  drag(outputLevelID, {100});
  EXPECT_EQ(c->dialPlain(outputLevelID), 6);
  param(outputLevelID).SetPlain(0);
  EXPECT_EQ(c->dialPlain(outputLevelID), 0);
  EXPECT_EQ(c->panel().captions[outputLevelID], "0.0 dB");
  param(outputLevelID).SetPlain(1);
  EXPECT_EQ(c->dialPlain(outputLevelID), 1);
}

TEST_F(ControlsTest, ResponseOutsideItsDialIsShownClampedUntilWritten) {
  for (double value : {500.0, 0.01}) {
    SCOPED_TRACE(value);
    c->closeControls();
    param(responseID).SetPlain(value);
    const double stored = param(responseID).GetPlain();
    c->openControls();
    const double held = clampDialResponse(value);
    EXPECT_EQ(c->dialPlain(responseID), held);
    EXPECT_EQ(c->panel().captions[responseID], held == 100 ? "100 ms" : "0.1 ms");
    EXPECT_EQ(c->panel().glyphs[responseID], held == 100 ? 126 : 0);
    EXPECT_EQ(host->calls.size(), 0u);
    EXPECT_EQ(param(responseID).GetPlain(), stored);  // untouched
    // any Response write ends the clamped display, even of the same value
    proc->ControllerParameterChanged(responseID, param(responseID).GetNormalized());
    EXPECT_EQ(c->dialPlain(responseID), stored);
    EXPECT_EQ(c->panel().captions[responseID], value == 500 ? "500 ms" : "0.01 ms");
  }

  // a host change of the value (without a counted write) ends it too, for good
  c->closeControls();
  param(responseID).SetPlain(500);
  const double stored = param(responseID).GetPlain();
  c->openControls();
  param(responseID).SetPlain(700);
  EXPECT_NEAR(c->dialPlain(responseID), 700, 1e-9);
  param(responseID).SetPlain(500);
  EXPECT_EQ(c->dialPlain(responseID), stored);
}

TEST_F(ControlsTest, ResetGestures) {
  // A fresh instance's Lowcut shows 4 Hz but runs the startup cut: the reset
  // must reach the parameter anyway.
  ASSERT_EQ(param(lowcutID).GetPlain(), 4);
  auto [lx, ly] = centre(lowcutID);
  EXPECT_EQ(c->pressDial(l, true, false, lx, ly), pointerHandled);  // plain right click: nothing
  EXPECT_EQ(host->log(), "");
  reset(lowcutID);
  EXPECT_EQ(host->log(), "begin 3, perform 3, end 3");
  EXPECT_EQ(host->performed(), std::vector<double>{0});
  EXPECT_EQ(proc->CutoffStates() & (startupCutoff | 1), 0u);
  host->calls.clear();
  reset(lowcutID);  // now nothing differs
  EXPECT_EQ(host->log(), "");

  // a dial away from its reset value
  param(hfLevelID).SetPlain(-20);
  reset(hfLevelID);
  EXPECT_EQ(host->log(), "begin 6, perform 6, end 6");
  EXPECT_EQ(param(hfLevelID).GetPlain(), 0);

  // a Response held at its dial's end is reset although the dial shows 0.1
  host->calls.clear();
  c->closeControls();
  param(responseID).SetPlain(0.01);
  c->openControls();
  reset(responseID);
  EXPECT_EQ(host->log(), "begin 5, perform 5, end 5");
  EXPECT_NEAR(param(responseID).GetPlain(), 0.1, 1e-6);

  // a reset of an overflowing level dial goes back to 0 dB
  host->calls.clear();
  param(inputLevelID).SetPlain(1);
  drag(inputLevelID, {100});
  reset(inputLevelID);
  EXPECT_EQ(param(inputLevelID).GetPlain(), 0);
  EXPECT_EQ(c->dialPlain(inputLevelID), 0);

  // nothing under the pointer
  EXPECT_EQ(c->pressDial(l, true, true, 5, 5), pointerIgnored);
}

TEST_F(ControlsTest, WheelNotches) {
  struct notch {
    int id;
    double distance;
    bool fine;
    double travel;  // of the dial position
  };
  const notch cases[] = {
      {frequencyID, 1, false, 0.02},   {frequencyID, -1, false, -0.02}, {inputLevelID, 1, false, 0.01},
      {responseID, 1, false, 0.015},   {bassMixID, 2, false, 0.03},     {frequencyID, 1, true, 0.0155},
  };
  for (const notch& n : cases) {
    SCOPED_TRACE(testing::Message() << "id " << n.id << " distance " << n.distance << " fine " << n.fine);
    host->calls.clear();
    const double before = position(n.id);
    auto [x, y] = centre(n.id);
    EXPECT_TRUE(c->wheel(l, n.fine, x, y, n.distance));
    EXPECT_NEAR(position(n.id) - before, n.travel, 2e-5);
    const std::string id = std::to_string(n.id);
    EXPECT_EQ(host->log(), "begin " + id + ", perform " + id + ", end " + id);
  }

  host->calls.clear();
  auto [fx, fy] = centre(frequencyID);
  for (double d : {0.0, std::nan(""), double(INFINITY)}) EXPECT_FALSE(c->wheel(l, false, fx, fy, d));
  EXPECT_FALSE(c->wheel(l, false, 5, 5, 1));  // not over a dial

  // during a drag only the dragged dial takes the wheel, inside the gesture
  auto [ix, iy] = centre(inputLevelID);
  ASSERT_EQ(c->pressDial(l, false, false, ix, iy), pointerTrack);
  EXPECT_FALSE(c->wheel(l, false, fx, fy, 1));
  EXPECT_EQ(host->log(), "");
  EXPECT_TRUE(c->wheel(l, false, ix, iy, 1));
  EXPECT_TRUE(c->wheel(l, false, ix, iy, 1));
  EXPECT_EQ(host->log(), "begin 0, perform 0, perform 0");
  c->finish();
  EXPECT_EQ(host->log(), "begin 0, perform 0, perform 0, end 0");
}

TEST_F(ControlsTest, AlgorithmSelectorRemembersTheItemPicked) {
  const selectorSpec& algo = editorSelectors[1];
  const selectorSpec& slope = editorSelectors[0];
  ASSERT_EQ(algo.id, static_cast<int>(algorithmID));
  EXPECT_EQ(c->panel().captions[algorithmID], "Straight");

  c->choose(algo, 2);
  EXPECT_EQ(host->log(), "begin 4, perform 4, end 4");
  EXPECT_EQ(param(algorithmID).GetPlain(), 1);
  EXPECT_EQ(c->panel().captions[algorithmID], "Resurrection");
  c->choose(algo, 2);  // the item already shown sends nothing
  EXPECT_EQ(host->calls.size(), 3u);
  c->choose(algo, 3);  // same parameter value, another item: still sent
  EXPECT_EQ(host->calls.size(), 6u);
  EXPECT_EQ(c->panel().captions[algorithmID], "Steam");

  // a host change of the parameter forgets the item
  param(algorithmID).SetPlain(0);
  EXPECT_EQ(c->panel().captions[algorithmID], "Straight");
  param(algorithmID).SetPlain(1);
  EXPECT_EQ(c->panel().captions[algorithmID], "Perfect Harmony");

  // and so does reopening the editor
  c->choose(algo, 2);
  EXPECT_EQ(c->panel().captions[algorithmID], "Resurrection");
  c->closeControls();
  c->openControls();
  EXPECT_EQ(c->panel().captions[algorithmID], "Perfect Harmony");

  // the slope selector shows its parameter's value
  host->calls.clear();
  c->choose(slope, 4);
  EXPECT_EQ(host->log(), "begin 2, perform 2, end 2");
  EXPECT_EQ(param(filterTypeID).GetPlain(), 4);
  EXPECT_EQ(c->panel().captions[filterTypeID], "30 dB/Oct (Butterw.)");
  EXPECT_EQ(l.step(slope, 4, l.selectorBounds(slope).Max.X - 5), 0);
}

TEST_F(ControlsTest, HostCallbacksDuringANotification) {
  // An edit asked for while the host is being told is dropped; an end asked
  // for meanwhile goes out right after, never from inside the call.
  host->hookOn = "perform";
  host->hook = [&] {
    EXPECT_TRUE(c->notifying);
    c->edit(bassMixID, true, 0.9);
    c->finish();
  };
  auto [x, y] = centre(frequencyID);
  ASSERT_EQ(c->pressDial(l, false, false, x, y), pointerTrack);
  c->move(l, true, false, 0, x, y - 10);
  EXPECT_EQ(host->log(), "begin 1, perform 1, end 1");
  EXPECT_EQ(host->deepest, 1);
  EXPECT_FALSE(c->notifying);
  EXPECT_EQ(c->editID, -1);
  EXPECT_EQ(c->dragID, -1);
  EXPECT_NE(param(bassMixID).GetNormalized(), 0.9);
  // the ended drag does not continue
  c->move(l, true, false, 0, x, y - 20);
  EXPECT_EQ(host->calls.size(), 3u);

  // The host ends the gesture while being told of its start: the begin gets
  // its end and nothing is performed.
  host->calls.clear();
  host->hookOn = "begin";
  host->hook = [&] { c->finish(); };
  c->wheel(l, false, x, y, 1);
  EXPECT_EQ(host->log(), "begin 1, end 1");
  EXPECT_EQ(c->editID, -1);

  // The view closes during a discrete edit: nothing is left open and the
  // closed controls send nothing more.
  host->calls.clear();
  host->hookOn = "perform";
  host->hook = [&] { c->closeControls(); };
  c->choose(editorSelectors[0], 3);
  EXPECT_EQ(host->log(), "begin 2, perform 2, end 2");
  host->hook = nullptr;
  c->choose(editorSelectors[0], 0);
  reset(frequencyID);
  EXPECT_EQ(host->calls.size(), 3u);

  // A refused begin drops the change silently.
  c->openControls();
  host->calls.clear();
  host->beginError = base::Error::New("refused");
  reset(hfLevelID);  // already at 0 dB: nothing to send
  param(hfLevelID).SetPlain(-10);
  reset(hfLevelID);
  EXPECT_EQ(host->log(), "begin 6");
  EXPECT_EQ(param(hfLevelID).GetPlain(), -10);
  EXPECT_EQ(c->editID, -1);
}

TEST_F(ControlsTest, EnteringTheTitleSchedulesTheGlowOnce) {
  c->move(l, false, false, 1000, 300, 200);
  EXPECT_EQ(c->nextGlow, 0u);
  c->move(l, false, false, 1000, 92, 8);  // left and top edges are inside
  EXPECT_TRUE(c->titleHovered);
  EXPECT_EQ(c->nextGlow, 1200u);
  c->move(l, false, false, 1100, 465, 50);  // the right edge is outside
  EXPECT_FALSE(c->titleHovered);
  c->move(l, false, false, 1150, 200, 50);
  EXPECT_TRUE(c->titleHovered);
  EXPECT_EQ(c->nextGlow, 1200u);
  EXPECT_EQ(c->glow, 30);
  EXPECT_FALSE(c->glowGrowing);
  EXPECT_EQ(c->panel().glow, 30);
}

}  // namespace
}  // namespace bassdrune
