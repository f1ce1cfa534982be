#include "tarvik/pkg/vst3/memstream.h"

#include <cstdlib>
#include <cstring>

namespace tarvik::vst3 {


namespace {

MemoryStream* self(abi::IBStream* s) { return reinterpret_cast<MemoryStream*>(s); }

abi::tresult qi(abi::IBStream* s, const char* iid, void** obj) { return MemoryStreamQueryInterface(self(s), iid, obj); }
uint32_t addRef(abi::IBStream* s) { return MemoryStreamAddRef(self(s)); }
uint32_t release(abi::IBStream* s) { return MemoryStreamRelease(self(s)); }
abi::tresult read(abi::IBStream* s, void* b, int32_t n, int32_t* r) { return MemoryStreamRead(self(s), b, n, r); }
abi::tresult write(abi::IBStream* s, void* b, int32_t n, int32_t* w) { return MemoryStreamWrite(self(s), b, n, w); }
abi::tresult seek(abi::IBStream* s, int64_t p, int32_t m, int64_t* r) { return MemoryStreamSeek(self(s), p, m, r); }
abi::tresult tell(abi::IBStream* s, int64_t* p) { return MemoryStreamTell(self(s), p); }

const abi::IBStreamVtbl memoryStreamVtbl = {qi, addRef, release, read, write, seek, tell};

// Makes room for `need` bytes: 64 to start with, then doubling.
abi::tresult grow(MemoryStream* s, int64_t need) {
  int64_t cap = s->capacity > 0 ? s->capacity : 64;
  while (cap < need) {
    if (cap > memoryStreamGrowthLimit) return abi::kOutOfMemory;
    cap *= 2;
  }
  auto* data = static_cast<uint8_t*>(std::realloc(s->data, static_cast<size_t>(cap)));
  if (data == nullptr) return abi::kOutOfMemory;
  std::memset(data + s->size, 0, static_cast<size_t>(cap - s->size));
  s->data = data;
  s->capacity = cap;
  return abi::kResultOk;
}

}  // namespace

MemoryStream* NewMemoryStream(bool seekable) {
  auto* s = static_cast<MemoryStream*>(std::calloc(1, sizeof(MemoryStream)));
  if (s == nullptr) return nullptr;
  s->lpVtbl = &memoryStreamVtbl;
  s->refCount = 1;
  s->seekable = seekable ? 1 : 0;
  return s;
}

abi::tresult MemoryStreamQueryInterface(MemoryStream* s, const char* iid, void** obj) {
  if (s == nullptr || iid == nullptr || obj == nullptr) return abi::kInvalidArgument;
  if (abi::SameIID(iid, abi::IBStream_iid) || abi::SameIID(iid, abi::FUnknown_iid)) {
    MemoryStreamAddRef(s);
    *obj = s;
    return abi::kResultOk;
  }
  *obj = nullptr;
  return abi::kNoInterface;
}

uint32_t MemoryStreamAddRef(MemoryStream* s) {
  if (s == nullptr) return 0;
  return ++s->refCount;
}

uint32_t MemoryStreamRelease(MemoryStream* s) {
  if (s == nullptr || s->refCount == 0) return 0;
  uint32_t n = --s->refCount;
  if (n == 0) {
    std::free(s->data);
    std::free(s);
  }
  return n;
}

abi::tresult MemoryStreamRead(MemoryStream* s, void* buffer, int32_t numBytes, int32_t* numBytesRead) {
  if (s == nullptr || numBytes < 0 || (buffer == nullptr && numBytes > 0)) return abi::kInvalidArgument;
  int64_t avail = s->size - s->pos;
  if (avail < 0) avail = 0;
  int64_t n = numBytes < avail ? numBytes : avail;
  if (n > 0) {
    std::memcpy(buffer, s->data + s->pos, static_cast<size_t>(n));
    s->pos += n;
  }
  if (numBytesRead != nullptr) *numBytesRead = static_cast<int32_t>(n);
  return abi::kResultOk;
}

abi::tresult MemoryStreamWrite(MemoryStream* s, const void* buffer, int32_t numBytes, int32_t* numBytesWritten) {
  if (s == nullptr || numBytes < 0 || (buffer == nullptr && numBytes > 0)) return abi::kInvalidArgument;
  int64_t need;
  // A position far beyond the data could make the end wrap around.
  if (__builtin_add_overflow(s->pos, static_cast<int64_t>(numBytes), &need)) return abi::kOutOfMemory;
  if (need > s->capacity) {
    if (abi::tresult r = grow(s, need); r != abi::kResultOk) return r;
  }
  if (numBytes > 0) std::memcpy(s->data + s->pos, buffer, static_cast<size_t>(numBytes));
  s->pos = need;
  if (s->pos > s->size) s->size = s->pos;
  if (numBytesWritten != nullptr) *numBytesWritten = numBytes;
  return abi::kResultOk;
}

abi::tresult MemoryStreamSeek(MemoryStream* s, int64_t pos, int32_t mode, int64_t* result) {
  if (s == nullptr) return abi::kInvalidArgument;
  if (!s->seekable) return abi::kNotImplemented;
  int64_t target;
  switch (mode) {
    case abi::kIBSeekSet: target = pos; break;
    case abi::kIBSeekCur:
      if (__builtin_add_overflow(pos, s->pos, &target)) return abi::kInvalidArgument;
      break;
    case abi::kIBSeekEnd:
      if (__builtin_add_overflow(pos, s->size, &target)) return abi::kInvalidArgument;
      break;
    default: return abi::kInvalidArgument;
  }
  if (target < 0) return abi::kInvalidArgument;
  s->pos = target;
  if (result != nullptr) *result = target;
  return abi::kResultOk;
}

abi::tresult MemoryStreamTell(MemoryStream* s, int64_t* pos) {
  if (s == nullptr || pos == nullptr) return abi::kInvalidArgument;
  if (!s->seekable) return abi::kNotImplemented;
  *pos = s->pos;
  return abi::kResultOk;
}

}  // namespace tarvik::vst3
