/*
 * Exercises the bus builder's validation, the lookups on a finished configuration and the sharing
 * of activation between copies. Validation is driven by a table whose rows go through both
 * Validate and Build, which must agree. The lookup and activation tests start from one fixture
 * layout, and the last test works on bare records without a configuration.
 */
#include "tarvik/pkg/framework/bus/bus.h"

#include <gtest/gtest.h>

#include "base/fault.h"

namespace tarvik::bus {
namespace {

TEST(Validate, Messages) {
  // Each row carries its own builder and is judged twice: by the sentinel, which shows that the
  // error wraps the right cause, and by the exact text.
  struct Case {
    const char* what;
    Builder builder;
    base::Error sentinel;  // empty: valid
    std::string text;
  };
  // The rows sit on both sides of each limit: 32 channels against 33, and 0 and -1 for counts that
  // are not positive.
  Case cases[] = {
      {"stereo effect", NewBuilder().WithAudioInput("In", 2).WithAudioOutput("Out", 2), {}, ""},
      {"input only", NewBuilder().WithAudioInput("In", 2), ErrNoMainOutputBus,
       "configuration must have at least one main output bus (audio or event)"},
      {"event input only", NewBuilder().WithEventInput("Notes", 16), ErrNoMainOutputBus,
       "configuration must have at least one main output bus (audio or event)"},
      {"event output is enough", NewBuilder().WithEventInput("Notes", 16).WithEventOutput("Notes Out", 16), {}, ""},
      {"zero channels", NewBuilder().WithAudioInput("Side", 0).WithAudioOutput("Out", 2), ErrInvalidChannelCount,
       "invalid channel count 0 for bus \"Side\""},
      {"negative channels", NewBuilder().WithAudioOutput("Out", -1), ErrInvalidChannelCount,
       "invalid channel count -1 for bus \"Out\""},
      {"33 channels", NewBuilder().WithAudioOutput("Wide", 33), ErrChannelCountTooHigh,
       "channel count exceeds maximum: 33 exceeds 32 for bus \"Wide\""},
      {"32 channels", NewBuilder().WithAudioOutput("Wide", 32), {}, ""},
      {"event channels are not checked", NewBuilder().WithAudioOutput("Out", 2).WithEventInput("Notes", 0), {}, ""},
      // The output check comes before the channel counts.
      {"bad input, no output", NewBuilder().WithAudioInput("In", 0), ErrNoMainOutputBus,
       "configuration must have at least one main output bus (audio or event)"},
  };
  for (Case& c : cases) {
    base::Error err = c.builder.Validate();
    // Build repeats the validation on the same builder, which works because neither call changes
    // it.
    auto config = c.builder.Build();
    if (!c.sentinel) {
      EXPECT_FALSE(err) << c.what << ": " << err.Text();
      EXPECT_TRUE(config.has_value()) << c.what;
      // A valid row has no error to compare, and config.error() may only be read when no
      // configuration is held.
      continue;
    }
    EXPECT_TRUE(base::Is(err, c.sentinel)) << c.what;
    EXPECT_EQ(err.Text(), c.text) << c.what;
    // This has to be an ASSERT: reading error() on a result that holds a value is undefined.
    ASSERT_FALSE(config.has_value()) << c.what;
    EXPECT_EQ(config.error().Text(), c.text) << c.what;
  }
}

TEST(Build, MustBuildFaultsOnError) {
  EXPECT_EQ(NewBuilder().WithAudioOutput("Out", 2).MustBuild().GetBusCount(MediaTypeAudio, DirectionOutput), 1);
  try {
    NewBuilder().WithAudioInput("In", 2).MustBuild();
    // Reached only if MustBuild returns normally; the expected fault jumps straight to the
    // handler.
    FAIL() << "no fault";
  } catch (const base::Fault& f) {
    EXPECT_TRUE(base::Is(f.Cause(), ErrNoMainOutputBus));
  }
}

// GoogleTest makes a new fixture object for each test, so a bus switched off in one test is active
// again in the next. The side input is added after the output on purpose of the lookups: its list
// position is 2 but its input index is 1.
class Queries : public ::testing::Test {
 protected:
  Configuration config = NewBuilder()
                             .WithAudioInput("Main In", 2)
                             .WithAudioOutput("Main Out", 2)
                             .WithAudioInput("Side In", 1)
                             .WithEventInput("Notes In", 16)
                             .MustBuild();
};

TEST_F(Queries, CountsAndLookups) {
  EXPECT_EQ(config.GetBusCount(MediaTypeAudio, DirectionInput), 2);
  EXPECT_EQ(config.GetBusCount(MediaTypeAudio, DirectionOutput), 1);
  EXPECT_EQ(config.GetBusCount(MediaTypeEvent, DirectionInput), 1);
  EXPECT_EQ(config.GetBusCount(MediaTypeEvent, DirectionOutput), 0);
  // The enum has a fixed int32_t base, so casting 2 is well defined even though no media type has
  // that value; it selects no list and counts as 0.
  EXPECT_EQ(config.GetBusCount(static_cast<MediaType>(2), DirectionInput), 0);

  auto out = config.GetBusInfo(MediaTypeAudio, DirectionOutput, 0);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->Name, "Main Out");
  EXPECT_EQ(out->ChannelCount, 2);
  EXPECT_EQ(out->MediaType, MediaTypeAudio);
  EXPECT_EQ(out->Direction, DirectionOutput);
  EXPECT_EQ(out->BusType, TypeMain);
  EXPECT_TRUE(out->IsActive);
  EXPECT_TRUE(out->DefaultActive());

  // The index counts only buses of the asked direction.
  auto side = config.GetBusInfo(MediaTypeAudio, DirectionInput, 1);
  // The audio list reads Main In, Main Out, Side In; skipping the output makes the third record
  // input number 1.
  ASSERT_TRUE(side.has_value());
  EXPECT_EQ(side->Name, "Side In");

  EXPECT_FALSE(config.GetBusInfo(MediaTypeAudio, DirectionOutput, 1).has_value());
  EXPECT_FALSE(config.GetBusInfo(MediaTypeAudio, DirectionOutput, -1).has_value());
  EXPECT_FALSE(config.GetBusInfo(static_cast<MediaType>(2), DirectionOutput, 0).has_value());
  // An unknown direction still selects the audio list, but no record matches it, so the result is
  // empty.
  EXPECT_FALSE(config.GetBusInfo(MediaTypeAudio, static_cast<Direction>(2), 0).has_value());
  EXPECT_EQ(config.GetBusInfo(MediaTypeEvent, DirectionInput, 0)->Name, "Notes In");
}

TEST_F(Queries, ActivationIsSharedByEveryCopy) {
  const Configuration copy = config;
  // Taken before the switch so that the frozen IsActive and the live flag can be told apart
  // further down.
  auto before = config.GetBusInfo(MediaTypeAudio, DirectionInput, 0);
  ASSERT_FALSE(config.SetBusActive(MediaTypeAudio, DirectionInput, 0, false));

  // The copy was made before the switch, so seeing the new state here proves that the flag is
  // shared rather than duplicated.
  auto after = copy.GetBusInfo(MediaTypeAudio, DirectionInput, 0);
  EXPECT_FALSE(after->IsActive);
  EXPECT_FALSE(after->Active());
  EXPECT_TRUE(after->DefaultActive());
  EXPECT_FALSE(before->Active());  // an earlier snapshot shares the live flag
  EXPECT_TRUE(before->IsActive);   // but keeps the state it was taken with
  // Other buses are untouched.
  EXPECT_TRUE(config.GetBusInfo(MediaTypeAudio, DirectionInput, 1)->Active());

  // Now the other way round: a switch through the copy must reach the original.
  ASSERT_FALSE(copy.SetBusActive(MediaTypeAudio, DirectionInput, 0, true));
  EXPECT_TRUE(config.GetBusInfo(MediaTypeAudio, DirectionInput, 0)->IsActive);
}

TEST_F(Queries, SetBusActiveOnAMissingBus) {
  // The fixture has no event output, so even index 0 is missing.
  base::Error err = config.SetBusActive(MediaTypeEvent, DirectionOutput, 0, true);
  EXPECT_TRUE(base::Is(err, ErrBusNotFound));
  EXPECT_EQ(err.Text(), "bus not found: mediaType=1, direction=1, index=0");
  // The message repeats the request as plain numbers, including a media type that has no name.
  err = config.SetBusActive(static_cast<MediaType>(2), DirectionInput, 3, false);
  EXPECT_EQ(err.Text(), "bus not found: mediaType=2, direction=0, index=3");
}

TEST(Info, WithoutSharedFlagFallsBackToIsActive) {
  // A default-made record has no shared flag, so both queries answer from IsActive.
  Info plain;
  plain.IsActive = true;
  EXPECT_TRUE(plain.Active());
  EXPECT_TRUE(plain.DefaultActive());

  // With a flag present, the live state and the default both come from the last argument, here
  // false.
  Info made = newInfo(MediaTypeAudio, DirectionInput, 2, "In", TypeAux, false);
  EXPECT_FALSE(made.Active());
  EXPECT_FALSE(made.DefaultActive());
  EXPECT_EQ(made.BusType, TypeAux);
}

}  // namespace
}  // namespace tarvik::bus
