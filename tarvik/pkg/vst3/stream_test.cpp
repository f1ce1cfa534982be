#include "tarvik/pkg/vst3/stream.h"

#include <gtest/gtest.h>

#include <numeric>

#include "tarvik/pkg/vst3/errors.h"
#include "tests/host/host.h"

namespace tarvik::vst3 {
namespace {

using testhost::HostStream;

std::vector<uint8_t> bytes(size_t n) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), uint8_t{0});
  return v;
}

TEST(StreamErrorTest, TextAndKind) {
  base::Error err = NewStreamError("read", -1);
  EXPECT_EQ(err.Text(), "vst3: stream read failed with tresult 0xFFFFFFFF");
  EXPECT_TRUE(base::Is(err, ErrStreamFailure));
  ASSERT_NE(base::As<StreamError>(err), nullptr);
  EXPECT_EQ(base::As<StreamError>(err)->Code, -1);
  EXPECT_EQ(KindOf(err), ErrorKind::StreamFailure);
  EXPECT_EQ(ErrorKindText(-5), "invalid length");
  EXPECT_EQ(ErrorKindText(0), "unknown error");
  EXPECT_EQ(ErrorKindText(-8), "unknown error");
}

TEST(StreamWrapperTest, ReadAllFromTheMiddleOfASeekableStream) {
  HostStream s(bytes(30));
  s.pos = 10;
  auto got = StreamWrapper(s.get()).ReadAll();
  ASSERT_TRUE(got) << got.error().Text();
  const std::vector<uint8_t> all = bytes(30);
  EXPECT_EQ(*got, std::vector<uint8_t>(all.begin() + 10, all.end()));
  EXPECT_EQ(s.pos, 30);
}

TEST(StreamWrapperTest, ReadAllSurvivesShortReadsOnBothPaths) {
  for (bool seekable : {true, false}) {
    HostStream s(bytes(10000), {.seekable = seekable, .maxReadPerCall = 1000});
    auto got = StreamWrapper(s.get()).ReadAll();
    ASSERT_TRUE(got) << seekable;
    EXPECT_EQ(*got, bytes(10000)) << seekable;
  }
}

TEST(StreamWrapperTest, ChunkedReadStopsOnlyAtAnEmptyRead) {
  HostStream s(bytes(8192), {.tellFails = true});
  auto got = StreamWrapper(s.get()).ReadAll();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), 8192u);
  EXPECT_EQ(s.readCalls, 3);  // 4096, 4096, then the empty read that ends it
}

TEST(StreamWrapperTest, ReadAllRefusesOversizedStreamsBeforeReading) {
  HostStream s(bytes(16), {.pretendLength = MaxStreamSize + 1});
  auto got = StreamWrapper(s.get()).ReadAll();
  ASSERT_FALSE(got);
  EXPECT_TRUE(base::Is(got.error(), ErrInvalidLength));
  EXPECT_EQ(got.error().Text(), "invalid length");
  EXPECT_EQ(s.readCalls, 0);

  HostStream exact(bytes(16), {.pretendLength = MaxStreamSize});
  EXPECT_TRUE(StreamWrapper(exact.get()).ReadAll());  // the limit itself passes
}

TEST(StreamWrapperTest, ReadAllOfAnEmptyStreamIsEmpty) {
  for (bool seekable : {true, false}) {
    HostStream s(std::vector<uint8_t>{}, {.seekable = seekable});
    auto got = StreamWrapper(s.get()).ReadAll();
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->empty());
  }
}

TEST(StreamWrapperTest, ReadErrors) {
  struct Case {
    const char* name;
    HostStream::Options options;
    base::Error want;
  };
  const Case cases[] = {
      {"host failure", {.failReadAt = 0, .readFailure = abi::kResultFalse}, ErrStreamFailure},
      {"failure after data", {.seekable = false, .failReadAt = 1, .readFailure = abi::kInternalError}, ErrStreamFailure},
      {"negative count", {.bogusCountAt = 0, .bogusCount = -1}, ErrInvalidLength},
      {"count beyond the request", {.seekable = false, .bogusCountAt = 0, .bogusCount = 4097}, ErrInvalidLength},
  };
  for (const Case& c : cases) {
    HostStream s(bytes(5000), c.options);
    auto got = StreamWrapper(s.get()).ReadAll();
    ASSERT_FALSE(got) << c.name;
    EXPECT_TRUE(base::Is(got.error(), c.want)) << c.name << ": " << got.error().Text();
  }
}

TEST(StreamWrapperTest, NilStream) {
  StreamWrapper w(nullptr);
  uint8_t b[4] = {};
  EXPECT_TRUE(base::Is(w.Read(b).Err, ErrNilStream));
  EXPECT_TRUE(base::Is(w.Write(b).Err, ErrNilStream));
  EXPECT_TRUE(base::Is(w.Seek(0, SeekSet).error(), ErrNilStream));
  EXPECT_TRUE(base::Is(w.Tell().error(), ErrNilStream));
  EXPECT_TRUE(base::Is(w.ReadAll().error(), ErrNilStream));
}

TEST(StreamWrapperTest, WriteReportsShortWritesWithTheCount) {
  HostStream s(std::vector<uint8_t>{}, {.maxWritePerCall = 3});
  StreamWrapper w(s.get());
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  state::IOResult r = w.Write(data);
  EXPECT_EQ(r.N, 3u);
  EXPECT_TRUE(base::Is(r.Err, ErrShortWrite));
  EXPECT_EQ(w.Write({}).N, 0u);
  EXPECT_EQ(s.writeCalls, 1);  // an empty write never reaches the host
}

TEST(StreamWrapperTest, SeekAndTellFailuresCarryTheOperation) {
  HostStream s(bytes(4), {.seekable = false});
  StreamWrapper w(s.get());
  auto seek = w.Seek(1, SeekSet);
  ASSERT_FALSE(seek);
  EXPECT_EQ(seek.error().Text(), "vst3: stream seek failed with tresult 0x00000003");
  EXPECT_EQ(w.Tell().error().Text(), "vst3: stream tell failed with tresult 0x00000003");
}

}  // namespace
}  // namespace tarvik::vst3
