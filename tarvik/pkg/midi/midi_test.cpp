/*
 * Checks the texts and accessors of events, the ordering and storage of the queue, and the routing
 * of the input and output buffer. Events are built by hand with distinct note numbers, so that a
 * test can tell which event ended up where after sorting. Queue contents are read back through the
 * append calls, which therefore are under test as well.
 */
#include "tarvik/pkg/midi/midi.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace tarvik::midi {
namespace {

// Fails the build if Event gains an owning member, such as a vector in place of the SysEx span.
static_assert(std::is_trivially_copyable_v<Event>, "copying an event must not allocate");

TEST(EventType, Texts) {
  // The position in this array is the enumerator's value, so the names must follow the enum's
  // order.
  const char* names[] = {"NoteOff",         "NoteOn",    "PolyPressure", "ControlChange", "ProgramChange",
                         "ChannelPressure", "PitchBend", "SysEx",        "Clock",         "Start",
                         "Stop",            "Continue",  "Reset",        "ActiveSensing"};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(EventTypeString(static_cast<EventType>(i)), names[i]);
  EXPECT_EQ(EventTypeString(static_cast<EventType>(20)), "EventType(20)");
  EXPECT_EQ(EventTypeString(static_cast<EventType>(255)), "EventType(255)");
}

// Sets any type, unlike NewNoteOn. Bend and SysEx keep their defaults, so tests that need them set
// them afterwards.
Event make(EventType t, uint8_t ch, uint8_t d1, uint8_t d2, int32_t offset) {
  Event e;
  e.Type = t;
  e.Channel = ch;
  e.Data1 = d1;
  e.Data2 = d2;
  e.Offset = offset;
  return e;
}

TEST(Event, StringPerType) {
  const uint8_t payload[] = {0xF0, 1, 2, 0xF7};
  Event bend = make(EventTypePitchBend, 3, 0, 0, 1);
  // The lowest value of a signed 14-bit bend; it also shows that the sign survives formatting.
  bend.Bend = -8192;
  Event sysex = make(EventTypeSystemExclusive, 0, 0, 0, 9);
  // Only a view is stored, so payload has to outlive every use of the event. The text shows its
  // length, 4, and not the bytes.
  sysex.SysEx = payload;
  struct Case {
    Event e;
    const char* want;
  };
  // Some cases fill a data byte that must not show up: 99 in the program change and 1 in the
  // channel pressure.
  const Case cases[] = {
      {NewNoteOn(2, 60, 100, 7), "NoteOn{ch:2, note:60, vel:100, offset:7}"},
      {make(EventTypeNoteOff, 0, 61, 0, 0), "NoteOff{ch:0, note:61, vel:0, offset:0}"},
      {make(EventTypePolyPressure, 1, 62, 33, 2), "PolyPressure{ch:1, note:62, pressure:33, offset:2}"},
      {make(EventTypeControlChange, 4, 7, 127, 3), "ControlChange{ch:4, ctrl:7, val:127, offset:3}"},
      {make(EventTypeProgramChange, 5, 12, 99, 4), "ProgramChange{ch:5, prog:12, offset:4}"},
      {make(EventTypeChannelPressure, 6, 1, 80, 5), "ChannelPressure{ch:6, pressure:80, offset:5}"},
      {bend, "PitchBend{ch:3, val:-8192, offset:1}"},
      {sysex, "SysEx{bytes:4, offset:9}"},
      {make(EventTypeClock, 0, 0, 0, -2), "Clock{offset:-2}"},
      {make(static_cast<EventType>(20), 0, 0, 0, 0), "EventType(20){offset:0}"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.e.String(), c.want);
}

TEST(Event, NoteAndVelocityByType) {
  for (int t = 0; t < 14; ++t) {
    Event e = make(static_cast<EventType>(t), 0, 60, 90, 0);
    // Both data bytes are nonzero for every type, so a 0 can only come from the type check.
    EXPECT_EQ(e.Note(), t <= 2 ? 60 : 0) << t;
    EXPECT_EQ(e.Velocity(), t <= 1 ? 90 : 0) << t;
  }
  Event e = NewNoteOn(1, 64, 127, 10);
  EXPECT_EQ(e.Type, EventTypeNoteOn);
  // 10 - 4 = 6 in the copy, while the source must stay at 10.
  Event moved = e.ShiftOffset(-4);
  EXPECT_EQ(moved.Offset, 6);
  EXPECT_EQ(e.Offset, 10);
  EXPECT_EQ(moved.Note(), 64);
}

// Reads the queue into a fresh vector, so the result holds the queue's offsets and nothing else.
std::vector<int32_t> offsets(const EventQueue& q) {
  std::vector<Event> all;
  q.AppendAllEvents(all);
  std::vector<int32_t> out;
  for (const Event& e : all) out.push_back(e.Offset);
  return out;
}

TEST(EventQueue, KeepsOffsetOrderAndArrivalOrderForTies) {
  EventQueue q;
  q.Add(NewNoteOn(0, 1, 1, 10));
  q.Add(NewNoteOn(0, 2, 1, 3));
  q.Add(NewNoteOn(0, 3, 1, 10));
  q.Add(NewNoteOn(0, 4, 1, 0));
  q.Add(NewNoteOn(0, 5, 1, 11));
  std::vector<Event> all;
  q.AppendAllEvents(all);
  ASSERT_EQ(all.size(), 5u);
  const int32_t wantOffsets[] = {0, 3, 10, 10, 11};
  // Notes number the events in the order they were added. Notes 1 and 3 share offset 10, so 1 must
  // come first; note 4, at offset 0, moves to the front.
  const uint8_t wantNotes[] = {4, 2, 1, 3, 5};
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].Offset, wantOffsets[i]);
    EXPECT_EQ(all[i].Note(), wantNotes[i]);
  }

  // AppendAllEvents appends behind what dst already holds.
  std::vector<Event> dst = {NewNoteOn(0, 9, 9, 99)};
  // Compares addresses: the call must return the caller's own vector, not a copy.
  EXPECT_EQ(&q.AppendAllEvents(dst), &dst);
  EXPECT_EQ(dst.size(), 6u);
  // The event at 99 stays in front of smaller offsets, since appending does not sort dst.
  EXPECT_EQ(dst.front().Offset, 99);
}

TEST(EventQueue, ClearAndReserveKeepStorage) {
  EventQueue q;
  EXPECT_GE(q.Capacity(), static_cast<size_t>(defaultQueueCapacity));
  // 50 events fit in the initial reserve of at least 128, so no growth blurs the capacity
  // comparison below.
  for (int i = 0; i < 50; ++i) q.Add(NewNoteOn(0, 60, 1, i));
  const size_t cap = q.Capacity();
  q.Clear();
  EXPECT_EQ(q.Len(), 0u);
  EXPECT_EQ(q.Capacity(), cap);
  q.Add(NewNoteOn(0, 60, 1, 5));
  // One event is queued at this point, so the test also shows that it survives the move to larger
  // storage.
  q.Reserve(1000);
  EXPECT_GE(q.Capacity(), 1000u);
  EXPECT_EQ(offsets(q), std::vector<int32_t>{5});
}

TEST(EventBuffer, RoutesToTheRightQueue) {
  EventBuffer b;
  b.AddInputEvent(NewNoteOn(0, 1, 1, 4));
  b.AddOutputEvent(NewNoteOn(0, 2, 1, 2));
  b.AddOutputEvent(NewNoteOn(0, 3, 1, 1));
  std::vector<Event> in, out;
  b.AppendInputEvents(in);
  b.AppendOutputEvents(out);
  ASSERT_EQ(in.size(), 1u);
  ASSERT_EQ(out.size(), 2u);
  // Note 3 was added last but has offset 1, ahead of note 2 at offset 2.
  EXPECT_EQ(out[0].Note(), 3);
  b.ReserveOutputEvents(500);
  EXPECT_GE(b.OutputQueue().Capacity(), 500u);
  EXPECT_EQ(b.OutputQueue().Len(), 2u);
  b.ClearInput();
  EXPECT_EQ(b.InputQueue().Len(), 0u);
  EXPECT_EQ(b.OutputQueue().Len(), 2u);
  // Refills the input so that both queues hold events when ClearAll runs.
  b.AddInputEvent(NewNoteOn(0, 1, 1, 4));
  b.ClearAll();
  EXPECT_EQ(b.InputQueue().Len() + b.OutputQueue().Len(), 0u);
}

}  // namespace
}  // namespace tarvik::midi
