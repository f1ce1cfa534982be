/*
 * Implements byte streams over memory, a reader that stops at a limit, and loops that turn partial
 * reads into complete ones. The four reading helpers go through readOnce, so a zero-byte answer
 * and ErrEOF look the same to them. Each helper then judges the end of the data for itself:
 * ReadFull and Discard fail while bytes are still missing, whereas ReadAtMost and DiscardAll
 * simply stop.
 */
#include "tarvik/pkg/framework/state/io.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tarvik::state {

const base::Error ErrEOF = base::Error::New("EOF");
const base::Error ErrUnexpectedEOF = base::Error::New("unexpected EOF");
const base::Error ErrShortWrite = base::Error::New("short write");

namespace {

constexpr size_t chunkSize = 4096;

// One read with the answer normalised: the count never exceeds the request,
// and ErrEOF becomes the plain end-of-data answer (0 bytes, no error) once the
// bytes that came with it are counted.
struct readStep {
  size_t n = 0;
  bool end = false;
  base::Error err;
};

readStep readOnce(Reader& r, std::span<uint8_t> buf) {
  IOResult res = r.Read(buf);
  readStep step;
  step.n = std::min(res.N, buf.size());
  if (res.Err) {
    if (base::Is(res.Err, ErrEOF)) {
      step.end = true;
    } else {
      step.err = res.Err;
    }
  } else if (step.n == 0) {
    // An empty buf would also land here, so the loops below call this with at least one byte of
    // room.
    step.end = true;
  }
  return step;
}

}  // namespace

IOResult MemoryWriter::Write(std::span<const uint8_t> data) {
  buf_.insert(buf_.end(), data.begin(), data.end());
  return {data.size(), {}};
}

IOResult MemoryReader::Read(std::span<uint8_t> buf) {
  const size_t n = std::min(buf.size(), data_.size() - pos_);
  // The pointers of an empty span may be null, which memcpy does not accept even for zero bytes.
  if (n > 0) std::memcpy(buf.data(), data_.data() + pos_, n);
  pos_ += n;
  return {n, {}};
}

IOResult LimitedReader::Read(std::span<uint8_t> buf) {
  // Answers the end of the data without touching r_, so bytes past the limit stay unread there.
  if (remaining_ == 0 || buf.empty()) return {0, {}};
  if (buf.size() > remaining_) buf = buf.first(static_cast<size_t>(remaining_));
  IOResult res = r_.Read(buf);
  // Clamped before the subtraction: a count above the request could wrap the unsigned remaining_.
  res.N = std::min(res.N, buf.size());
  remaining_ -= res.N;
  return res;
}

base::Error ReadFull(Reader& r, std::span<uint8_t> buf) {
  size_t total = 0;
  while (total < buf.size()) {
    readStep step = readOnce(r, buf.subspan(total));
    total += step.n;
    if (step.err) return step.err;
    if (step.end && total < buf.size()) return total == 0 ? ErrEOF : ErrUnexpectedEOF;
  }
  return {};
}

std::expected<std::vector<uint8_t>, base::Error> ReadAtMost(Reader& r, size_t max) {
  std::vector<uint8_t> out;
  size_t total = 0;
  while (total < max) {
    const size_t want = std::min(chunkSize, max - total);
    // Grows one chunk at a time, so memory follows the bytes received and not max; a max of 5000
    // asks for 4096, then 904.
    out.resize(total + want);
    readStep step = readOnce(r, std::span<uint8_t>(out).subspan(total, want));
    total += step.n;
    if (step.err) return std::unexpected(step.err);
    if (step.end) break;
  }
  out.resize(total);
  return out;
}

base::Error Discard(Reader& r, uint64_t n) {
  std::array<uint8_t, chunkSize> scratch;
  while (n > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(n, scratch.size()));
    readStep step = readOnce(r, std::span<uint8_t>(scratch).first(want));
    n -= step.n;
    if (step.err) return step.err;
    if (step.end && n > 0) return ErrUnexpectedEOF;
  }
  return {};
}

base::Error DiscardAll(Reader& r) {
  std::array<uint8_t, chunkSize> scratch;
  for (;;) {
    readStep step = readOnce(r, scratch);
    if (step.err) return step.err;
    if (step.end) return {};
  }
}

base::Error WriteFull(Writer& w, std::span<const uint8_t> data) {
  // An empty block causes no write call at all.
  if (data.empty()) return {};
  IOResult res = w.Write(data);
  if (res.Err) return res.Err;
  if (res.N < data.size()) return ErrShortWrite;
  return {};
}

}  // namespace tarvik::state
