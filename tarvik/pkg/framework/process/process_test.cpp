/*
 * Checks the process context from construction to a full block cycle: storage sizes, the parameter
 * change list with its budget and sort, event queues, sample counts, transport arithmetic and bus
 * views. The global allocation operators are replaced for the whole test binary, so each heap
 * request made through them bumps one shared counter. The last test reads that counter before and
 * after filling several blocks, which is why its setup has to finish before the first reading. The
 * other tests build their own contexts and ignore the counter.
 */
#include "tarvik/pkg/framework/process/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

// Counts heap allocations so the tests can show that filling a context does
// not allocate. The replacement operators pair malloc with free themselves;
// GCC cannot see that once they are inlined and warns about a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Only differences between two readings mean anything, since the test framework and the setup code
// allocate through the same operators.
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  // A request for zero bytes must still yield a non-null pointer, and malloc(0) may return null,
  // so one byte is asked for instead.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Forwards to the single-object form, so an array allocation is counted exactly once.
void* operator new[](std::size_t n) { return operator new(n); }
// Reports failure by returning null instead of throwing. It has to count as well, or allocations
// made through the nothrow form would go unnoticed.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
// The replaced forms of new take their memory from malloc, so each matching delete must hand it to
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace tarvik::process {
namespace {

std::shared_ptr<param::Registry> registryWith(std::initializer_list<uint32_t> ids) {
  auto reg = param::NewRegistry();
  // Add answers something that converts to false on success, hence EXPECT_FALSE. The IDs differ
  // while the name "P" is shared.
  for (uint32_t id : ids) EXPECT_FALSE(reg->Add(param::New(id, "P").Build()));
  return reg;
}

TEST(NewContext, SizesFollowTheBlockSize) {
  struct Case {
    int maxBlockSize;
    int work, changes;
  };
  // Buffers and change capacity are limited differently: -5 gives empty buffers but still 128
  // changes, and 20000 gives full 20000-float buffers but only 16384 changes.
  const Case cases[] = {{-5, 0, 128}, {0, 0, 128}, {100, 100, 128}, {512, 512, 512}, {16384, 16384, 16384},
                        {20000, 20000, 16384}};
  for (const Case& c : cases) {
    auto ctx = NewContext(c.maxBlockSize, nullptr);
    EXPECT_EQ(ctx->WorkBuffer().size(), static_cast<size_t>(c.work)) << c.maxBlockSize;
    EXPECT_EQ(ctx->TempBuffer().size(), static_cast<size_t>(c.work)) << c.maxBlockSize;
    EXPECT_EQ(ctx->ChangeCapacity(), c.changes) << c.maxBlockSize;
    // Zero to start with, and two separate buffers.
    std::span<float> work = ctx->WorkBuffer(), temp = ctx->TempBuffer();
    EXPECT_TRUE(std::all_of(work.begin(), work.end(), [](float v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(temp.begin(), temp.end(), [](float v) { return v == 0; }));
    if (c.work > 0) {
      // Both buffers lie in one mapping, so the last work float and the first temp float are
      // neighbours. Writing different values to them and reading both back shows that the two
      // views meet without overlapping.
      work.back() = 1;
      temp.front() = 2;
      EXPECT_EQ(work.back(), 1);
      EXPECT_EQ(temp.front(), 2);
      EXPECT_EQ(work.front() + temp.back(), 0);
    }
  }
  // Room for one change of every parameter, however small the blocks.
  auto many = param::NewRegistry();
  for (uint32_t id = 0; id < 200; ++id) ASSERT_FALSE(many->Add(param::New(id, "P").Build()));
  // The block size 64 is raised to 128 first, then the 200 parameters win: max(128, 200) = 200.
  // With 512 the block size wins instead.
  EXPECT_EQ(NewContext(64, many)->ChangeCapacity(), 200);
  EXPECT_EQ(NewContext(512, many)->ChangeCapacity(), 512);

  auto reg = registryWith({1});
  auto ctx = NewContext(256, reg);
  EXPECT_EQ(ctx->Params(), reg);
  EXPECT_EQ(ctx->ChangeCount(), 0);
  EXPECT_TRUE(ctx->SampleIn().empty());
  // The scratch vectors start empty but with their capacity reserved, so a processor can fill them
  // up to that limit without allocating.
  EXPECT_GE(ctx->SampleIn().capacity(), static_cast<size_t>(maxScratchChannels));
  EXPECT_GE(ctx->SampleOut().capacity(), static_cast<size_t>(maxScratchChannels));
  EXPECT_GE(ctx->EventScratch().capacity(), static_cast<size_t>(eventScratchCapacity));
  EXPECT_GE(ctx->DispatchScratch().capacity(), static_cast<size_t>(eventScratchCapacity));
  EXPECT_EQ(ctx->Buses, nullptr);
  EXPECT_FALSE(ctx->Transport.IsPlaying);
  EXPECT_EQ(ctx->Transport.ProjectTimeSamples, 0);
}

TEST(ParameterChanges, CoalesceThenDropWhenFull) {
  auto ctx = NewContext(64, nullptr);  // capacity 128
  ASSERT_EQ(ctx->ChangeCapacity(), 128);
  // IDs cycle through 0 to 3, and each change's offset equals its index, so the assertions below
  // can tell from the offset which entry was touched.
  for (int i = 0; i < 128; ++i) ctx->AddParameterChange(static_cast<uint32_t>(i % 4), i / 128.0, i);
  EXPECT_EQ(ctx->ChangeCount(), 128);

  // Parameter 2 was last stored at index 126; that entry takes the new change.
  ctx->AddParameterChange(2, 0.99, 500);
  EXPECT_EQ(ctx->CoalescedCount(), 1);
  EXPECT_EQ(ctx->DroppedCount(), 0);
  auto changes = ctx->GetParameterChanges();
  ASSERT_EQ(changes.size(), 128u);
  EXPECT_EQ(changes[126].ParamID, 2u);
  EXPECT_EQ(changes[126].Value, 0.99);
  EXPECT_EQ(changes[126].SampleOffset, 500);
  EXPECT_EQ(changes[122].SampleOffset, 122);  // earlier ones of the same id stay

  ctx->AddParameterChange(9, 0.5, 3);  // not present: lost
  EXPECT_EQ(ctx->DroppedCount(), 1);
  EXPECT_EQ(ctx->ChangeCount(), 128);
  EXPECT_TRUE(ctx->HasParameterChanges());

  ctx->ResetParameterChanges();
  EXPECT_EQ(ctx->ChangeCount(), 0);
  EXPECT_EQ(ctx->CoalescedCount(), 0);
  EXPECT_EQ(ctx->DroppedCount(), 0);
  EXPECT_FALSE(ctx->HasParameterChanges());
  EXPECT_TRUE(ctx->GetParameterChanges().empty());
}

TEST(ParameterChanges, LargestCapacityCoalesces) {
  // The block size of 1048576 is far above the limit, so the change capacity is clamped to 16384.
  auto ctx = NewContext(1 << 20, nullptr);
  for (int i = 0; i < maxParameterChanges; ++i) ctx->AddParameterChange(1, 0, i);
  ctx->AddParameterChange(1, 0.5, 7);
  EXPECT_EQ(ctx->CoalescedCount(), 1);
  // The folded change stays in the last slot although its offset 7 is lower than those before it.
  // Coalescing does not keep offset order, so sorting has to come after the adds.
  EXPECT_EQ(ctx->GetParameterChanges().back().SampleOffset, 7);
  EXPECT_EQ(ctx->GetParameterChanges().back().Value, 0.5);
}

// How the host's queues share a full change array: all points while they
// fit; otherwise each queue's last point plus a share of the rest in
// proportion to its other points, adding up to exactly the room.
TEST(ParameterChanges, BudgetSharesTheRoomAndKeepsEveryLastPoint) {
  struct Case {
    int64_t capacity;
    std::vector<int64_t> points, kept;
  };
  // Traced for {300, 10, 1} with capacity 128: three last points leave room for 125, and the other
  // points number 299 + 9 + 0 = 308. The first queue gets 125 * 299 / 308 = 121 extra, so 122. The
  // running share then reaches 125, giving the second 4 extra, so 5, and the third only its last
  // point. Together that is 128.
  const Case cases[] = {
      {128, {100, 28}, {100, 28}},
      {128, {128, 128}, {64, 64}},
      {128, {128, 0, 1}, {127, 0, 1}},
      {128, {300, 10, 1}, {122, 5, 1}},
      {16384, {16385}, {16384}},
      {2, {5, 5, 5}, {1, 1, 1}},  // more queues than room: last points only
  };
  for (const Case& c : cases) {
    ChangeBudget budget(c.capacity);
    // Every queue must be counted before the first Keep, because each share depends on the totals
    // over all queues.
    for (int64_t n : c.points) budget.Count(n);
    std::vector<int64_t> kept;
    for (int64_t n : c.points) kept.push_back(budget.Keep(n));
    EXPECT_EQ(kept, c.kept) << "capacity " << c.capacity;
  }
  // Kept points are evenly spaced and end with the last one.
  struct Index {
    int64_t points, kept;
    std::vector<int64_t> indexes;
  };
  // For 10 points with 3 kept, the indexes are 10 / 3 - 1 = 2, 20 / 3 - 1 = 5 and 30 / 3 - 1 = 9,
  // with integer division.
  for (const Index& c : {Index{10, 3, {2, 5, 9}}, Index{4, 4, {0, 1, 2, 3}}, Index{7, 1, {6}}}) {
    std::vector<int64_t> got;
    for (int64_t j = 0; j < c.kept; ++j) got.push_back(ChangeBudget::KeptIndex(c.points, c.kept, j));
    EXPECT_EQ(got, c.indexes) << c.points << " points, " << c.kept << " kept";
  }
}

TEST(ParameterChanges, SortIsStable) {
  auto ctx = NewContext(128, nullptr);
  // The two changes at offset 5 have IDs 0 and 2. A stable sort must leave ID 0 ahead of ID 2.
  const int64_t offsets[] = {5, 0, 5, 2};
  for (uint32_t i = 0; i < 4; ++i) ctx->AddParameterChange(i, 0, offsets[i]);
  ctx->SortParameterChanges();
  auto c = ctx->GetParameterChanges();
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0].SampleOffset, 0);
  EXPECT_EQ(c[1].SampleOffset, 2);
  EXPECT_EQ(c[2].SampleOffset, 5);
  EXPECT_EQ(c[2].ParamID, 0u);
  EXPECT_EQ(c[3].SampleOffset, 5);
  EXPECT_EQ(c[3].ParamID, 2u);

  // Many changes with many ties against the standard stable sort, including
  // negative offsets and lengths that are not powers of two.
  std::mt19937 rng(7);
  // The lengths cover both ways the merge can end. 3 and 1000 take an even number of passes and
  // finish in the original array, while 17 and 128 take an odd number and need the copy back from
  // the scratch array.
  for (int n : {2, 3, 17, 128, 1000, 4097}) {
    auto big = NewContext(n, nullptr);
    std::vector<ParameterChange> want;
    for (int i = 0; i < n; ++i) {
      // The ID is the insertion index, so comparing IDs later reveals the order within ties. The
      // cast comes before the subtraction to keep it signed, giving offsets from -5 to 34.
      ParameterChange ch{static_cast<uint32_t>(i), 0, static_cast<int64_t>(rng() % 40) - 5};
      big->AddParameterChange(ch.ParamID, ch.Value, ch.SampleOffset);
      want.push_back(ch);
    }
    std::stable_sort(want.begin(), want.end(),
                     [](const ParameterChange& a, const ParameterChange& b) { return a.SampleOffset < b.SampleOffset; });
    big->SortParameterChanges();
    auto got = big->GetParameterChanges();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(got[i].ParamID, want[i].ParamID) << "n=" << n << " i=" << i;
      ASSERT_EQ(got[i].SampleOffset, want[i].SampleOffset);
    }
  }
}

TEST(ParameterChanges, ApplySetsRegisteredParameters) {
  auto reg = registryWith({1, 2});
  auto ctx = NewContext(128, reg);
  EXPECT_TRUE(ctx->ApplyParameterChange({1, 0.25, 0}));
  // The context passes 1.5 on as it is; the read-back of 1.0 below shows that the parameter does
  // the limiting.
  EXPECT_TRUE(ctx->ApplyParameterChange({2, 1.5, 0}));
  EXPECT_FALSE(ctx->ApplyParameterChange({3, 0.5, 0}));  // unknown: ignored
  EXPECT_EQ(reg->Get(1)->GetNormalized(), 0.25);
  EXPECT_EQ(reg->Get(2)->GetNormalized(), 1.0);
  EXPECT_TRUE(ctx->ApplyParameterChange({1, std::nan(""), 0}));  // registered; the parameter ignores NaN
  EXPECT_EQ(reg->Get(1)->GetNormalized(), 0.25);

  auto noRegistry = NewContext(128, nullptr);
  EXPECT_FALSE(noRegistry->ApplyParameterChange({1, 0.5, 0}));  // nothing to apply to
}

TEST(Samples, NumSamplesAndClear) {
  auto ctx = NewContext(64, nullptr);
  std::vector<float> in(32, 1.0f), out1(64, 2.0f), out2(64, 3.0f), empty;
  EXPECT_EQ(ctx->NumSamples(), 0);
  ctx->Output = {Channel(out1), Channel(out2)};
  EXPECT_EQ(ctx->NumSamples(), 64);  // no input: first output
  ctx->Input = {Channel(empty)};
  EXPECT_EQ(ctx->NumSamples(), 64);  // empty first input: first output
  ctx->Input = {Channel(in)};
  EXPECT_EQ(ctx->NumSamples(), 32);  // first input
  // A negative count stores 0 but still marks the count as set, so NumSamples answers 0 and no
  // longer falls back to the 32 samples of the input channel.
  ctx->SetNumSamples(-4);
  EXPECT_EQ(ctx->NumSamples(), 0);
  ctx->SetNumSamples(17);
  EXPECT_EQ(ctx->NumSamples(), 17);

  // Clear works on the full length of the output channels, so all 64 samples become 0 even though
  // the count is set to 17. Input is left alone.
  ctx->Clear();
  EXPECT_TRUE(std::all_of(out1.begin(), out1.end(), [](float v) { return v == 0.0f; }));
  EXPECT_TRUE(std::all_of(out2.begin(), out2.end(), [](float v) { return v == 0.0f; }));
  EXPECT_TRUE(std::all_of(in.begin(), in.end(), [](float v) { return v == 1.0f; }));
}

TEST(Events, InputAndOutputQueues) {
  auto ctx = NewContext(64, nullptr);
  ctx->AddInputEvent(midi::NewNoteOn(0, 60, 100, 9));
  ctx->AddInputEvent(midi::NewNoteOn(0, 61, 100, 2));
  ctx->AddOutputEvent(midi::NewNoteOn(0, 62, 100, 1));
  std::vector<midi::Event> in, out;
  ctx->AppendInputEvents(in);
  ctx->AppendOutputEvents(out);
  ASSERT_EQ(in.size(), 2u);
  // Note 61 was added second but has the lower offset, 2 against 9, so the queue hands it out
  // first.
  EXPECT_EQ(in[0].Note(), 61);
  ASSERT_EQ(out.size(), 1u);
  ctx->ReserveOutputEvents(300);
  EXPECT_GE(ctx->EventBuffer().OutputQueue().Capacity(), 300u);
  ctx->ClearInputEvents();
  EXPECT_EQ(ctx->EventBuffer().InputQueue().Len(), 0u);
  EXPECT_EQ(ctx->EventBuffer().OutputQueue().Len(), 1u);
  ctx->ClearOutputEvents();
  EXPECT_EQ(ctx->EventBuffer().OutputQueue().Len(), 0u);
  ctx->AddInputEvent(midi::NewNoteOn(0, 60, 100, 9));
  ctx->AddOutputEvent(midi::NewNoteOn(0, 60, 100, 9));
  ctx->ClearAllEvents();
  EXPECT_EQ(ctx->EventBuffer().InputQueue().Len() + ctx->EventBuffer().OutputQueue().Len(), 0u);
}

TEST(Transport, SamplesPerBeat) {
  TransportInfo t;
  t.Tempo = 120;
  EXPECT_EQ(t.GetSamplesPerBeat(48000), 0);  // tempo not marked valid
  t.HasTempo = true;
  // 60 / 120 is half a second per beat, which is 24000 samples at 48000 Hz.
  EXPECT_EQ(t.GetSamplesPerBeat(48000), 24000);
  t.Tempo = 0;
  EXPECT_EQ(t.GetSamplesPerBeat(48000), 0);
  t.Tempo = -90;
  EXPECT_EQ(t.GetSamplesPerBeat(48000), 0);
}

TEST(Buses, MultiBusContextAndBlockReset) {
  auto config = bus::NewBuilder().WithAudioInput("In", 2).WithAudioOutput("Out", 2).MustBuild();
  auto ctx = NewContext(64, nullptr);
  MultiBusContext& buses = NewMultiBusContext(*ctx, config);
  EXPECT_EQ(ctx->Buses.get(), &buses);
  EXPECT_EQ(buses.Context, ctx.get());
  EXPECT_TRUE(buses.InputBuses.empty());
  EXPECT_EQ(buses.BusConfig.GetBusCount(bus::MediaTypeAudio, bus::DirectionOutput), 1);

  // Fill one block the way the host bridge does, then reset it.
  std::vector<float> l(16), r(16);
  ctx->Output.reserve(2);
  ctx->Output.push_back(Channel(l));
  ctx->Output.push_back(Channel(r));
  // The bus view points into the storage of ctx->Output, so it is taken after both channels are
  // pushed. Growing that vector beyond its capacity afterwards would leave the view dangling.
  buses.OutputBuses.push_back({std::span<const Channel>(ctx->Output), *config.GetBusInfo(bus::MediaTypeAudio, bus::DirectionOutput, 0)});
  ctx->AddParameterChange(1, 0.5, 0);
  ctx->AddInputEvent(midi::NewNoteOn(0, 1, 1, 0));
  EXPECT_EQ(buses.OutputBuses[0].Channels.size(), 2u);

  ctx->ResetForBlock();
  EXPECT_TRUE(ctx->Output.empty());
  EXPECT_TRUE(ctx->Input.empty());
  // Emptying the list keeps its capacity, so the next block can install the same number of
  // channels without allocating.
  EXPECT_GE(ctx->Output.capacity(), 2u);
  EXPECT_EQ(ctx->ChangeCount(), 0);
  EXPECT_EQ(ctx->EventBuffer().InputQueue().Len(), 0u);
  // The bus entry and its info survive the reset; only its channel view is emptied, because the
  // channels it showed are gone.
  ASSERT_EQ(buses.OutputBuses.size(), 1u);
  EXPECT_TRUE(buses.OutputBuses[0].Channels.empty());
  EXPECT_EQ(buses.OutputBuses[0].BusInfo.Name, "Out");
}

TEST(Allocation, FillingABlockAllocatesNothing) {
  auto reg = registryWith({1, 2, 3});
  auto ctx = NewContext(512, reg);
  std::vector<float> samples(512);
  // The context reserves nothing for Output itself, so this has to happen before the counter is
  // read.
  ctx->Output.reserve(2);
  std::vector<midi::Event> drained;
  drained.reserve(midi::defaultQueueCapacity);

  const long before = allocations.load();
  for (int block = 0; block < 3; ++block) {
    ctx->ResetForBlock();
    ctx->SetNumSamples(512);
    ctx->Output.push_back(Channel(samples));
    // With room for 512 changes, the remaining 188 of the 700 are folded into stored ones; none
    // are dropped, since IDs 1 to 3 are already present. The falling offsets keep the sort from
    // taking its already-sorted shortcut.
    for (int i = 0; i < 700; ++i) ctx->AddParameterChange(static_cast<uint32_t>(1 + i % 3), i / 700.0, 511 - i % 512);
    ctx->SortParameterChanges();
    for (const ParameterChange& c : ctx->GetParameterChanges()) ctx->ApplyParameterChange(c);
    for (int i = 0; i < midi::defaultQueueCapacity; ++i) {
      // Falling offsets make each new input event belong ahead of those already queued, while the
      // output events arrive in order.
      ctx->AddInputEvent(midi::NewNoteOn(0, 60, 1, 100 - i));
      ctx->AddOutputEvent(midi::NewNoteOn(0, 60, 1, i));
    }
    drained.clear();
    ctx->AppendOutputEvents(drained);
    ctx->Clear();
  }
  EXPECT_EQ(allocations.load() - before, 0);
  // drained is emptied in each round, so it holds the events of the last block only.
  EXPECT_EQ(drained.size(), static_cast<size_t>(midi::defaultQueueCapacity));
  // ResetForBlock zeroes this count, so it reflects the last block alone and confirms that the
  // full-array path ran.
  EXPECT_GT(ctx->CoalescedCount(), 0);
}

}  // namespace
}  // namespace tarvik::process
