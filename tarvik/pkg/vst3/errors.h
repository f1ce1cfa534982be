// Error values of the host-stream layer.
//
// Each kind is a signed code with a fixed text. The sentinels below carry
// their kind, so KindOf finds it through any wrapping; StreamError records a
// failed host stream call and unwraps to ErrStreamFailure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarvik::vst3 {

enum class ErrorKind : int32_t {
  NotImplemented = -1,
  InvalidArgument = -2,
  NilStream = -3,
  ShortRead = -4,
  InvalidLength = -5,
  StreamFailure = -6,
  ShortWrite = -7,
};

// The kind's text; "unknown error" for a value that is no kind.
std::string_view ErrorKindText(int32_t kind);

extern const base::Error ErrNotImplemented;   // "not implemented"
extern const base::Error ErrInvalidArgument;  // "invalid argument"
extern const base::Error ErrNilStream;        // "nil stream"
extern const base::Error ErrShortRead;        // "short read"
extern const base::Error ErrInvalidLength;    // "invalid length"
extern const base::Error ErrStreamFailure;    // "stream failure"
extern const base::Error ErrShortWrite;       // "short write"

// The kind of the first sentinel found in err's chain.
std::optional<ErrorKind> KindOf(const base::Error& err);

// A host stream call that answered a result other than kResultOk.
struct StreamError {
  std::string Op;    // "read", "write", "seek" or "tell"
  int32_t Code = 0;  // the host's result code
  // "vst3: stream <op> failed with tresult 0x<code as 8 hex digits>"
  std::string Text() const;
};

// An error with StreamError's text and detail that unwraps to ErrStreamFailure.
base::Error NewStreamError(std::string op, int32_t code);

}  // namespace tarvik::vst3
