#include "tarvik/pkg/vst3/stream.h"

#include <algorithm>
#include <limits>

#include "tarvik/pkg/vst3/errors.h"

namespace tarvik::vst3 {

namespace {

constexpr int64_t maxCall = std::numeric_limits<int32_t>::max();

bool usable(abi::IBStream* s) { return s != nullptr && s->lpVtbl != nullptr; }

// How a stream that cannot tell its length may answer the read past its end:
// with kResultFalse or kNotImplemented instead of a read of nothing.
bool endOfStreamAnswer(const base::Error& err) {
  const StreamError* e = base::As<StreamError>(err);
  return e != nullptr && e->Op == "read" && (e->Code == abi::kResultFalse || e->Code == abi::kNotImplemented);
}

}  // namespace

state::IOResult StreamWrapper::Read(std::span<uint8_t> buffer) {
  if (stream == nullptr) return {0, ErrNilStream};
  if (buffer.empty()) return {};
  if (!usable(stream) || stream->lpVtbl->read == nullptr) return {0, NewStreamError("read", abi::kNotImplemented)};
  const int32_t want = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(buffer.size()), maxCall));
  int32_t got = 0;
  abi::tresult r = stream->lpVtbl->read(stream, buffer.data(), want, &got);
  if (r != abi::kResultOk) return {0, NewStreamError("read", r)};
  // A host cannot have read a negative count or more than it was given room for.
  if (got < 0 || got > want) return {0, ErrInvalidLength};
  return {static_cast<size_t>(got), {}};
}

state::IOResult StreamWrapper::Write(std::span<const uint8_t> buffer) {
  if (stream == nullptr) return {0, ErrNilStream};
  if (buffer.empty()) return {};
  if (!usable(stream) || stream->lpVtbl->write == nullptr) return {0, NewStreamError("write", abi::kNotImplemented)};
  const int32_t want = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(buffer.size()), maxCall));
  int32_t put = 0;
  abi::tresult r = stream->lpVtbl->write(stream, const_cast<uint8_t*>(buffer.data()), want, &put);
  if (r != abi::kResultOk) return {0, NewStreamError("write", r)};
  if (static_cast<int64_t>(put) != static_cast<int64_t>(buffer.size())) return {static_cast<size_t>(put), ErrShortWrite};
  return {static_cast<size_t>(put), {}};
}

std::expected<int64_t, base::Error> StreamWrapper::Seek(int64_t pos, int32_t mode) const {
  if (stream == nullptr) return std::unexpected(ErrNilStream);
  if (!usable(stream) || stream->lpVtbl->seek == nullptr) return std::unexpected(NewStreamError("seek", abi::kNotImplemented));
  int64_t result = 0;
  abi::tresult r = stream->lpVtbl->seek(stream, pos, mode, &result);
  if (r != abi::kResultOk) return std::unexpected(NewStreamError("seek", r));
  return result;
}

std::expected<int64_t, base::Error> StreamWrapper::Tell() const {
  if (stream == nullptr) return std::unexpected(ErrNilStream);
  if (!usable(stream) || stream->lpVtbl->tell == nullptr) return std::unexpected(NewStreamError("tell", abi::kNotImplemented));
  int64_t pos = 0;
  abi::tresult r = stream->lpVtbl->tell(stream, &pos);
  if (r != abi::kResultOk) return std::unexpected(NewStreamError("tell", r));
  return pos;
}

std::expected<std::vector<uint8_t>, base::Error> StreamWrapper::ReadAll() {
  if (stream == nullptr) return std::unexpected(ErrNilStream);

  // Measured path: the remaining length is known before reading.
  auto start = Tell();
  if (start) {
    auto end = Seek(0, SeekEnd);
    if (end) {
      // Both positions come from the host and may be anything; a difference
      // that does not fit is a length beyond any limit, or below zero.
      int64_t length = 0;
      if (__builtin_sub_overflow(*end, *start, &length)) length = *end > *start ? MaxStreamSize + 1 : -1;
      if (length <= 0) {
        if (auto back = Seek(*start, SeekSet); !back) return std::unexpected(back.error());
        return std::vector<uint8_t>{};
      }
      if (length > MaxStreamSize) return std::unexpected(ErrInvalidLength);
      if (Seek(*start, SeekSet)) {
        std::vector<uint8_t> out(static_cast<size_t>(length));
        int64_t have = 0;
        while (have < length) {
          state::IOResult r = Read(std::span<uint8_t>(out.data() + have, static_cast<size_t>(length - have)));
          if (r.Err) return std::unexpected(r.Err);
          if (static_cast<int64_t>(r.N) == 0) break;
          have += static_cast<int64_t>(r.N);
        }
        out.resize(static_cast<size_t>(have));
        return out;
      }
      // The stream cannot go back: read whatever follows from where it is.
    }
  }

  // Chunked path: short reads are legal, only a read of nothing ends it. Some
  // hosts refuse the read past the end instead; once data has arrived such a
  // refusal ends the stream too, and the state format judges what was read.
  std::vector<uint8_t> out;
  uint8_t chunk[readChunkSize];
  bool delivered = false;
  for (;;) {
    state::IOResult r = Read(std::span<uint8_t>(chunk, sizeof chunk));
    if (r.Err) {
      if (delivered && endOfStreamAnswer(r.Err)) break;
      return std::unexpected(r.Err);
    }
    if (static_cast<int64_t>(r.N) == 0) break;
    delivered = true;
    if (static_cast<int64_t>(out.size()) + static_cast<int64_t>(r.N) > MaxStreamSize) return std::unexpected(ErrInvalidLength);
    out.insert(out.end(), chunk, chunk + static_cast<int64_t>(r.N));
  }
  return out;
}

}  // namespace tarvik::vst3
