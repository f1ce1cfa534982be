// MIDI-style events as processors see them, and the queues that carry them.
//
// An Event is a small trivially copyable value: its system-exclusive payload
// is a non-owning view of bytes owned by whoever produced the event (valid for
// the processing call that delivered it), so copying events on the audio
// thread never allocates.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarvik::midi {

inline constexpr int defaultQueueCapacity = 128;

enum EventType : uint8_t {
  EventTypeNoteOff = 0,
  EventTypeNoteOn = 1,
  EventTypePolyPressure = 2,
  EventTypeControlChange = 3,
  EventTypeProgramChange = 4,
  EventTypeChannelPressure = 5,
  EventTypePitchBend = 6,
  EventTypeSystemExclusive = 7,
  EventTypeClock = 8,
  EventTypeStart = 9,
  EventTypeStop = 10,
  EventTypeContinue = 11,
  EventTypeReset = 12,
  EventTypeActiveSensing = 13,
};

// "NoteOff", "NoteOn", ..., "SysEx", ...; "EventType(%d)" for other values.
std::string EventTypeString(EventType t);

struct Event {
  std::span<const uint8_t> SysEx;  // payload of a system-exclusive event (not owned)
  int32_t Offset = 0;              // sample offset in the current block or sub-block
  int16_t Bend = 0;                // pitch-bend value
  EventType Type = EventTypeNoteOff;
  uint8_t Channel = 0;  // 0..15
  uint8_t Data1 = 0;    // note, controller or program number
  uint8_t Data2 = 0;    // velocity, pressure or controller value

  // Data1 for note and poly-pressure events, else 0.
  uint8_t Note() const noexcept;
  // Data2 for note events, else 0.
  uint8_t Velocity() const noexcept;
  // A copy moved by delta samples.
  Event ShiftOffset(int32_t delta) const noexcept;
  // For example "NoteOn{ch:2, note:60, vel:100, offset:7}".
  std::string String() const;
};

Event NewNoteOn(uint8_t channel, uint8_t note, uint8_t velocity, int32_t offset);

// Events kept in ascending offset order. Storage is reserved up front and
// kept across Clear, so a queue used within its reserve does not allocate.
//
// A queue belongs to one thread at a time and takes no lock: the audio thread
// while it processes a block, the thread that sets processing up otherwise.
// Nothing on the audio path may wait for another thread.
class EventQueue {
 public:
  EventQueue();
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // Inserts after every queued event with an equal or smaller offset.
  void Add(const Event& e);
  // Appends every event, in order, to dst and answers it.
  std::vector<Event>& AppendAllEvents(std::vector<Event>& dst) const;
  // Removes every event; the storage is zeroed and kept.
  void Clear();
  // Grows the capacity to at least count, keeping the events.
  void Reserve(size_t count);

  size_t Len() const noexcept { return events_.size(); }
  size_t Capacity() const noexcept { return events_.capacity(); }

 private:
  std::vector<Event> events_;
};

// The input and output queues of one processing context.
class EventBuffer {
 public:
  void ClearAll();  // input, then output
  void ClearInput();
  void ClearOutput();
  void AddInputEvent(const Event& e);
  void AddOutputEvent(const Event& e);
  std::vector<Event>& AppendInputEvents(std::vector<Event>& dst) const;
  std::vector<Event>& AppendOutputEvents(std::vector<Event>& dst) const;
  void ReserveOutputEvents(size_t count);

  EventQueue& InputQueue() noexcept { return inputQueue_; }
  EventQueue& OutputQueue() noexcept { return outputQueue_; }
  const EventQueue& InputQueue() const noexcept { return inputQueue_; }
  const EventQueue& OutputQueue() const noexcept { return outputQueue_; }

 private:
  EventQueue inputQueue_;
  EventQueue outputQueue_;
};

}  // namespace tarvik::midi
