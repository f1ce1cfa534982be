/*
 * Drives StreamWrapper over fake host streams and checks the bytes, counts and errors that come
 * back. Most tests use HostStream, whose options limit or fail chosen calls; lyingStream covers
 * positions no real stream would report. The options also decide which way ReadAll goes: when tell
 * or seek fails it falls back to chunks, otherwise it measures the length first. Call counters on
 * the fakes then show whether a result was reached without touching the data.
 */
#include "tarvik/pkg/vst3/stream.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>

#include "tarvik/pkg/vst3/errors.h"
#include "tests/host/host.h"

namespace tarvik::vst3 {
namespace {

using testhost::HostStream;

// Values count up from 0 and wrap after 255, so byte 256 is 0 again. A shifted or repeated stretch
// shows in a comparison unless it is off by a multiple of 256.
std::vector<uint8_t> bytes(size_t n) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), uint8_t{0});
  return v;
}

TEST(StreamErrorTest, TextAndKind) {
  base::Error err = NewStreamError("read", -1);
  EXPECT_EQ(err.Text(), "vst3: stream read failed with tresult 0xFFFFFFFF");
  EXPECT_TRUE(base::Is(err, ErrStreamFailure));
  // ASSERT rather than EXPECT, because the next line dereferences the result.
  ASSERT_NE(base::As<StreamError>(err), nullptr);
  EXPECT_EQ(base::As<StreamError>(err)->Code, -1);
  EXPECT_EQ(KindOf(err), ErrorKind::StreamFailure);
  EXPECT_EQ(ErrorKindText(-5), "invalid length");
  EXPECT_EQ(ErrorKindText(0), "unknown error");
  EXPECT_EQ(ErrorKindText(-8), "unknown error");
}

TEST(StreamWrapperTest, ReadAllFromTheMiddleOfASeekableStream) {
  HostStream s(bytes(30));
  // Tell should answer 10 and the end seek 30, so ReadAll measures 20 bytes and must seek back to
  // 10 before reading.
  s.pos = 10;
  auto got = StreamWrapper(s.get()).ReadAll();
  ASSERT_TRUE(got) << got.error().Text();
  const std::vector<uint8_t> all = bytes(30);
  EXPECT_EQ(*got, std::vector<uint8_t>(all.begin() + 10, all.end()));
  EXPECT_EQ(s.pos, 30);
}

TEST(StreamWrapperTest, ReadAllSurvivesShortReadsOnBothPaths) {
  for (bool seekable : {true, false}) {
    // On the measured path the loop stops once 10000 bytes have arrived, ten reads of 1000. The
    // chunked path asks for 4096 each time, gets 1000, and needs one more read answering 0 to know
    // it is done.
    HostStream s(bytes(10000), {.seekable = seekable, .maxReadPerCall = 1000});
    auto got = StreamWrapper(s.get()).ReadAll();
    ASSERT_TRUE(got) << seekable;
    EXPECT_EQ(*got, bytes(10000)) << seekable;
  }
}

TEST(StreamWrapperTest, ChunkedReadStopsOnlyAtAnEmptyRead) {
  // A failing tell is enough to select the chunked path, since ReadAll tries the end seek only
  // after tell has succeeded.
  HostStream s(bytes(8192), {.tellFails = true});
  auto got = StreamWrapper(s.get()).ReadAll();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), 8192u);
  EXPECT_EQ(s.readCalls, 3);  // 4096, 4096, then the empty read that ends it
}

// A stream that cannot tell or seek, whose host refuses the read past the end
// instead of answering it with nothing: the data read so far is the stream.
TEST(StreamWrapperTest, RefusedReadAfterDataEndsAChunkedStream) {
  struct Case {
    const char* name;
    int failReadAt;
    abi::tresult answer;
    bool ok;
  };
  const Case cases[] = {
      {"kResultFalse after data", 1, abi::kResultFalse, true},
      {"kNotImplemented after data", 1, abi::kNotImplemented, true},
      {"kResultFalse after two chunks", 2, abi::kResultFalse, true},
      {"kResultFalse before any data", 0, abi::kResultFalse, false},
      {"kNotImplemented before any data", 0, abi::kNotImplemented, false},
      {"another failure after data", 1, abi::kInternalError, false},
  };
  for (const Case& c : cases) {
    // Reads count from 0. 100 bytes fit in read 0, so read 1 is the one past the end; 5000 bytes
    // take two reads, 4096 and 904, which makes it read 2.
    const size_t size = c.failReadAt == 2 ? 5000 : 100;
    HostStream s(bytes(size), {.seekable = false, .maxReadPerCall = 4096, .failReadAt = c.failReadAt,
                               .readFailure = c.answer});
    auto got = StreamWrapper(s.get()).ReadAll();
    ASSERT_EQ(got.has_value(), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(*got, bytes(size)) << c.name;
    } else {
      EXPECT_TRUE(base::Is(got.error(), ErrStreamFailure)) << c.name;
    }
  }
}

// A host stream whose tell and end-seek answer fixed positions, whatever they
// are; reading starts from the beginning of its data.
struct lyingStream {
  // Must stay the first member: of() casts the IBStream pointer straight back to the whole struct.
  abi::IBStream face{&vtbl};
  int64_t tellAnswer = 0;
  int64_t endAnswer = 0;
  std::vector<uint8_t> data = bytes(64);
  size_t pos = 0;
  int reads = 0;

  static lyingStream* of(abi::IBStream* s) { return reinterpret_cast<lyingStream*>(s); }
  static abi::tresult queryInterface(abi::IBStream*, const char*, void**) { return abi::kNoInterface; }
  static uint32_t addRef(abi::IBStream*) { return 1; }
  // The stream lives on the test's stack, so the count is a constant and release frees nothing.
  static uint32_t release(abi::IBStream*) { return 1; }
  static abi::tresult read(abi::IBStream* self, void* buffer, int32_t n, int32_t* got) {
    lyingStream* s = of(self);
    ++s->reads;
    // Clamping n at 0 first keeps a negative request from becoming a huge size_t. At the end of
    // the data take is 0, which the wrapper reads as end of stream.
    const size_t take = std::min(static_cast<size_t>(std::max(n, 0)), s->data.size() - s->pos);
    std::copy_n(s->data.data() + s->pos, take, static_cast<uint8_t*>(buffer));
    s->pos += take;
    if (got != nullptr) *got = static_cast<int32_t>(take);
    return abi::kResultOk;
  }
  static abi::tresult write(abi::IBStream*, void*, int32_t, int32_t*) { return abi::kResultFalse; }
  static abi::tresult seek(abi::IBStream* self, int64_t pos, int32_t mode, int64_t* result) {
    // Only the answer depends on the mode; the read position is not moved.
    if (result != nullptr) *result = mode == SeekEnd ? of(self)->endAnswer : pos;
    return abi::kResultOk;
  }
  static abi::tresult tell(abi::IBStream* self, int64_t* pos) {
    *pos = of(self)->tellAnswer;
    return abi::kResultOk;
  }
  // Filled by position, so the order must match the slots of IBStreamVtbl.
  static constexpr abi::IBStreamVtbl vtbl = {queryInterface, addRef, release, read, write, seek, tell};
};

// Positions far apart, or in the wrong order, must give a defined answer (the
// difference does not fit in 64 bits): too long, or nothing to read.
TEST(StreamWrapperTest, ExtremePositionsFromTheHost) {
  constexpr int64_t lo = std::numeric_limits<int64_t>::min();
  constexpr int64_t hi = std::numeric_limits<int64_t>::max();
  struct Case {
    int64_t tell, end;
    bool tooLong;
  };
  // Plain wrapping subtraction would mislead here: {hi - 10, lo + 10} would come out as a
  // believable 21 bytes and {lo, hi} as -1. ReadAll detects the overflow and compares the
  // positions instead, giving nothing to read for the first and too long for the second. {0, hi}
  // does fit and is simply over the limit.
  const Case cases[] = {{lo, hi, true}, {-1, hi, true}, {0, hi, true},      {hi, lo, false},
                        {1, lo, false}, {lo, lo, false}, {hi, hi, false}, {hi - 10, lo + 10, false}};
  for (const Case& c : cases) {
    lyingStream s;
    s.tellAnswer = c.tell;
    s.endAnswer = c.end;
    auto got = StreamWrapper(&s.face).ReadAll();
    if (c.tooLong) {
      ASSERT_FALSE(got) << c.tell << " " << c.end;
      EXPECT_TRUE(base::Is(got.error(), ErrInvalidLength)) << c.tell << " " << c.end;
    } else {
      ASSERT_TRUE(got) << c.tell << " " << c.end;
      EXPECT_TRUE(got->empty()) << c.tell << " " << c.end;
    }
    // The data holds 64 bytes, so a count above 0 would mean the length check had been passed or
    // the chunked path entered.
    EXPECT_EQ(s.reads, 0) << c.tell << " " << c.end;
  }
}

TEST(StreamWrapperTest, ReadAllRefusesOversizedStreamsBeforeReading) {
  HostStream s(bytes(16), {.pretendLength = MaxStreamSize + 1});
  auto got = StreamWrapper(s.get()).ReadAll();
  ASSERT_FALSE(got);
  EXPECT_TRUE(base::Is(got.error(), ErrInvalidLength));
  EXPECT_EQ(got.error().Text(), "invalid length");
  EXPECT_EQ(s.readCalls, 0);

  // ReadAll allocates all 268435456 bytes before its first read, so this case needs that much
  // memory. Only success is checked, not the size of the result.
  HostStream exact(bytes(16), {.pretendLength = MaxStreamSize});
  EXPECT_TRUE(StreamWrapper(exact.get()).ReadAll());  // the limit itself passes
}

TEST(StreamWrapperTest, ReadAllOfAnEmptyStreamIsEmpty) {
  // The seekable stream measures a length of 0 and returns without reading; the other learns it is
  // empty from its first read.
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
  // The count 4097 is one more than a chunk request and so impossible only on the chunked path. A
  // measured read would ask for all 5000 bytes and accept it, hence seekable = false in that case.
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
  // Write makes a single host call and does not retry, so the caller learns from the count that 2
  // of the 5 bytes are still unsent.
  EXPECT_EQ(r.N, 3u);
  EXPECT_TRUE(base::Is(r.Err, ErrShortWrite));
  EXPECT_EQ(w.Write({}).N, 0u);
  EXPECT_EQ(s.writeCalls, 1);  // an empty write never reaches the host
}

TEST(StreamWrapperTest, SeekAndTellFailuresCarryTheOperation) {
  // One option makes both calls fail with the same code, so the two texts differ only in the
  // operation's name.
  HostStream s(bytes(4), {.seekable = false});
  StreamWrapper w(s.get());
  auto seek = w.Seek(1, SeekSet);
  ASSERT_FALSE(seek);
  EXPECT_EQ(seek.error().Text(), "vst3: stream seek failed with tresult 0x00000003");
  EXPECT_EQ(w.Tell().error().Text(), "vst3: stream tell failed with tresult 0x00000003");
}

}  // namespace
}  // namespace tarvik::vst3
