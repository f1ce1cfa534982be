/*
 * Implements host objects that a plug-in calls through C function tables. A call arrives with an
 * interface pointer, which a static function turns back into the C++ object through the owner
 * pointer stored beside it, before working on that object's private data. The host side reaches
 * the same data through ordinary methods, so points added with ParameterChanges::Add are what the
 * plug-in then reads from the queues. Arguments from the plug-in are checked in the static
 * functions and answered with result codes or null pointers. The function tables are constants
 * shared by all instances of a type.
 */
#include "tools/host/vst/hostobjects.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tools::host {

namespace {

template <class Owner, class I>
Owner* ownerOf(I* self) {
  return reinterpret_cast<Face<I, Owner>*>(self)->owner;
}

// Reference counting shared by all host objects: the count is tracked, the
// memory belongs to the host side.
template <class Owner, class I>
abi::uint32 addRef(I* self) {
  return ++ownerOf<Owner>(self)->refs;
}
template <class Owner, class I>
abi::uint32 release(I* self) {
  // Reaching zero destroys nothing here; the new count is merely returned.
  return --ownerOf<Owner>(self)->refs;
}

// queryInterface for an object with one interface (and FUnknown).
template <class Owner, class I>
abi::tresult queryOne(I* self, const char* iid, void** obj, const abi::IID& own) {
  // The out pointer is cleared before the comparison, so a caller that ignores the result code
  // finds null rather than a stale pointer.
  if (!obj) return abi::kInvalidArgument;
  *obj = nullptr;
  if (abi::SameIID(iid, abi::FUnknown_iid) || abi::SameIID(iid, own)) {
    *obj = self;
    // A successful answer hands out a new reference, which the caller must give back with release.
    addRef<Owner>(self);
    return abi::kResultOk;
  }
  return abi::kNoInterface;
}

}  // namespace

// ---------------------------------------------------------------------------

struct HostContextCalls {
  static abi::tresult query(abi::FUnknown* self, const char* iid, void** obj) {
    // FUnknown is passed as the own interface too, so this object answers to that one identifier.
    return queryOne<HostContext>(self, iid, obj, abi::FUnknown_iid);
  }
  // The entries are matched by position, so their order must follow the table's declaration in the
  // ABI header.
  static constexpr abi::FUnknownVtbl vtbl{query, addRef<HostContext, abi::FUnknown>, release<HostContext, abi::FUnknown>};
};

// The face stores this, which ties the object to its address: a copied or moved face would still
// lead back to the old owner.
HostContext::HostContext() : iface_{{&HostContextCalls::vtbl}, this} {}

// ---------------------------------------------------------------------------

struct MemoryStreamCalls {
  static abi::tresult query(abi::IBStream* self, const char* iid, void** obj) {
    return queryOne<MemoryStream>(self, iid, obj, abi::IBStream_iid);
  }
  // Reads up to n bytes from the shared position. Fewer bytes, or none, still count as success, so
  // the caller must look at done to notice the end.
  static abi::tresult read(abi::IBStream* self, void* buffer, abi::int32 n, abi::int32* done) {
    MemoryStream* s = ownerOf<MemoryStream>(self);
    // Set before the checks, so that a refused call also reports zero bytes.
    if (done) *done = 0;
    if (n < 0 || (!buffer && n > 0)) return abi::kInvalidArgument;
    int64_t size = static_cast<int64_t>(s->data_.size());
    // A seek may have left the position past the end, which makes the difference negative. With 5
    // bytes and position 9 it is -4, clamped to 0, and the read delivers nothing.
    int64_t avail = std::max<int64_t>(0, size - s->pos_);
    int32_t take = static_cast<int32_t>(std::min<int64_t>(n, avail));
    if (take > 0) std::memcpy(buffer, s->data_.data() + s->pos_, static_cast<size_t>(take));
    s->pos_ += take;
    if (done) *done = take;
    return abi::kResultOk;
  }
  // Overwrites from the shared position and extends the data where needed; it never shortens it.
  static abi::tresult write(abi::IBStream* self, void* buffer, abi::int32 n, abi::int32* done) {
    MemoryStream* s = ownerOf<MemoryStream>(self);
    if (done) *done = 0;
    if (n < 0 || (!buffer && n > 0)) return abi::kInvalidArgument;
    // The position cannot be negative, since it starts at 0, seek refuses negative targets and
    // transfers only add to it.
    size_t end = static_cast<size_t>(s->pos_) + static_cast<size_t>(n);
    // Growth fills any gap with zeros. With 5 bytes, position 7 and n = 2, end is 9, bytes 5 and 6
    // become 0 and the new data lands at 7 and 8.
    if (end > s->data_.size()) s->data_.resize(end);
    if (n > 0) std::memcpy(s->data_.data() + s->pos_, buffer, static_cast<size_t>(n));
    s->pos_ += n;
    if (done) *done = n;
    return abi::kResultOk;
  }
  // Moves the shared position relative to the start, the current position or the end. With 5
  // bytes, -2 from the end gives 3. A refused seek changes neither the position nor result.
  static abi::tresult seek(abi::IBStream* self, abi::int64 pos, abi::int32 mode, abi::int64* result) {
    MemoryStream* s = ownerOf<MemoryStream>(self);
    int64_t base = 0;
    switch (mode) {
      case abi::kIBSeekSet: base = 0; break;
      case abi::kIBSeekCur: base = s->pos_; break;
      case abi::kIBSeekEnd: base = static_cast<int64_t>(s->data_.size()); break;
      default: return abi::kInvalidArgument;
    }
    int64_t target = base + pos;
    // Targets past the end of the data are accepted up to the largest 32-bit value; the data
    // itself grows only on a later write.
    if (target < 0 || target > std::numeric_limits<int32_t>::max()) return abi::kInvalidArgument;
    s->pos_ = target;
    if (result) *result = target;
    return abi::kResultOk;
  }
  static abi::tresult tell(abi::IBStream* self, abi::int64* pos) {
    if (!pos) return abi::kInvalidArgument;
    *pos = ownerOf<MemoryStream>(self)->pos_;
    return abi::kResultOk;
  }
  static constexpr abi::IBStreamVtbl vtbl{query, addRef<MemoryStream, abi::IBStream>,
                                          release<MemoryStream, abi::IBStream>, read, write, seek, tell};
};

MemoryStream::MemoryStream() : iface_{{&MemoryStreamCalls::vtbl}, this} {}
// The bytes are copied, so the span need not outlive this call. The position starts at 0, so a
// write without a seek overwrites them rather than appending.
MemoryStream::MemoryStream(std::span<const uint8_t> bytes)
    : iface_{{&MemoryStreamCalls::vtbl}, this}, data_(bytes.begin(), bytes.end()) {}

// ---------------------------------------------------------------------------

struct ParamValueQueueCalls {
  static abi::tresult query(abi::IParamValueQueue* self, const char* iid, void** obj) {
    return queryOne<ParamValueQueue>(self, iid, obj, abi::IParamValueQueue_iid);
  }
  static abi::ParamID id(abi::IParamValueQueue* self) { return ownerOf<ParamValueQueue>(self)->id_; }
  static abi::int32 count(abi::IParamValueQueue* self) { return ownerOf<ParamValueQueue>(self)->count_; }
  static abi::tresult getPoint(abi::IParamValueQueue* self, abi::int32 index, abi::int32* offset, double* value) {
    ParamValueQueue* q = ownerOf<ParamValueQueue>(self);
    if (!offset || !value) return abi::kInvalidArgument;
    // Entries at or beyond count_ are leftovers from an earlier use or were never set, so the
    // bound is the count and not the capacity.
    if (index < 0 || index >= q->count_) return abi::kResultFalse;
    *offset = q->offsets_[index];
    *value = q->values_[index];
    return abi::kResultOk;
  }
  static abi::tresult addPoint(abi::IParamValueQueue* self, abi::int32 offset, double value, abi::int32* index) {
    ParamValueQueue* q = ownerOf<ParamValueQueue>(self);
    if (!q->Add(offset, value)) return abi::kResultFalse;
    // Add appends, so the new point is the last one. Points stay in the order they were added and
    // are not sorted by offset.
    if (index) *index = q->count_ - 1;
    return abi::kResultOk;
  }
  static constexpr abi::IParamValueQueueVtbl vtbl{query,    addRef<ParamValueQueue, abi::IParamValueQueue>,
                                                  release<ParamValueQueue, abi::IParamValueQueue>,
                                                  id,       count,
                                                  getPoint, addPoint};
};

ParamValueQueue::ParamValueQueue() : iface_{{&ParamValueQueueCalls::vtbl}, this} {}

// The arrays have a fixed size, so adding a point never allocates. Once 1024 points are stored,
// further ones are refused and the stored ones stay as they are.
bool ParamValueQueue::Add(int32_t offset, double value) {
  if (count_ >= kCapacity) return false;
  offsets_[count_] = offset;
  values_[count_] = value;
  ++count_;
  return true;
}

// ---------------------------------------------------------------------------

struct ParameterChangesCalls {
  static abi::tresult query(abi::IParameterChanges* self, const char* iid, void** obj) {
    return queryOne<ParameterChanges>(self, iid, obj, abi::IParameterChanges_iid);
  }
  static abi::int32 count(abi::IParameterChanges* self) { return ownerOf<ParameterChanges>(self)->used_; }
  static abi::IParamValueQueue* get(abi::IParameterChanges* self, abi::int32 index) {
    ParamValueQueue* q = ownerOf<ParameterChanges>(self)->QueueAt(index);
    return q ? q->Queue() : nullptr;
  }
  static abi::IParamValueQueue* add(abi::IParameterChanges* self, const abi::ParamID* id, abi::int32* index) {
    if (!id) return nullptr;
    // An id that already has a queue gets that same queue back, so a plug-in may ask repeatedly
    // without creating duplicates.
    ParamValueQueue* q = ownerOf<ParameterChanges>(self)->QueueFor(*id, index);
    return q ? q->Queue() : nullptr;
  }
  static constexpr abi::IParameterChangesVtbl vtbl{query, addRef<ParameterChanges, abi::IParameterChanges>,
                                                   release<ParameterChanges, abi::IParameterChanges>, count, get, add};
};

ParameterChanges::ParameterChanges() : iface_{{&ParameterChangesCalls::vtbl}, this} {}

// Bounded by used_, not by the size of the vector: queues kept from an earlier, larger block stay
// hidden until QueueFor takes them up again.
ParamValueQueue* ParameterChanges::QueueAt(int32_t index) {
  if (index < 0 || index >= used_) return nullptr;
  return queues_[static_cast<size_t>(index)].get();
}

// Finds the queue of id by a linear scan of the used ones, or takes the next free slot. It never
// returns null, and index, when given, receives the queue's position in both cases.
ParamValueQueue* ParameterChanges::QueueFor(abi::ParamID id, int32_t* index) {
  for (int32_t i = 0; i < used_; ++i) {
    if (queues_[static_cast<size_t>(i)]->ID() == id) {
      if (index) *index = i;
      return queues_[static_cast<size_t>(i)].get();
    }
  }
  // Allocates only when every stored queue is in use. The vector holds pointers, so its growth
  // does not move queues whose interface the plug-in already has.
  if (static_cast<size_t>(used_) == queues_.size()) queues_.push_back(std::make_unique<ParamValueQueue>());
  ParamValueQueue* q = queues_[static_cast<size_t>(used_)].get();
  // A reused queue still carries its old id and points, because Clear only sets used_ to 0.
  q->Reset(id);
  if (index) *index = used_;
  ++used_;
  return q;
}

bool ParameterChanges::Add(abi::ParamID id, int32_t offset, double value) {
  // False means that the queue of this id is full; other parameters can still take points.
  return QueueFor(id, nullptr)->Add(offset, value);
}

// ---------------------------------------------------------------------------

struct EventListCalls {
  static abi::tresult query(abi::IEventList* self, const char* iid, void** obj) {
    return queryOne<EventList>(self, iid, obj, abi::IEventList_iid);
  }
  static abi::int32 count(abi::IEventList* self) {
    return static_cast<abi::int32>(ownerOf<EventList>(self)->events_.size());
  }
  static abi::tresult get(abi::IEventList* self, abi::int32 index, abi::Event* e) {
    EventList* l = ownerOf<EventList>(self);
    if (!e) return abi::kInvalidArgument;
    if (index < 0 || static_cast<size_t>(index) >= l->events_.size()) return abi::kResultFalse;
    *e = l->events_[static_cast<size_t>(index)];
    return abi::kResultOk;
  }
  static abi::tresult add(abi::IEventList* self, abi::Event* e) {
    EventList* l = ownerOf<EventList>(self);
    if (!e) return abi::kInvalidArgument;
    // Bounds what a plug-in can make the host store between two calls of Clear.
    if (l->events_.size() >= 65536) return abi::kResultFalse;
    l->events_.push_back(*e);
    return abi::kResultOk;
  }
  static constexpr abi::IEventListVtbl vtbl{query, addRef<EventList, abi::IEventList>, release<EventList, abi::IEventList>,
                                            count, get, add};
};

// The first 1024 events fit without reallocation, and clearing the vector keeps its capacity for
// the next round.
EventList::EventList() : iface_{{&EventListCalls::vtbl}, this} { events_.reserve(1024); }

// ---------------------------------------------------------------------------

struct ComponentHandlerCalls {
  // A template because both faces share it: ownerOf must know which interface self points at.
  // Either face can hand out the other.
  template <class I>
  static abi::tresult query(I* self, const char* iid, void** obj) {
    ComponentHandler* h = ownerOf<ComponentHandler>(self);
    if (!obj) return abi::kInvalidArgument;
    *obj = nullptr;
    // FUnknown gives the first face whichever one was asked, so comparing FUnknown pointers tells
    // whether two interfaces belong to one object.
    if (abi::SameIID(iid, abi::FUnknown_iid) || abi::SameIID(iid, abi::IComponentHandler_iid)) {
      *obj = &h->handler_.iface;
    } else if (abi::SameIID(iid, abi::IComponentHandler2_iid)) {
      *obj = &h->handler2_.iface;
    } else {
      return abi::kNoInterface;
    }
    // Both faces share this count, so a reference taken through one may be released through the
    // other.
    ++h->refs;
    return abi::kResultOk;
  }
  static abi::tresult beginEdit(abi::IComponentHandler*, abi::ParamID) { return abi::kResultOk; }
  static abi::tresult performEdit(abi::IComponentHandler* self, abi::ParamID, double) {
    ++ownerOf<ComponentHandler>(self)->edits;
    return abi::kResultOk;
  }
  static abi::tresult endEdit(abi::IComponentHandler*, abi::ParamID) { return abi::kResultOk; }
  static abi::tresult restart(abi::IComponentHandler* self, abi::int32 flags) {
    ComponentHandler* h = ownerOf<ComponentHandler>(self);
    ++h->restarts;
    // Flags accumulate over calls: 2 followed by 8 leaves 10. The number of requests is kept
    // separately in restarts.
    h->restartFlags |= flags;
    return abi::kResultOk;
  }
  static abi::tresult setDirty(abi::IComponentHandler2*, abi::TBool) { return abi::kResultOk; }
  // Answers kResultFalse, unlike its neighbours, so the plug-in can tell that no editor was
  // opened.
  static abi::tresult requestOpenEditor(abi::IComponentHandler2*, abi::FIDString) { return abi::kResultFalse; }
  static abi::tresult startGroupEdit(abi::IComponentHandler2*) { return abi::kResultOk; }
  static abi::tresult finishGroupEdit(abi::IComponentHandler2*) { return abi::kResultOk; }

  static constexpr abi::IComponentHandlerVtbl vtbl{query<abi::IComponentHandler>,
                                                   addRef<ComponentHandler, abi::IComponentHandler>,
                                                   release<ComponentHandler, abi::IComponentHandler>,
                                                   beginEdit,
                                                   performEdit,
                                                   endEdit,
                                                   restart};
  // A second table is needed because the entries after the first three differ and each function
  // expects its own face as self.
  static constexpr abi::IComponentHandler2Vtbl vtbl2{query<abi::IComponentHandler2>,
                                                     addRef<ComponentHandler, abi::IComponentHandler2>,
                                                     release<ComponentHandler, abi::IComponentHandler2>,
                                                     setDirty,
                                                     requestOpenEditor,
                                                     startGroupEdit,
                                                     finishGroupEdit};
};

ComponentHandler::ComponentHandler()
    : handler_{{&ComponentHandlerCalls::vtbl}, this}, handler2_{{&ComponentHandlerCalls::vtbl2}, this} {}

}  // namespace tools::host
