/*
 * Checks that the entry point returns exactly the recipe's coefficients, including the identity at
 * 0 and 30000 Hz.
 */
#include "dsp/filter/design/design.h"

#include <gtest/gtest.h>

#include "dsp/filter/design/pass/pass.h"

namespace dsp::design {
namespace {

TEST(Design, HighpassIsTheRBJRecipe) {
  for (double f : {30.0, 80.0, 1000.0, 20000.0, 0.0, 30000.0}) {
    EXPECT_EQ(Highpass(f, 0.5411961001461969, 48000), pass::HighpassRBJ(f, 0.5411961001461969, 48000)) << f;
  }
}

}  // namespace
}  // namespace dsp::design
