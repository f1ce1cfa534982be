/*
 * Checks two pure conversions against tables of inputs and expected results: a channel count to a
 * 64-bit speaker mask, and a float velocity to a MIDI value, including negative, oversized, NaN
 * and infinite input.
 */
#include "tarvik/pkg/plugin/component.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvik::plugin {
namespace {

TEST(SpeakerArrangementTest, ChannelCounts) {
  struct Case {
    int32_t channels;
    uint64_t want;
  };
  for (Case c : {Case{1, 0x80000}, {2, 3}, {3, 7}, {4, 51}, {5, 55}, {6, 63}, {7, 1591}, {8, 1599}, {9, 511}, {0, 0},
                 {-2, 0}, {63, (uint64_t{1} << 63) - 1}, {64, ~uint64_t{0}}, {100, ~uint64_t{0}}})
    EXPECT_EQ(speakerArrangement(c.channels), c.want) << c.channels;
}

TEST(VelocityToMIDITest, RoundsAndClamps) {
  struct Case {
    float in;
    uint8_t want;
  };
  // 0.003 * 127 = 0.381 rounds to 0, while 0.004 * 127 = 0.508 rounds to 1.
  for (Case c : {Case{0.5f, 64}, {1.0f, 127}, {1.2f, 127}, {0.0f, 0}, {-0.3f, 0}, {std::nanf(""), 0},
                 {0.003f, 0}, {0.004f, 1}, {INFINITY, 127}})
    EXPECT_EQ(velocityToMIDI(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace tarvik::plugin
