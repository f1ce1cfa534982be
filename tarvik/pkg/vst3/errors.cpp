#include "tarvik/pkg/vst3/errors.h"

#include "base/format.h"

namespace tarvik::vst3 {

namespace {
base::Error kindError(ErrorKind k) { return base::Error::WithDetail(std::string(ErrorKindText(int32_t(k))), {}, k); }
}  // namespace

const base::Error ErrNotImplemented = kindError(ErrorKind::NotImplemented);
const base::Error ErrInvalidArgument = kindError(ErrorKind::InvalidArgument);
const base::Error ErrNilStream = kindError(ErrorKind::NilStream);
const base::Error ErrShortRead = kindError(ErrorKind::ShortRead);
const base::Error ErrInvalidLength = kindError(ErrorKind::InvalidLength);
const base::Error ErrStreamFailure = kindError(ErrorKind::StreamFailure);
const base::Error ErrShortWrite = kindError(ErrorKind::ShortWrite);

std::string_view ErrorKindText(int32_t kind) {
  switch (static_cast<ErrorKind>(kind)) {
    case ErrorKind::NotImplemented: return "not implemented";
    case ErrorKind::InvalidArgument: return "invalid argument";
    case ErrorKind::NilStream: return "nil stream";
    case ErrorKind::ShortRead: return "short read";
    case ErrorKind::InvalidLength: return "invalid length";
    case ErrorKind::StreamFailure: return "stream failure";
    case ErrorKind::ShortWrite: return "short write";
  }
  return "unknown error";
}

std::optional<ErrorKind> KindOf(const base::Error& err) {
  if (const ErrorKind* k = base::As<ErrorKind>(err)) return *k;
  return std::nullopt;
}

std::string StreamError::Text() const {
  return base::Format("vst3: stream %s failed with tresult 0x%08X", Op, static_cast<uint32_t>(Code));
}

base::Error NewStreamError(std::string op, int32_t code) {
  StreamError se{std::move(op), code};
  std::string text = se.Text();
  return base::Error::WithDetail(std::move(text), ErrStreamFailure, std::move(se));
}

}  // namespace tarvik::vst3
