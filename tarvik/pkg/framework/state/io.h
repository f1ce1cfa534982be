// Byte streams the state format is written to and read from.
//
// A Writer takes a span of bytes and answers how many it took and an error; a
// Writer that takes fewer bytes than given must say why with an error (the
// helpers below report a silent short write as ErrShortWrite). A Reader fills
// a span and answers how many bytes it read; 0 bytes with no error means the
// end of the data (ErrEOF is accepted as the same answer). A Reader may answer
// fewer bytes than asked for at any time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "base/error.h"

namespace tarvik::state {

extern const base::Error ErrEOF;            // "EOF": nothing at all could be read
extern const base::Error ErrUnexpectedEOF;  // "unexpected EOF": the data ended inside a field
extern const base::Error ErrShortWrite;     // "short write"

struct IOResult {
  size_t N = 0;
  base::Error Err;
};

class Writer {
 public:
  virtual ~Writer() = default;
  virtual IOResult Write(std::span<const uint8_t> data) = 0;
};

class Reader {
 public:
  virtual ~Reader() = default;
  virtual IOResult Read(std::span<uint8_t> buf) = 0;
};

// A growable in-memory byte buffer.
class MemoryWriter final : public Writer {
 public:
  IOResult Write(std::span<const uint8_t> data) override;
  const std::vector<uint8_t>& Bytes() const noexcept { return buf_; }
  std::vector<uint8_t> Take() noexcept { return std::move(buf_); }
  size_t Len() const noexcept { return buf_.size(); }

 private:
  std::vector<uint8_t> buf_;
};

// Reads a span of bytes it does not own.
class MemoryReader final : public Reader {
 public:
  explicit MemoryReader(std::span<const uint8_t> data) noexcept : data_(data) {}
  IOResult Read(std::span<uint8_t> buf) override;
  size_t Remaining() const noexcept { return data_.size() - pos_; }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

// Reads at most a given number of bytes from another reader, then reports the
// end of the data. Remaining() tells how many of those bytes are still unread,
// so a reader of a framed block can tell whether the frame was used up (an
// underlying stream that ended early leaves Remaining() above zero).
class LimitedReader final : public Reader {
 public:
  LimitedReader(Reader& r, uint64_t limit) noexcept : r_(r), remaining_(limit) {}
  IOResult Read(std::span<uint8_t> buf) override;
  uint64_t Remaining() const noexcept { return remaining_; }

 private:
  Reader& r_;
  uint64_t remaining_;
};

// Reads exactly buf.size() bytes: ErrEOF when the data ended before the first
// byte, ErrUnexpectedEOF when it ended after some; a reader's error as is.
base::Error ReadFull(Reader& r, std::span<uint8_t> buf);
// Reads until the end of the data or until max bytes are in, whichever comes
// first (a reader's error as is).
std::expected<std::vector<uint8_t>, base::Error> ReadAtMost(Reader& r, size_t max);
// Reads and drops exactly n bytes (ErrUnexpectedEOF when the data ends first).
base::Error Discard(Reader& r, uint64_t n);
// Reads and drops everything up to the end of the data.
base::Error DiscardAll(Reader& r);
// Writes all of data: a writer's error as is, ErrShortWrite when it took
// fewer bytes without one.
base::Error WriteFull(Writer& w, std::span<const uint8_t> data);

}  // namespace tarvik::state
