// Small C-level helpers on host objects. Every call the plug-in side makes
// into a host object goes through one of these: each takes the host object
// first and tolerates a null object, a null function table or a missing slot,
// answering the neutral value listed with it. They are header-only so that
// the plug-in side (below this package) can use them without linking it.
#pragma once

#include <cstdint>

#include "tarvik/pkg/vst3/abi/abi.h"

namespace tarvik::cbridge {

namespace abi = tarvik::vst3::abi;

// Reference counting of any host object; nothing for a null object.
inline void funknown_addRef(void* obj) {
  auto* u = static_cast<abi::FUnknown*>(obj);
  if (u != nullptr && u->lpVtbl != nullptr && u->lpVtbl->addRef != nullptr) u->lpVtbl->addRef(u);
}
inline void funknown_release(void* obj) {
  auto* u = static_cast<abi::FUnknown*>(obj);
  if (u != nullptr && u->lpVtbl != nullptr && u->lpVtbl->release != nullptr) u->lpVtbl->release(u);
}
// The interface `iid` of obj (one reference added), or null.
inline void* funknown_query(void* obj, const abi::IID& iid) {
  auto* u = static_cast<abi::FUnknown*>(obj);
  if (u == nullptr || u->lpVtbl == nullptr || u->lpVtbl->queryInterface == nullptr) return nullptr;
  void* out = nullptr;
  if (u->lpVtbl->queryInterface(u, iid.data(), &out) != abi::kResultOk) return nullptr;
  return out;
}

// ---------------------------------------------------------------------------
// Component handler: kResultFalse for a null handler or a missing slot.

inline abi::tresult componentHandler_beginEdit(abi::IComponentHandler* h, uint32_t id) {
  if (h == nullptr || h->lpVtbl == nullptr || h->lpVtbl->beginEdit == nullptr) return abi::kResultFalse;
  return h->lpVtbl->beginEdit(h, id);
}
inline abi::tresult componentHandler_performEdit(abi::IComponentHandler* h, uint32_t id, double value) {
  if (h == nullptr || h->lpVtbl == nullptr || h->lpVtbl->performEdit == nullptr) return abi::kResultFalse;
  return h->lpVtbl->performEdit(h, id, value);
}
inline abi::tresult componentHandler_endEdit(abi::IComponentHandler* h, uint32_t id) {
  if (h == nullptr || h->lpVtbl == nullptr || h->lpVtbl->endEdit == nullptr) return abi::kResultFalse;
  return h->lpVtbl->endEdit(h, id);
}
inline abi::tresult componentHandler_latencyChanged(abi::IComponentHandler* h) {
  if (h == nullptr || h->lpVtbl == nullptr || h->lpVtbl->restartComponent == nullptr) return abi::kResultFalse;
  return h->lpVtbl->restartComponent(h, abi::kLatencyChanged);
}
inline abi::tresult componentHandler_paramValuesChanged(abi::IComponentHandler* h) {
  if (h == nullptr || h->lpVtbl == nullptr || h->lpVtbl->restartComponent == nullptr) return abi::kResultFalse;
  return h->lpVtbl->restartComponent(h, abi::kParamValuesChanged);
}
// kNotImplemented when the handler does not offer IComponentHandler2.
inline abi::tresult componentHandler_setDirty(abi::IComponentHandler* h, bool dirty) {
  if (h == nullptr || h->lpVtbl == nullptr) return abi::kResultFalse;
  auto* h2 = static_cast<abi::IComponentHandler2*>(funknown_query(h, abi::IComponentHandler2_iid));
  if (h2 == nullptr) return abi::kNotImplemented;
  abi::tresult r = abi::kResultFalse;
  if (h2->lpVtbl != nullptr && h2->lpVtbl->setDirty != nullptr) r = h2->lpVtbl->setDirty(h2, dirty ? 1 : 0);
  funknown_release(h2);
  return r;
}

// ---------------------------------------------------------------------------
// Parameter changes and event lists of one process call.

inline int32_t getParameterChangeCount(abi::IParameterChanges* c) {
  if (c == nullptr || c->lpVtbl == nullptr || c->lpVtbl->getParameterCount == nullptr) return 0;
  return c->lpVtbl->getParameterCount(c);
}
inline abi::IParamValueQueue* getParameterData(abi::IParameterChanges* c, int32_t index) {
  if (c == nullptr || c->lpVtbl == nullptr || c->lpVtbl->getParameterData == nullptr) return nullptr;
  return c->lpVtbl->getParameterData(c, index);
}
inline uint32_t getParameterId(abi::IParamValueQueue* q) {
  if (q == nullptr || q->lpVtbl == nullptr || q->lpVtbl->getParameterId == nullptr) return 0;
  return q->lpVtbl->getParameterId(q);
}
inline int32_t getPointCount(abi::IParamValueQueue* q) {
  if (q == nullptr || q->lpVtbl == nullptr || q->lpVtbl->getPointCount == nullptr) return 0;
  return q->lpVtbl->getPointCount(q);
}
// Reads into locals and copies out only on success, so a host that writes
// half a point leaves the caller's cells alone.
inline abi::tresult getPoint(abi::IParamValueQueue* q, int32_t index, int32_t* offset, double* value) {
  if (q == nullptr || q->lpVtbl == nullptr || q->lpVtbl->getPoint == nullptr || offset == nullptr || value == nullptr)
    return abi::kResultFalse;
  int32_t o = 0;
  double v = 0;
  abi::tresult r = q->lpVtbl->getPoint(q, index, &o, &v);
  if (r != abi::kResultOk) return abi::kResultFalse;
  *offset = o;
  *value = v;
  return abi::kResultOk;
}

// Adds one point to the host's output parameter changes (the queue of that
// parameter, added when the list has none yet); the host's answers are
// ignored, and nothing is sent for a null list.
inline void addOutputParameterPoint(abi::IParameterChanges* c, uint32_t id, int32_t offset, double value) {
  if (c == nullptr || c->lpVtbl == nullptr || c->lpVtbl->addParameterData == nullptr) return;
  int32_t queueIndex = 0;
  abi::IParamValueQueue* q = c->lpVtbl->addParameterData(c, &id, &queueIndex);
  if (q == nullptr || q->lpVtbl == nullptr || q->lpVtbl->addPoint == nullptr) return;
  int32_t pointIndex = 0;
  q->lpVtbl->addPoint(q, offset, value, &pointIndex);
}

inline int32_t getEventCount(abi::IEventList* l) {
  if (l == nullptr || l->lpVtbl == nullptr || l->lpVtbl->getEventCount == nullptr) return 0;
  return l->lpVtbl->getEventCount(l);
}
inline abi::tresult getEvent(abi::IEventList* l, int32_t index, abi::Event* e) {
  if (l == nullptr || l->lpVtbl == nullptr || l->lpVtbl->getEvent == nullptr || e == nullptr) return abi::kResultFalse;
  return l->lpVtbl->getEvent(l, index, e);
}
inline uint16_t getEventType(const abi::Event& e) { return e.type; }
inline const abi::NoteOnEvent& getNoteOnEvent(const abi::Event& e) { return e.noteOn; }
inline const abi::NoteOffEvent& getNoteOffEvent(const abi::Event& e) { return e.noteOff; }
inline float** getChannelBuffers32(const abi::AudioBusBuffers& bus) { return bus.channelBuffers32; }

// Sends one note to the host's output list; the host's answer is ignored.
inline void addOutputNote(abi::IEventList* l, int32_t offset, int16_t channel, int16_t pitch, uint8_t velocity,
                          bool noteOn) {
  if (l == nullptr || l->lpVtbl == nullptr || l->lpVtbl->addEvent == nullptr) return;
  abi::Event e{};
  e.busIndex = 0;
  e.sampleOffset = offset;
  e.ppqPosition = 0;
  e.flags = 0;
  if (noteOn) {
    e.type = abi::kNoteOnEvent;
    e.noteOn = abi::NoteOnEvent{channel, pitch, 0.0f, static_cast<float>(velocity) / 127.0f, 0, -1};
  } else {
    e.type = abi::kNoteOffEvent;
    e.noteOff = abi::NoteOffEvent{channel, pitch, static_cast<float>(velocity) / 127.0f, -1, 0.0f};
  }
  l->lpVtbl->addEvent(l, &e);
}

}  // namespace tarvik::cbridge
