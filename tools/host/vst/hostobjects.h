// The objects a host hands to a plug-in: the host context, streams for state,
// parameter change lists, event lists and the component handler. Each is a
// C-layout object (its first word points at its function table) owned by the
// host side; the reference counts are kept for the plug-in's sake, and the
// owner makes sure the object outlives every reference the plug-in holds.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "tarvik/pkg/vst3/abi/abi.h"

namespace tools::host {

namespace abi = tarvik::vst3::abi;

// An interface record as the plug-in sees it, followed by a pointer back to
// the C++ object that implements it.
template <class I, class Owner>
struct Face {
  I iface;
  Owner* owner;
};

// The context given to initialize: it offers no host interfaces.
class HostContext {
 public:
  HostContext();
  HostContext(const HostContext&) = delete;
  HostContext& operator=(const HostContext&) = delete;

  // References the plug-in holds, plus one for the owner.
  std::atomic<uint32_t> refs{1};
  abi::FUnknown* Unknown() { return &iface_.iface; }

 private:
  Face<abi::FUnknown, HostContext> iface_;
  friend struct HostContextCalls;
};

// A growable in-memory IBStream with one position for reads and writes.
class MemoryStream {
 public:
  MemoryStream();
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  // References the plug-in holds, plus one for the owner.
  std::atomic<uint32_t> refs{1};
  explicit MemoryStream(std::span<const uint8_t> bytes);
  abi::IBStream* Stream() { return &iface_.iface; }
  const std::vector<uint8_t>& Bytes() const { return data_; }
  void Rewind() { pos_ = 0; }

 private:
  Face<abi::IBStream, MemoryStream> iface_;
  std::vector<uint8_t> data_;
  int64_t pos_ = 0;
  friend struct MemoryStreamCalls;
};

// One parameter's points within a block.
class ParamValueQueue {
 public:
  ParamValueQueue();
  ParamValueQueue(const ParamValueQueue&) = delete;
  ParamValueQueue& operator=(const ParamValueQueue&) = delete;

  // References the plug-in holds, plus one for the owner.
  std::atomic<uint32_t> refs{1};
  abi::IParamValueQueue* Queue() { return &iface_.iface; }
  void Reset(abi::ParamID id) {
    id_ = id;
    count_ = 0;
  }
  abi::ParamID ID() const { return id_; }
  int32_t Count() const { return count_; }
  // False when the queue is full.
  bool Add(int32_t offset, double value);

  static constexpr int32_t kCapacity = 1024;

 private:
  Face<abi::IParamValueQueue, ParamValueQueue> iface_;
  abi::ParamID id_ = 0;
  int32_t count_ = 0;
  int32_t offsets_[kCapacity];
  double values_[kCapacity];
  friend struct ParamValueQueueCalls;
};

// The parameter changes of one block: queues are reused from block to block,
// so filling them allocates nothing once the list has seen its largest block.
class ParameterChanges {
 public:
  ParameterChanges();
  ParameterChanges(const ParameterChanges&) = delete;
  ParameterChanges& operator=(const ParameterChanges&) = delete;

  // References the plug-in holds, plus one for the owner.
  std::atomic<uint32_t> refs{1};
  abi::IParameterChanges* Changes() { return &iface_.iface; }
  void Clear() { used_ = 0; }
  int32_t Count() const { return used_; }
  // Adds a point to the queue of id, creating the queue when needed.
  bool Add(abi::ParamID id, int32_t offset, double value);
  ParamValueQueue* QueueAt(int32_t index);
  ParamValueQueue* QueueFor(abi::ParamID id, int32_t* index);

 private:
  Face<abi::IParameterChanges, ParameterChanges> iface_;
  std::vector<std::unique_ptr<ParamValueQueue>> queues_;
  int32_t used_ = 0;
  friend struct ParameterChangesCalls;
};

// An event list; input lists stay empty, output lists collect what the
// plug-in adds until Clear.
class EventList {
 public:
  EventList();
  EventList(const EventList&) = delete;
  EventList& operator=(const EventList&) = delete;

  // References the plug-in holds, plus one for the owner.
  std::atomic<uint32_t> refs{1};
  abi::IEventList* List() { return &iface_.iface; }
  void Clear() { events_.clear(); }
  const std::vector<abi::Event>& Events() const { return events_; }

 private:
  Face<abi::IEventList, EventList> iface_;
  std::vector<abi::Event> events_;
  friend struct EventListCalls;
};

// The component handler: counts what the plug-in reports and otherwise
// accepts everything (a command-line host has no automation lane to record to).
class ComponentHandler {
 public:
  ComponentHandler();
  ComponentHandler(const ComponentHandler&) = delete;
  ComponentHandler& operator=(const ComponentHandler&) = delete;

  // References the plug-in holds, plus one for the owner.
  std::atomic<uint32_t> refs{1};
  abi::IComponentHandler* Handler() { return &handler_.iface; }

  std::atomic<int> edits{0};
  std::atomic<int> restarts{0};
  std::atomic<int> restartFlags{0};

 private:
  Face<abi::IComponentHandler, ComponentHandler> handler_;
  Face<abi::IComponentHandler2, ComponentHandler> handler2_;
  friend struct ComponentHandlerCalls;
};

}  // namespace tools::host
