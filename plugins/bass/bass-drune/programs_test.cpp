/*
 * Checks the factory program list, the values each slot starts with, and what a program switch
 * does to the parameters, the cutoff-state word and the algorithm word. The switching tests add a
 * program parameter to a fresh processor, which starts in slot 0, and go through selectProgram,
 * which applies the program before moving that parameter. They run once with the parameter bound
 * and once without, and expect the same results.
 */
#include "plugins/bass/bass-drune/programs.h"

#include <gtest/gtest.h>

#include "plugins/bass/bass-drune/processor.h"
#include "plugins/bass/bass-drune/testhost_test.h"

namespace bassdrune {
namespace {

TEST(Programs, FactoryProgramList) {
  processor p;
  const tarvik::plugin::FactoryProgramList list = p.FactoryPrograms();
  EXPECT_EQ(list.ID, 0);
  EXPECT_EQ(list.Name, "Bass Drune Programs");
  EXPECT_EQ(list.ParameterID, 9u);
  EXPECT_EQ(list.Names, (std::vector<std::string>{"Bass Drune Empty", "Big Drune", "Little Drune", "Classic", "Klöppelwind"}));
  EXPECT_EQ(list.DefaultIndex, 0);
}

TEST(Programs, SlotsStartWithTheirFactoryValues) {
  processor p;
  const auto& c = p.Controls();
  const double freqs[] = {80, 80, 85, 85, 75}, types[] = {1, 0, 0, 1, 0};
  for (int s = 0; s < 5; ++s) {
    EXPECT_EQ(p.bank().Value(s, frequencyID), c[frequencyID]->Normalize(freqs[s])) << s;
    EXPECT_EQ(p.bank().Value(s, filterTypeID), c[filterTypeID]->Normalize(types[s])) << s;
    for (uint32_t id : {inputLevelID, lowcutID, algorithmID, responseID, hfLevelID, bassMixID, outputLevelID}) {
      EXPECT_EQ(p.bank().Value(s, id), c[id]->DefaultValue) << s << " " << id;
    }
  }
}

// Both ways the slot is known: before the framework's program parameter is
// bound (the last selection) and after (the parameter's value).
class ProgramSwitch : public testing::TestWithParam<bool> {};

TEST_P(ProgramSwitch, LeavingASlotStoresIt) {
  processor p;
  tarvik::param::ParameterPtr program = testhost::addProgramParameter(p);
  if (GetParam()) p.bindProgram();
  const auto& c = p.Controls();
  testhost::selectProgram(p, *program, 2);
  // The expected value takes the same trip through the normalized range, so rounding in the
  // conversion cannot fail the comparison.
  EXPECT_EQ(c[frequencyID]->GetPlain(), c[frequencyID]->Denormalize(c[frequencyID]->Normalize(85)));
  EXPECT_EQ(c[filterTypeID]->GetPlain(), 0);
  c[bassMixID]->SetPlain(12);
  testhost::selectProgram(p, *program, 0);
  // The 12 was written while slot 2 was current, so slot 0 still holds 50.
  EXPECT_EQ(c[bassMixID]->GetPlain(), 50);
  EXPECT_EQ(c[filterTypeID]->GetPlain(), 1);
  testhost::selectProgram(p, *program, 2);
  EXPECT_EQ(c[bassMixID]->GetPlain(), 12);
  EXPECT_EQ(p.slot(), 2);
}

TEST_P(ProgramSwitch, CurrentOrInvalidProgramDoesNothing) {
  processor p;
  tarvik::param::ParameterPtr program = testhost::addProgramParameter(p);
  if (GetParam()) p.bindProgram();
  p.Controls()[bassMixID]->SetPlain(70);
  // 0 is the current slot; -1 and 5 lie just outside the valid range 0 to 4.
  for (int index : {0, -1, 5}) p.ApplyFactoryProgram(index);
  EXPECT_EQ(p.CutoffStates(), 63u);  // the startup cut stays in force
  EXPECT_EQ(p.snapshot().lowcut, 20);
  EXPECT_EQ(p.Controls()[bassMixID]->GetPlain(), 70);
}

TEST_P(ProgramSwitch, ChangeEndsTheStartupCut) {
  processor p;
  tarvik::param::ParameterPtr program = testhost::addProgramParameter(p);
  if (GetParam()) p.bindProgram();
  testhost::selectProgram(p, *program, 3);
  // 63 without the startup bit (32) leaves 31, one bit for each of the five slots.
  EXPECT_EQ(p.CutoffStates(), 31u);
  // Lowcut at its minimum, no slot given a Lowcut: no cut anywhere.
  EXPECT_EQ(p.snapshot().lowcut, 0);
  testhost::selectProgram(p, *program, 0);
  EXPECT_EQ(p.snapshot().lowcut, 0);
  // A written Lowcut keeps its minimum as a real cut in that slot only.
  p.ControllerParameterChanged(lowcutID, 0);
  // The write clears bit 0, the current slot's, so 31 becomes 30.
  EXPECT_EQ(p.CutoffStates(), 30u);
  EXPECT_EQ(p.snapshot().lowcut, 4);
  testhost::selectProgram(p, *program, 4);
  EXPECT_EQ(p.snapshot().lowcut, 0);
}

TEST_P(ProgramSwitch, AnotherAlgorithmTypeCountsAsAChange) {
  processor p;
  tarvik::param::ParameterPtr program = testhost::addProgramParameter(p);
  if (GetParam()) p.bindProgram();
  p.ControllerParameterChanged(algorithmID, 1);
  p.Controls()[algorithmID]->SetNormalized(1);
  // The low bit is the type and the bits above count changes: one change to type 1 gives 2 + 1 =
  // 3.
  ASSERT_EQ(p.AlgorithmWord(), 3u);
  testhost::selectProgram(p, *program, 1);  // slot 1 holds type 0
  // Second change, now type 0: 2 * 2 + 0 = 4.
  EXPECT_EQ(p.AlgorithmWord(), 4u);
  testhost::selectProgram(p, *program, 0);  // slot 0 was left with type 1
  // Third change, back to type 1: 3 * 2 + 1 = 7.
  EXPECT_EQ(p.AlgorithmWord(), 7u);
}

INSTANTIATE_TEST_SUITE_P(Bound, ProgramSwitch, testing::Bool());

}  // namespace
}  // namespace bassdrune
