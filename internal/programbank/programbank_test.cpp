/*
 * Tests the bank through its public calls and through the bytes of its blob. The fixture builds
 * controls and a bank whose starting values differ from cell to cell, so a value stored in or
 * loaded from the wrong place shows up. The blob helpers decode and patch single cells on their
 * own, without the bank's code, to check the layout and to forge bad input. The last test runs
 * Save and Load against a second thread that keeps switching slots.
 */
#include "internal/programbank/programbank.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace programbank {
namespace {

using tarvik::param::ParameterPtr;

struct Fixture {
  std::vector<ParameterPtr> controls;
  std::unique_ptr<Bank> bank;
  // Slot s, control c starts at (s + 1) / 10 + c / 100.
  explicit Fixture(int count = 3, int n = 4) {
    for (int c = 0; c < n; ++c) controls.push_back(tarvik::param::New(c, "control").Build());
    bank = std::make_unique<Bank>(controls, count, [](int32_t s, int32_t c) { return (s + 1) / 10.0 + c / 100.0; });
  }
  std::vector<uint8_t> save() {
    tarvik::state::MemoryWriter w;
    EXPECT_FALSE(bank->Save(w));
    return w.Bytes();
  }
  base::Error load(std::span<const uint8_t> blob) {
    tarvik::state::MemoryReader r(blob);
    return bank->Load(r);
  }
};

// Cell i lies behind the 4 tag bytes, 8 bytes each, lowest byte first: cell 5 takes bytes 44 to
// 51.
double cell(const std::vector<uint8_t>& blob, size_t i) {
  uint64_t b = 0;
  for (int k = 0; k < 8; ++k) b |= static_cast<uint64_t>(blob[4 + 8 * i + k]) << (8 * k);
  return std::bit_cast<double>(b);
}

void setCell(std::vector<uint8_t>& blob, size_t i, double v) {
  const uint64_t b = std::bit_cast<uint64_t>(v);
  for (int k = 0; k < 8; ++k) blob[4 + 8 * i + k] = static_cast<uint8_t>(b >> (8 * k));
}

TEST(Bank, SaveWritesTheTagAndEveryCell) {
  Fixture f(3, 4);
  const std::vector<uint8_t> blob = f.save();
  ASSERT_EQ(blob.size(), 4u + 8 * 12);
  EXPECT_EQ(std::string(blob.begin(), blob.begin() + 4), "PB01");
  for (int s = 0; s < 3; ++s) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(cell(blob, s * 4 + c), (s + 1) / 10.0 + c / 100.0);
  }
}

TEST(Bank, SelectStoresTheSlotBeingLeftAndLoadsTheTarget) {
  Fixture f;
  f.controls[2]->SetNormalized(0.77);
  f.bank->Select(2);
  EXPECT_EQ(f.bank->Value(0, 2), 0.77);  // slot 0 was left
  for (int c = 0; c < 4; ++c) EXPECT_EQ(f.controls[c]->GetNormalized(), 0.3 + c / 100.0);

  // The round trip 2, 0, 2 shows that an edit made in slot 2 is stored on leaving and comes back
  // on return.
  f.controls[1]->SetNormalized(0.5);
  f.bank->Select(0);
  f.bank->Select(2);
  EXPECT_EQ(f.controls[1]->GetNormalized(), 0.5);
  EXPECT_EQ(f.bank->Active(), 2);
}

TEST(Bank, SelectIgnoresTheCurrentSlotAndBadIndexes) {
  Fixture f;
  f.controls[0]->SetNormalized(0.9);
  // 0 is the current slot and 3 is one past the last of the three.
  for (int32_t index : {0, -1, 3, 1000}) f.bank->Select(index);
  EXPECT_EQ(f.controls[0]->GetNormalized(), 0.9);
  // Still the starting value (0 + 1) / 10: the 0.9 in the control was not stored either.
  EXPECT_EQ(f.bank->Value(0, 0), 0.1);
  EXPECT_EQ(f.bank->Active(), 0);
}

TEST(Bank, BoundSelectorNamesTheSlotBeingLeft) {
  Fixture f;
  ParameterPtr program =
      tarvik::param::Choice(99, "Program", {{0, "a", {}}, {1, "b", {}}, {2, "c", {}}}).Build();
  f.bank->BindSelector(program);
  program->SetPlain(1);  // the host moved the program parameter to 1
  f.controls[3]->SetNormalized(0.66);
  // The last selection is still 0, but the selector says 1, so the values must go to slot 1 and
  // leave slot 0 alone.
  f.bank->Select(2);
  EXPECT_EQ(f.bank->Value(1, 3), 0.66);
  EXPECT_EQ(f.bank->Value(0, 3), 0.1 + 0.03);
  // With the selector at 2, selecting 2 is the current slot: nothing happens.
  program->SetPlain(2);
  f.controls[3]->SetNormalized(0.11);
  f.bank->Select(2);
  EXPECT_EQ(f.controls[3]->GetNormalized(), 0.11);
}

TEST(Bank, LoadReplacesTheSlotsOnly) {
  Fixture f;
  std::vector<uint8_t> blob = f.save();
  // With four controls a slot, cell 5 is slot 1, control 1.
  setCell(blob, 5, 0.25);
  f.controls[0]->SetNormalized(0.42);
  ASSERT_FALSE(f.load(blob));
  EXPECT_EQ(f.bank->Value(1, 1), 0.25);
  EXPECT_EQ(f.controls[0]->GetNormalized(), 0.42);
  EXPECT_EQ(f.bank->Active(), 0);
  // Nothing to read is not an error and changes nothing.
  EXPECT_FALSE(f.load({}));
  EXPECT_EQ(f.bank->Value(1, 1), 0.25);
}

TEST(Bank, LoadRejectsAnythingButACompleteBlob) {
  Fixture f(5, 9);
  const std::vector<uint8_t> good = f.save();
  // 4 tag bytes and 5 * 9 cells of 8 bytes: 4 + 360 = 364.
  ASSERT_EQ(good.size(), 364u);
  std::vector<std::vector<uint8_t>> bad;
  bad.emplace_back(good.begin(), good.end() - 1);  // 363 bytes
  bad.push_back(good);
  bad.back().push_back(0);  // 365 bytes
  bad.push_back(good);
  bad.back()[3] = '2';  // another tag
  for (double v : {1.5, -0.1, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    bad.push_back(good);
    // Cell 17 is slot 1, control 8. The cells before it are valid, so Load has already filled part
    // of its new array when it meets the bad value.
    setCell(bad.back(), 17, v);
  }
  bad.emplace_back(good.begin(), good.begin() + 3);
  for (const auto& blob : bad) {
    base::Error err = f.load(blob);
    EXPECT_TRUE(base::Is(err, ErrInvalidState)) << blob.size();
    EXPECT_EQ(err.Text(), "invalid program bank state");
  }
  // None of the refused blobs may have left a trace, so the bank still saves the same bytes.
  EXPECT_EQ(f.save(), good);
}

// Stands in for both ends of a stream: Write accepts at most take bytes, Read delivers none, and
// both return err.
struct failingIO : tarvik::state::Writer, tarvik::state::Reader {
  base::Error err;
  size_t take = 0;
  tarvik::state::IOResult Write(std::span<const uint8_t> data) override { return {std::min(take, data.size()), err}; }
  tarvik::state::IOResult Read(std::span<uint8_t>) override { return {0, err}; }
};

TEST(Bank, StreamErrorsPassThrough) {
  Fixture f;
  failingIO io;
  io.err = base::Error::New("disk full");
  EXPECT_EQ(f.bank->Save(io), io.err);
  EXPECT_EQ(f.bank->Load(io), io.err);
  io.err = {};
  // 10 of the 100 blob bytes are accepted without an error, which must still be reported as a
  // short write.
  io.take = 10;
  EXPECT_EQ(f.bank->Save(io), tarvik::state::ErrShortWrite);
}

// A save racing with program switches on another thread always copies a
// consistent set: every control of a slot carries the value of one switch.
TEST(Bank, SaveDuringSwitchesIsConsistent) {
  Fixture f(2, 9);
  // The fixture's values differ between controls, which would look like a torn copy. Leaving slot
  // 0 and then slot 1 with all controls at 0 makes both slots uniform.
  for (int target : {1, 0}) {  // start from uniform slots
    for (const ParameterPtr& p : f.controls) p->SetNormalized(0);
    f.bank->Select(target);
  }
  constexpr int switches = 200000;
  std::atomic<int> done{0};
  std::thread audio([&] {
    for (int i = 1; i <= switches; ++i) {
      const double v = (i % 1000) / 1000.0;
      for (const ParameterPtr& p : f.controls) p->SetNormalized(v);
      // Starting in slot 0, i % 2 gives 1, 0, 1 and so on, so each call is a real switch that
      // stores v into the slot being left.
      f.bank->Select(i % 2);
      done.store(i);
    }
  });
  for (int n = 0; done.load() < switches; ++n) {
    const std::vector<uint8_t> blob = f.save();
    for (int s = 0; s < 2; ++s) {
      for (int c = 1; c < 9; ++c) ASSERT_EQ(cell(blob, s * 9 + c), cell(blob, s * 9)) << "save " << n << " slot " << s;
    }
    if (n % 1000 == 0) {
      // Puts a consistent copy back while the other thread switches, so arrays are also replaced
      // under a running Select; the slots stay uniform.
      ASSERT_FALSE(f.load(blob));
    }
  }
  audio.join();
}

}  // namespace
}  // namespace programbank
