#include "gfx/internal/buffer/buffer.h"

#include <numeric>
#include <vector>

#include <gtest/gtest.h>

namespace gfx::internal::buffer {
namespace {

// Byte offset of a row inside the buffer, or -1 for an empty row.
long RowOffset(const RenderingBuffer& rb, int y, size_t* len) {
  auto row = rb.Row(y);
  *len = row.size();
  if (row.empty()) return -1;
  return row.data() - rb.Buf().data();
}

TEST(RenderingBuffer, AddressesRowsInBothDirections) {
  std::vector<uint8_t> bytes(3 * 8);
  struct Case {
    int stride;
    int y;
    long offset;  // -1: empty
    size_t len;
  };
  const Case cases[] = {
      {8, 0, 0, 8},   {8, 2, 16, 8},  {8, 3, -1, 0}, {8, -1, -1, 0},  // top-down
      {-8, 0, 16, 8}, {-8, 2, 0, 8},  {-8, 3, -1, 0},                 // bottom-up
      {10, 2, 20, 4},                                                 // last row cut at the end
  };
  for (const auto& c : cases) {
    RenderingBuffer rb(bytes, 2, 3, c.stride);
    size_t len = 0;
    EXPECT_EQ(RowOffset(rb, c.y, &len), c.offset) << "stride " << c.stride << " row " << c.y;
    EXPECT_EQ(len, c.len) << "stride " << c.stride << " row " << c.y;
  }
}

TEST(RenderingBuffer, BottomUpOffsetOutsideBufferStaysAtZero) {
  std::vector<uint8_t> bytes(8);  // room for one row only
  RenderingBuffer rb(bytes, 2, 3, -8);
  EXPECT_EQ(rb.StartOffset(), 0);
  size_t len = 0;
  EXPECT_EQ(RowOffset(rb, 0, &len), 0);
  EXPECT_EQ(RowOffset(rb, 1, &len), -1);  // would lie before the buffer
}

TEST(RenderingBuffer, EmptyBufferHasNoRows) {
  RenderingBuffer rb;
  EXPECT_TRUE(rb.Row(0).empty());
  std::vector<uint8_t> none;
  rb.Attach(none, 4, 4, 16);
  EXPECT_TRUE(rb.Row(0).empty());
}

}  // namespace
}  // namespace gfx::internal::buffer
