/*
 * Builds and prints MIDI-style events and keeps them in queues sorted by sample offset. The
 * sorting happens as each event is added, so reading a queue is a plain front-to-back copy.
 * Reading leaves the events in place, so a queue keeps growing until it is cleared. The buffer
 * pairs an input queue with an output queue and only forwards to them; no event passes from one to
 * the other here.
 */
#include "tarvik/pkg/midi/midi.h"

#include <algorithm>

#include "base/format.h"

namespace tarvik::midi {

std::string EventTypeString(EventType t) {
  switch (t) {
    case EventTypeNoteOff: return "NoteOff";
    case EventTypeNoteOn: return "NoteOn";
    case EventTypePolyPressure: return "PolyPressure";
    case EventTypeControlChange: return "ControlChange";
    case EventTypeProgramChange: return "ProgramChange";
    case EventTypeChannelPressure: return "ChannelPressure";
    case EventTypePitchBend: return "PitchBend";
    case EventTypeSystemExclusive: return "SysEx";
    case EventTypeClock: return "Clock";
    case EventTypeStart: return "Start";
    case EventTypeStop: return "Stop";
    case EventTypeContinue: return "Continue";
    case EventTypeReset: return "Reset";
    case EventTypeActiveSensing: return "ActiveSensing";
  }
  // The switch has no default, so a value without an enumerator lands here: 20 gives
  // "EventType(20)".
  return base::Format("EventType(%d)", static_cast<int>(t));
}

// Relies on the enumerator order: note-off 0, note-on 1 and poly pressure 2 must stay the lowest
// values. Velocity relies on the first two in the same way.
uint8_t Event::Note() const noexcept { return Type <= EventTypePolyPressure ? Data1 : 0; }

uint8_t Event::Velocity() const noexcept { return Type <= EventTypeNoteOn ? Data2 : 0; }

// The offset is not clamped, so it can go negative: 3 moved by -5 gives -2. The copy's SysEx still
// views the same bytes as the original.
Event Event::ShiftOffset(int32_t delta) const noexcept {
  Event e = *this;
  e.Offset += delta;
  return e;
}

std::string Event::String() const {
  std::string detail;
  switch (Type) {
    case EventTypeNoteOff:
    case EventTypeNoteOn:
      detail = base::Format("ch:%d, note:%d, vel:%d, ", Channel, Data1, Data2);
      break;
    case EventTypePolyPressure:
      detail = base::Format("ch:%d, note:%d, pressure:%d, ", Channel, Data1, Data2);
      break;
    case EventTypeControlChange:
      detail = base::Format("ch:%d, ctrl:%d, val:%d, ", Channel, Data1, Data2);
      break;
    case EventTypeProgramChange:
      detail = base::Format("ch:%d, prog:%d, ", Channel, Data1);
      break;
    case EventTypeChannelPressure:
      // The pressure is read from Data2, as for poly pressure; Data1 is not printed.
      detail = base::Format("ch:%d, pressure:%d, ", Channel, Data2);
      break;
    case EventTypePitchBend:
      detail = base::Format("ch:%d, val:%d, ", Channel, Bend);
      break;
    case EventTypeSystemExclusive:
      detail = base::Format("bytes:%d, ", SysEx.size());
      break;
    default:
      break;
  }
  // Each detail ends in ", " so that the offset can follow directly; types without detail print
  // the offset alone, as in "Clock{offset:-2}".
  return base::Format("%s{%soffset:%d}", EventTypeString(Type), detail, Offset);
}

Event NewNoteOn(uint8_t channel, uint8_t note, uint8_t velocity, int32_t offset) {
  Event e;
  e.Type = EventTypeNoteOn;
  e.Channel = channel;
  e.Data1 = note;
  e.Data2 = velocity;
  e.Offset = offset;
  return e;
}

// --- EventQueue ------------------------------------------------------------

EventQueue::EventQueue() { events_.reserve(defaultQueueCapacity); }

void EventQueue::Add(const Event& e) {
  // Step back from the end past every event with a larger offset, so events
  // of equal offset keep the order they were added in.
  auto pos = events_.end();
  while (pos != events_.begin() && std::prev(pos)->Offset > e.Offset) --pos;
  // An event that arrives in order goes at the end and moves nothing; an earlier one shifts every
  // later event by a slot. Adding beyond the capacity reallocates.
  events_.insert(pos, e);
}

// dst is not cleared first, so a caller that reuses it must empty it. It allocates only when dst
// lacks room.
std::vector<Event>& EventQueue::AppendAllEvents(std::vector<Event>& dst) const {
  dst.insert(dst.end(), events_.begin(), events_.end());
  return dst;
}

void EventQueue::Clear() {
  if (events_.empty()) return;
  // Zero the used slots so that no stale payload view survives in the storage.
  std::fill(events_.begin(), events_.end(), Event{});
  // Clearing a vector leaves its capacity alone, so the next block fills the same storage.
  events_.clear();
}

// A count at or below the current capacity changes nothing; the queue never shrinks here.
void EventQueue::Reserve(size_t count) { events_.reserve(count); }

// --- EventBuffer -----------------------------------------------------------

void EventBuffer::ClearAll() {
  inputQueue_.Clear();
  outputQueue_.Clear();
}
void EventBuffer::ClearInput() { inputQueue_.Clear(); }
void EventBuffer::ClearOutput() { outputQueue_.Clear(); }
void EventBuffer::AddInputEvent(const Event& e) { inputQueue_.Add(e); }
void EventBuffer::AddOutputEvent(const Event& e) { outputQueue_.Add(e); }
std::vector<Event>& EventBuffer::AppendInputEvents(std::vector<Event>& dst) const {
  return inputQueue_.AppendAllEvents(dst);
}
std::vector<Event>& EventBuffer::AppendOutputEvents(std::vector<Event>& dst) const {
  return outputQueue_.AppendAllEvents(dst);
}
void EventBuffer::ReserveOutputEvents(size_t count) { outputQueue_.Reserve(count); }

}  // namespace tarvik::midi
