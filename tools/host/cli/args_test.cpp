// Command-line arguments of a subcommand.

#include <gtest/gtest.h>

#include "base/error.h"
#include "tools/host/cli/args.h"

namespace tools::host {
namespace {

// Covers each way to write an option in one line. "-p" must end up under param next to "--param",
// in the order given, and "-x.wav" is a positional argument only because it follows "--".
TEST(Args, SeparatesOptionsFromPositionalArguments) {
  std::vector<OptionSpec> specs = {{"param", true, 'p'}, {"quiet", false, 'q'}, {"block", true, 0}};
  std::vector<std::string> argv = {"bundle", "--param", "A=1", "-p", "B=2", "--block=64", "-q",
                                   "in.wav", "--",      "-x.wav"};
  auto a = ParseArgs(argv, specs);
  ASSERT_TRUE(a) << a.error().Text();
  EXPECT_EQ(a->Positional(), (std::vector<std::string>{"bundle", "in.wav", "-x.wav"}));
  EXPECT_EQ(a->Values("param"), (std::vector<std::string>{"A=1", "B=2"}));
  EXPECT_EQ(a->Value("block"), "64");
  EXPECT_TRUE(a->Has("quiet"));
  EXPECT_FALSE(a->Has("progress"));
  // A negative number is an argument, not an option.
  auto neg = ParseArgs(std::vector<std::string>{"-5"}, specs);
  ASSERT_TRUE(neg);
  EXPECT_EQ(neg->Positional().size(), 1u);
}

// The five lines are an unknown name, a missing value, a value for an option that takes none, an
// unknown letter and two letters in one word.
TEST(Args, ReportsUsageErrors) {
  std::vector<OptionSpec> specs = {{"block", true, 0}, {"quiet", false, 0}};
  for (std::vector<std::string> argv :
       {std::vector<std::string>{"--blok", "5"}, {"--block"}, {"--quiet=yes"}, {"-z"}, {"-bq"}}) {
    auto a = ParseArgs(argv, specs);
    ASSERT_FALSE(a) << argv[0];
    EXPECT_TRUE(base::Is(a.error(), ErrUsage));
  }
  // 0 lies just below the minimum of 1; "12x" is within range but has text left over.
  EXPECT_FALSE(ParseIntOption("block", "0", 1, 10));
  EXPECT_FALSE(ParseIntOption("block", "12x", 1, 100));
  EXPECT_EQ(ParseIntOption("block", "64", 1, 100).value(), 64);
  EXPECT_FALSE(ParseDoubleOption("scale", "inf", 0.1, 16));
  EXPECT_EQ(ParseDoubleOption("scale", "2.5", 0.1, 16).value(), 2.5);
}

}  // namespace
}  // namespace tools::host
