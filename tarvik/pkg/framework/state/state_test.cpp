/*
 * Tests the state stream byte for byte, along with the stream helpers beneath it. Expected and
 * damaged streams are put together with Bytes, which has its own encoder, so a mistake in the
 * production encoder can't hide by appearing on both sides. The fixture gives each test a fresh
 * registry with three parameters, and most checks compare their values before and after a load.
 * Special readers and writers force failures, short writes and one-byte reads at chosen points.
 */
#include "tarvik/pkg/framework/state/state.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

namespace tarvik::state {
namespace {

// Builds a state stream byte by byte.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& raw(std::string_view s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  template <class T>
  Bytes& le(T v) {
    using U = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    // Negative integers keep their bit pattern, so i32(-1) gives four FF bytes, which Load must
    // read back as -1.
    const U bits = std::bit_cast<U>(v);
    for (size_t i = 0; i < sizeof(T); ++i) b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    return *this;
  }
  Bytes& fill(size_t n, uint8_t v) {
    b.insert(b.end(), n, v);
    return *this;
  }
  Bytes& u32(uint32_t v) { return le(v); }
  Bytes& i32(int32_t v) { return le(v); }
  Bytes& u64(uint64_t v) { return le(v); }
  Bytes& f64(double v) { return le(v); }
  // An entry takes 12 bytes: 4 for the ID and 8 for the value.
  Bytes& entry(uint32_t id, double v) { return u32(id).f64(v); }
  // Takes 14 bytes: 6 for the magic, 4 for the version and 4 for the count. The count is free to
  // disagree with the entries that follow, which is how truncated streams are made.
  Bytes& header(uint32_t version, int32_t count) { return raw("TARVIK").u32(version).i32(count); }
};

// Fails the n-th write call (0-based), or takes fewer bytes without an error.
class FailingWriter : public Writer {
 public:
  FailingWriter(int failAt, bool silentShort) : failAt_(failAt), silentShort_(silentShort) {}
  IOResult Write(std::span<const uint8_t> data) override {
    // Each call is counted, the failing one too, so failAt matches the position of a field in the
    // order Save writes them.
    const int call = calls_++;
    if (call == failAt_) {
      // Needs at least one byte in data, or the subtraction would wrap. WriteFull ensures that by
      // making no call for an empty span.
      if (silentShort_) return {data.size() - 1, {}};
      return {0, base::Error::New("disk full")};
    }
    written.insert(written.end(), data.begin(), data.end());
    return {data.size(), {}};
  }
  std::vector<uint8_t> written;

 private:
  int failAt_;
  bool silentShort_;
  int calls_ = 0;
};

// Hands out at most one byte per call and reports the end with ErrEOF, which
// the format must accept as well as a plain zero-byte read.
class TrickleReader : public Reader {
 public:
  explicit TrickleReader(std::vector<uint8_t> data) : data_(std::move(data)) {}
  IOResult Read(std::span<uint8_t> buf) override {
    // The end comes as a separate answer after the last byte, never together with data.
    if (pos_ == data_.size()) return {0, ErrEOF};
    if (buf.empty()) return {0, {}};
    buf[0] = data_[pos_++];
    return {1, {}};
  }

 private:
  std::vector<uint8_t> data_;
  size_t pos_ = 0;
};

// Fails each read with the given error and no bytes, standing for a stream that breaks and does
// not merely end.
class ErrorReader : public Reader {
 public:
  explicit ErrorReader(base::Error err) : err_(std::move(err)) {}
  IOResult Read(std::span<uint8_t>) override { return {0, err_}; }

 private:
  base::Error err_;
};

class StateTest : public ::testing::Test {
 protected:
  // The IDs 1, 2 and 7 leave gaps, so an entry matched by position instead of by ID would show up.
  // A base::Error is true when it holds an error, hence ASSERT_FALSE for success here and in the
  // tests below.
  void SetUp() override {
    reg = param::NewRegistry();
    ASSERT_FALSE(reg->Add({param::New(1, "A").Default(0.25).Build(), param::New(2, "B").Default(0.5).Build(),
                           param::New(7, "C").Default(0.75).Build()}));
  }
  // The values come in the order of All(), which the expected lists below take to be 1, 2, 7.
  std::vector<double> values() const {
    std::vector<double> v;
    for (const auto& p : reg->All()) v.push_back(p->GetNormalized());
    return v;
  }
  const std::vector<double> defaults = {0.25, 0.5, 0.75};
  std::shared_ptr<param::Registry> reg;
};

TEST_F(StateTest, SaveLayoutWithoutCustomBlock) {
  MemoryWriter w;
  ASSERT_FALSE(NewManager(reg).Save(w));
  const auto want = Bytes().header(2, 3).entry(1, 0.25).entry(2, 0.5).entry(7, 0.75).u32(0).b;
  EXPECT_EQ(w.Bytes(), want);
  // 14 header bytes, three entries of 12 and the 4-byte marker: 54 in all.
  EXPECT_EQ(w.Len(), 14u + 12 * 3 + 4);
}

TEST_F(StateTest, RoundTripWithCustomBlock) {
  Manager m = NewManager(reg);
  m.SetCustomSaveFunc([](Writer& w) { return WriteFull(w, std::vector<uint8_t>{'x', 'y', 'z'}); });
  // Moves one value off its default, so the saved bytes must come from the current value.
  reg->Get(2)->SetNormalized(0.125);
  MemoryWriter w;
  ASSERT_FALSE(m.Save(w));
  EXPECT_EQ(w.Bytes(), Bytes().header(2, 3).entry(1, 0.25).entry(2, 0.125).entry(7, 0.75).u32(1).u64(3).raw("xyz").b);

  // None of the saved values is 1, so each parameter has to be restored by the load to pass.
  for (const auto& p : reg->All()) p->SetNormalized(1);
  std::vector<uint8_t> seen;
  std::vector<double> valuesDuringLoad;
  Manager loader = NewManager(reg);
  loader.SetCustomLoadFunc([&](Reader& r) {
    // Captured inside the loader to show that the parameters still hold their old values at that
    // time.
    valuesDuringLoad = values();
    // The maximum of 100 is well above the 3-byte block, so it is the frame's limit that ends this
    // read.
    auto data = ReadAtMost(r, 100);
    if (!data) return data.error();
    seen = *data;
    return base::Error();
  });
  std::vector<double> valuesAfterLoad;
  loader.SetPostLoadFunc([&] { valuesAfterLoad = values(); });
  MemoryReader r(w.Bytes());
  ASSERT_FALSE(loader.Load(r));
  EXPECT_EQ(seen, (std::vector<uint8_t>{'x', 'y', 'z'}));
  EXPECT_EQ(valuesDuringLoad, (std::vector<double>{1, 1, 1}));  // the block comes first
  EXPECT_EQ(values(), (std::vector<double>{0.25, 0.125, 0.75}));
  // The post-load step runs once the values are in place.
  EXPECT_EQ(valuesAfterLoad, values());

  // A state that fails after its block was read, or one without a block, never
  // reaches the post-load step.
  int postLoads = 0;
  loader.SetPostLoadFunc([&] { ++postLoads; });
  auto truncated = w.Bytes();
  // Cuts the payload to "xy" while the length still says 3. The loader is content with two bytes,
  // and the load fails afterwards, when Load tries to skip the one byte still owed.
  truncated.resize(truncated.size() - 1);
  MemoryReader rt(truncated);
  EXPECT_TRUE(loader.Load(rt));
  const auto noBlock = Bytes().header(2, 0).u32(0).b;
  MemoryReader rn(noBlock);
  EXPECT_FALSE(loader.Load(rn));
  EXPECT_EQ(postLoads, 0);
}

TEST_F(StateTest, SaveErrors) {
  struct Case {
    // Counted from 0. The parameter at position k has its ID in call 3 + 2k and its value in call
    // 4 + 2k, so the value of the third one, ID 7, is call 8, and the marker, length and payload
    // are 9, 10 and 11.
    int failAt;
    const char* text;
  };
  // Write calls: magic, version, count, then id and value per parameter,
  // marker, length, payload.
  const Case cases[] = {
      {0, "write state header: "},        {1, "write state version: "},         {2, "write parameter count: "},
      {3, "write parameter 1 id: "},      {4, "write parameter 1 value: "},     {8, "write parameter 7 value: "},
      {9, "write custom state marker: "}, {10, "write custom state length: "}, {11, "write custom state: "},
  };
  // Each position is tried with a reported error and with a silent short write; both must name the
  // same step.
  for (bool silentShort : {false, true}) {
    for (const Case& c : cases) {
      Manager m = NewManager(reg);
      // The block must not be empty, or WriteFull would skip call 11 and that case could not fail.
      m.SetCustomSaveFunc([](Writer& w) { return WriteFull(w, std::vector<uint8_t>{1, 2}); });
      FailingWriter w(c.failAt, silentShort);
      base::Error err = m.Save(w);
      EXPECT_EQ(err.Text(), std::string(c.text) + (silentShort ? "short write" : "disk full"));
      EXPECT_EQ(base::Is(err, ErrShortWrite), silentShort) << c.text;
    }
  }

  // A failing custom save stops before the marker.
  const base::Error boom = base::Error::New("bank busy");
  Manager m = NewManager(reg);
  m.SetCustomSaveFunc([&](Writer&) { return boom; });
  MemoryWriter w;
  base::Error err = m.Save(w);
  EXPECT_EQ(err.Text(), "save custom state: bank busy");
  EXPECT_TRUE(base::Is(err, boom));
  // 50 bytes: the header and the three entries were already out when the custom save failed.
  EXPECT_EQ(w.Len(), 14u + 12 * 3);

  MemoryWriter none;
  // Compared with the bare sentinel: the registry is checked before any stream access, so no step
  // is wrapped around the error.
  EXPECT_EQ(NewManager(nullptr).Save(none), ErrNilRegistry);
  MemoryReader empty({});
  EXPECT_EQ(NewManager(nullptr).Load(empty), ErrNilRegistry);
}

TEST_F(StateTest, RejectedStreamsChangeNothing) {
  // 0.9 differs from the defaults of both parameters, so a value applied too early would be seen.
  auto goodEntries = [] { return Bytes().header(2, 2).entry(1, 0.9).entry(2, 0.9); };
  // The declared length and the payload are given separately so that they can contradict each
  // other.
  auto withBlock = [&](uint64_t declared, std::string_view payload) {
    return goodEntries().u32(1).u64(declared).raw(payload);
  };
  const base::Error loaderFailure = base::Error::New("bad block");

  // Picks the custom loader of a case: none registers no loader, readsAll drains the block,
  // bassLike also checks that the frame was used up, and fails returns an error without reading.
  enum Loader { none, readsAll, bassLike, fails };
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    Loader loader;
    // The sentinel is matched through the wrapping with base::Is, while text pins the whole
    // message, including the step.
    base::Error sentinel;
    std::string text;
  };
  // A stream that ends between two fields gives ErrEOF, and one that ends within a field gives
  // ErrUnexpectedEOF: "missing entry" stops cleanly after two of three entries, "short value"
  // after 3 of 8 bytes. In "block shorter than declared" readsAll accepts the 3 bytes it gets, and
  // the 7 still owed make the skip fail. The limit case gets past the length check and fails only
  // because no payload follows.
  const Case cases[] = {
      {"empty", {}, none, ErrEOF, "read state header: EOF"},
      {"short header", Bytes().raw("TAR").b, none, ErrUnexpectedEOF, "read state header: unexpected EOF"},
      {"other magic", Bytes().raw("TARVIX").u32(2).i32(0).u32(0).b, none, ErrInvalidFormat,
       "invalid state format: bad magic header"},
      {"no version", Bytes().raw("TARVIK").b, none, ErrEOF, "read state version: EOF"},
      {"version 0", Bytes().header(0, 0).u32(0).b, none, ErrUnsupportedVersion,
       "unsupported state version: 0 (supported: 1..2)"},
      {"version 3", Bytes().header(3, 0).u32(0).b, none, ErrUnsupportedVersion,
       "unsupported state version: 3 (supported: 1..2)"},
      {"short count", Bytes().raw("TARVIK").u32(2).fill(1, 1).b, none, ErrUnexpectedEOF,
       "read parameter count: unexpected EOF"},
      {"negative count", Bytes().header(2, -1).b, none, ErrInvalidFormat,
       "invalid state format: negative parameter count -1"},
      {"missing entry", Bytes().header(2, 3).entry(1, 0.9).entry(2, 0.9).b, none, ErrEOF,
       "read parameter id: EOF"},
      {"short id", Bytes().header(2, 1).fill(2, 1).b, none, ErrUnexpectedEOF,
       "read parameter id: unexpected EOF"},
      {"short value", Bytes().header(2, 2).entry(1, 0.9).u32(2).fill(3, 0).b, none, ErrUnexpectedEOF,
       "read parameter 2 value: unexpected EOF"},
      {"no marker", goodEntries().b, none, ErrEOF, "read custom state marker: EOF"},
      {"no length", goodEntries().u32(1).b, readsAll, ErrEOF, "read custom state length: EOF"},
      {"short length", goodEntries().u32(1).fill(5, 0).b, readsAll, ErrUnexpectedEOF,
       "read custom state length: unexpected EOF"},
      {"length over the limit", goodEntries().u32(1).u64(maxCustomStateSize + 1).b, readsAll, ErrInvalidFormat,
       "invalid state format: custom state length 67108865 exceeds limit 67108864"},
      {"block shorter than declared", withBlock(10, "abc").b, readsAll, ErrUnexpectedEOF,
       "skip trailing custom state: unexpected EOF"},
      {"block shorter than declared, loader checks", withBlock(400, std::string(370, 'b')).b, bassLike,
       ErrUnexpectedEOF, "load custom state: unexpected EOF"},
      {"block shorter than declared, no loader", withBlock(10, "abc").b, none, ErrUnexpectedEOF,
       "skip custom state: unexpected EOF"},
      {"limit itself passes the check", goodEntries().u32(1).u64(maxCustomStateSize).b, none, ErrUnexpectedEOF,
       "skip custom state: unexpected EOF"},
      {"loader fails", withBlock(3, "abc").b, fails, loaderFailure, "load custom state: bad block"},
      {"version 1 loader fails", Bytes().header(1, 1).entry(1, 0.9).u32(1).raw("abc").b, fails, loaderFailure,
       "load custom state: bad block"},
  };
  for (const Case& c : cases) {
    Manager m = NewManager(reg);
    if (c.loader == readsAll) {
      m.SetCustomLoadFunc([](Reader& r) { return DiscardAll(r); });
    } else if (c.loader == bassLike) {
      // Reads a bounded amount, then insists the frame was used up.
      m.SetCustomLoadFunc([](Reader& r) -> base::Error {
        // The bound lies above the 400 bytes declared, so the read ends with the data and not at
        // the bound.
        auto data = ReadAtMost(r, 1025);
        if (!data) return data.error();
        // Of 400 declared bytes 370 arrive, so Remaining() is 30 and the loader itself reports the
        // loss. The cast gives null for a version 1 stream, whose loader gets the plain reader and
        // has no frame to check.
        if (auto* framed = dynamic_cast<LimitedReader*>(&r); framed && framed->Remaining() > 0) return ErrUnexpectedEOF;
        return {};
      });
    } else if (c.loader == fails) {
      m.SetCustomLoadFunc([&](Reader&) { return loaderFailure; });
    }
    MemoryReader r(c.data);
    base::Error err = m.Load(r);
    EXPECT_TRUE(base::Is(err, c.sentinel)) << c.what << ": " << err.Text();
    EXPECT_EQ(err.Text(), c.text) << c.what;
    // The registry is shared by all cases, so a value that slipped through in one would also fail
    // the ones after it.
    EXPECT_EQ(values(), defaults) << c.what;
  }
}

TEST_F(StateTest, EntriesAreFilteredAndClamped) {
  const auto data = Bytes()
                        .header(2, 4)
                        .entry(99, 0.1)  // not registered: skipped
                        .entry(1, 1.5)
                        .entry(2, std::nan(""))
                        .entry(7, -3)
                        .u32(0)
                        .b;
  MemoryReader r(data);
  ASSERT_FALSE(NewManager(reg).Load(r));
  // 1.5 is clamped to 1 and -3 to 0, while the NaN leaves parameter 2 at 0.5. The unknown ID 99
  // does not disturb the entries behind it.
  EXPECT_EQ(values(), (std::vector<double>{1, 0.5, 0}));

  // A later entry of the same ID wins.
  const auto twice = Bytes().header(2, 2).entry(1, 0.1).entry(1, 0.2).u32(0).b;
  MemoryReader r2(twice);
  ASSERT_FALSE(NewManager(reg).Load(r2));
  EXPECT_EQ(reg->Get(1)->GetNormalized(), 0.2);

  // No entries and no block: 18 bytes, nothing changes.
  const auto bare = Bytes().header(2, 0).u32(0).b;
  ASSERT_EQ(bare.size(), 18u);
  MemoryReader r3(bare);
  ASSERT_FALSE(NewManager(reg).Load(r3));
  // The values left by the two loads above are still there: 0.2 from the repeated entry, 0.5 and 0
  // from the first stream.
  EXPECT_EQ(values(), (std::vector<double>{0.2, 0.5, 0}));
}

TEST_F(StateTest, CustomBlockFraming) {
  // Version 2: a loader that reads part of the block still succeeds, and the
  // bytes after the block are not read.
  const auto v2 = Bytes().header(2, 1).entry(1, 0.9).u32(1).u64(5).raw("abcde").raw("tail").b;
  std::string got;
  Manager m = NewManager(reg);
  m.SetCustomLoadFunc([&](Reader& r) {
    uint8_t two[2];
    // Takes 2 of the 5 bytes; Load itself must drop "cde".
    base::Error err = ReadFull(r, two);
    got.assign(two, two + 2);
    return err;
  });
  MemoryReader r(v2);
  ASSERT_FALSE(m.Load(r));
  EXPECT_EQ(got, "ab");
  // Exactly the 4 bytes of "tail" are left, so neither the loader nor the skipping went past the
  // frame.
  EXPECT_EQ(r.Remaining(), 4u);
  EXPECT_EQ(reg->Get(1)->GetNormalized(), 0.9);

  // Version 1: the block runs to the end of the stream; any non-zero marker
  // means there is one.
  const auto v1 = Bytes().header(1, 1).entry(2, 0.1).u32(7).raw("rest of it").b;
  std::vector<uint8_t> seen;
  Manager m1 = NewManager(reg);
  m1.SetCustomLoadFunc([&](Reader& r) {
    // Far more than the payload holds, so the end of the stream stops the read.
    auto all = ReadAtMost(r, 1 << 20);
    seen = *all;
    return base::Error();
  });
  MemoryReader r1(v1);
  ASSERT_FALSE(m1.Load(r1));
  EXPECT_EQ(std::string(seen.begin(), seen.end()), "rest of it");
  EXPECT_EQ(reg->Get(2)->GetNormalized(), 0.1);

  // An empty version 2 block with a loader.
  const auto empty = Bytes().header(2, 0).u32(1).u64(0).b;
  bool called = false;
  Manager me = NewManager(reg);
  me.SetCustomLoadFunc([&](Reader& r) {
    // Shows that a length of zero still calls the loader; only a zero marker means there is no
    // block.
    called = true;
    uint8_t b;
    // With a limit of 0 the reader answers zero bytes at once, which is the end of the data.
    return r.Read({&b, 1}).N == 0 ? base::Error() : base::Error::New("data in an empty block");
  });
  MemoryReader re(empty);
  EXPECT_FALSE(me.Load(re));
  EXPECT_TRUE(called);
}

TEST_F(StateTest, NoCustomLoaderStillAppliesValues) {
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
  };
  const Case cases[] = {
      {"version 2", Bytes().header(2, 1).entry(7, 0.0625).u32(1).u64(3).raw("abc").b},
      {"version 1", Bytes().header(1, 1).entry(7, 0.0625).u32(1).raw("abc").b},
  };
  for (const Case& c : cases) {
    // Puts the old value back, so the second case can't pass on what the first one loaded.
    reg->Get(7)->SetNormalized(0.75);
    MemoryReader r(c.data);
    base::Error err = NewManager(reg).Load(r);
    // The sentinel comes back unwrapped, unlike the errors that stop a load.
    EXPECT_EQ(err, ErrNoCustomLoader) << c.what;
    EXPECT_EQ(err.Text(), "state contains custom data but no custom load function is registered");
    EXPECT_EQ(reg->Get(7)->GetNormalized(), 0.0625) << c.what;
    // The unwanted block is consumed in both versions: by its length in version 2, to the end of
    // the stream in version 1.
    EXPECT_EQ(r.Remaining(), 0u) << c.what;
  }
}

TEST_F(StateTest, ReadersThatTrickleOrFail) {
  Manager m = NewManager(reg);
  m.SetCustomSaveFunc([](Writer& w) { return WriteFull(w, std::vector<uint8_t>(10, 4)); });
  // Takes exactly the 10 bytes the save function wrote, so nothing is left for Load to skip.
  m.SetCustomLoadFunc([](Reader& r) { return Discard(r, 10); });
  reg->Get(1)->SetNormalized(0.5);
  MemoryWriter w;
  ASSERT_FALSE(m.Save(w));
  reg->Get(1)->SetNormalized(0);
  // With one byte per read, each field needs several rounds in ReadFull, eight for a value, so a
  // helper that took a partial read for the end would fail here.
  TrickleReader trickle(w.Bytes());
  ASSERT_FALSE(m.Load(trickle));
  EXPECT_EQ(reg->Get(1)->GetNormalized(), 0.5);

  const base::Error failure = base::Error::New("stream failure");
  ErrorReader broken(failure);
  base::Error err = m.Load(broken);
  EXPECT_EQ(err.Text(), "read state header: stream failure");
  // The reader's own error stays recognisable and is not turned into an end-of-data error.
  EXPECT_TRUE(base::Is(err, failure));
}

TEST(IO, Helpers) {
  const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7};

  MemoryReader r(data);
  LimitedReader lim(r, 5);
  uint8_t three[3];
  ASSERT_FALSE(ReadFull(lim, three));
  EXPECT_EQ(lim.Remaining(), 2u);
  // The limit of 5 less the 3 bytes read leaves 2, so the end comes in the middle of the request.
  EXPECT_EQ(ReadFull(lim, three), ErrUnexpectedEOF);  // only 2 of the 5 were left
  EXPECT_EQ(lim.Remaining(), 0u);
  // The same request with nothing left at all ends before its first byte, which is the other
  // error.
  EXPECT_EQ(ReadFull(lim, three), ErrEOF);
  EXPECT_EQ(r.Remaining(), 2u);  // the limit kept the rest unread

  MemoryReader r2(data);
  auto some = ReadAtMost(r2, 4);
  EXPECT_EQ(*some, (std::vector<uint8_t>{1, 2, 3, 4}));
  auto rest = ReadAtMost(r2, 100);
  EXPECT_EQ(*rest, (std::vector<uint8_t>{5, 6, 7}));
  // At the end of the data the answer is an empty vector, not an error.
  EXPECT_TRUE(ReadAtMost(r2, 100)->empty());

  MemoryReader r3(data);
  EXPECT_FALSE(Discard(r3, 6));
  // Only 1 of the 7 bytes is left after dropping 6, so asking for 2 runs out.
  EXPECT_EQ(Discard(r3, 2), ErrUnexpectedEOF);

  // A limited reader over a shorter stream keeps the shortfall in Remaining.
  MemoryReader r4(data);
  LimitedReader over(r4, 100);
  EXPECT_FALSE(DiscardAll(over));
  // The stream had 7 of the 100 bytes allowed, and 100 - 7 = 93. DiscardAll still succeeds, so
  // Remaining() is the only sign of the shortfall.
  EXPECT_EQ(over.Remaining(), 93u);

  // Reports 6 of 7 bytes with no error on its first call, which WriteFull must turn into one.
  FailingWriter silent(0, true);
  EXPECT_EQ(WriteFull(silent, data), ErrShortWrite);
  MemoryWriter mw;
  EXPECT_FALSE(WriteFull(mw, data));
  // Writing an empty span succeeds and adds nothing, as the comparison below confirms.
  EXPECT_FALSE(WriteFull(mw, {}));
  EXPECT_EQ(mw.Bytes(), data);
}

}  // namespace
}  // namespace tarvik::state
