// An in-memory IBStream that can be handed to anything expecting a host
// stream. It is a C-layout record allocated with the C allocator and freed by
// its last release, like any object crossing the plug-in boundary. Not
// thread-safe: one thread uses it at a time.
#pragma once

#include <cstdint>

#include "tarvik/pkg/vst3/abi/abi.h"

namespace tarvik::vst3 {

struct MemoryStream {
  const abi::IBStreamVtbl* lpVtbl;
  uint8_t* data;      // null until the first write
  int64_t size;       // highest position ever written
  int64_t capacity;   // allocated bytes; every byte from size to capacity is zero
  int64_t pos;        // may lie beyond size
  uint32_t refCount;  // plain count
  int seekable;       // non-zero: seek and tell are allowed
};

// A new empty stream holding one reference, or null when out of memory.
MemoryStream* NewMemoryStream(bool seekable);

inline abi::IBStream* AsIBStream(MemoryStream* s) { return reinterpret_cast<abi::IBStream*>(s); }

// The IBStream methods, callable directly.
abi::tresult MemoryStreamQueryInterface(MemoryStream* s, const char* iid, void** obj);
uint32_t MemoryStreamAddRef(MemoryStream* s);
uint32_t MemoryStreamRelease(MemoryStream* s);
abi::tresult MemoryStreamRead(MemoryStream* s, void* buffer, int32_t numBytes, int32_t* numBytesRead);
abi::tresult MemoryStreamWrite(MemoryStream* s, const void* buffer, int32_t numBytes, int32_t* numBytesWritten);
abi::tresult MemoryStreamSeek(MemoryStream* s, int64_t pos, int32_t mode, int64_t* result);
abi::tresult MemoryStreamTell(MemoryStream* s, int64_t* pos);

// Largest capacity that may still be doubled.
inline constexpr int64_t memoryStreamGrowthLimit = int64_t{1} << 40;

}  // namespace tarvik::vst3
