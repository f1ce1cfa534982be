// Interleaved file frames to planar channels and back.
#include "tools/host/media/channels.h"

#include <gtest/gtest.h>

#include <vector>

namespace tools::host {
namespace {

// Each case is checked over 50 frames although only n are asked for. With got 20 and n 37, frames
// 0 to 19 come from the file, 20 to 36 are zero and 37 to 49 keep their -1. The last case offers
// more frames than n, and the surplus must be ignored.
TEST(Channels, DeinterleaveFeedsEveryChannelAndSilencesTheRest) {
  struct Case {
    int fileChannels, planarChannels;
    int64_t got, n;
  } cases[] = {
      {2, 2, 37, 37}, {2, 2, 20, 37}, {1, 2, 37, 37}, {1, 3, 10, 37}, {3, 2, 37, 37},
      {2, 4, 37, 37}, {2, 2, 0, 16},  {4, 4, 37, 37}, {2, 1, 37, 37}, {2, 2, 50, 37},
  };
  for (const Case& c : cases) {
    std::vector<float> file(static_cast<size_t>(50 * c.fileChannels));
    // Values start at 1 and never repeat within a file, so a sample cannot pass for silence or for
    // its neighbour.
    for (size_t i = 0; i < file.size(); ++i) file[i] = 1.0f + static_cast<float>(i);
    std::vector<std::vector<float>> planar(static_cast<size_t>(c.planarChannels), std::vector<float>(50, -1.0f));
    std::vector<float*> pointers;
    for (auto& ch : planar) pointers.push_back(ch.data());
    Deinterleave(file.data(), c.fileChannels, c.got, pointers, c.n);
    for (int ch = 0; ch < c.planarChannels; ++ch) {
      const int src = c.fileChannels == 1 ? 0 : ch;
      for (int64_t i = 0; i < 50; ++i) {
        float want = -1.0f;  // beyond n: untouched
        if (i < c.n) want = i < c.got && src < c.fileChannels ? file[static_cast<size_t>(i * c.fileChannels + src)] : 0;
        ASSERT_EQ(planar[ch][i], want) << c.fileChannels << " into " << c.planarChannels << ", got " << c.got
                                       << ", channel " << ch << ", frame " << i;
      }
    }
  }
}

// One and two channels have their own branches in Interleave; 3 and 6 go through the general loop.
TEST(Channels, InterleaveTakesEachChannelFromItsOffset) {
  for (int channels : {1, 2, 3, 6}) {
    std::vector<std::vector<float>> planar(static_cast<size_t>(channels), std::vector<float>(40));
    std::vector<const float*> pointers;
    for (int c = 0; c < channels; ++c) {
      for (int i = 0; i < 40; ++i) planar[c][i] = static_cast<float>(100 * c + i);
      pointers.push_back(planar[c].data());
    }
    std::vector<float> out(static_cast<size_t>(31 * channels + 1), -1.0f);
    // Offset 9 plus 31 frames reaches exactly the end of the 40. The first frame of channel 2 must
    // read 209.
    Interleave(pointers, 9, 31, out.data());
    for (int i = 0; i < 31; ++i) {
      for (int c = 0; c < channels; ++c) ASSERT_EQ(out[i * channels + c], 100 * c + 9 + i) << channels << " " << i;
    }
    EXPECT_EQ(out.back(), -1.0f) << "written past the frames";
  }
}

}  // namespace
}  // namespace tools::host
