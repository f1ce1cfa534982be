// The host's IBStream as the plug-in side uses it.
//
// A StreamWrapper lives for one host call and neither adds nor releases
// references on the stream. It turns host result codes into errors:
// StreamError for a failed call, ErrInvalidLength for a count the host could
// not have produced, ErrShortWrite for a write the host only partly took.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "base/error.h"
#include "tarvik/pkg/framework/state/io.h"
#include "tarvik/pkg/vst3/abi/abi.h"

namespace tarvik::vst3 {

inline constexpr int32_t SeekSet = 0;
inline constexpr int32_t SeekCur = 1;
inline constexpr int32_t SeekEnd = 2;
// Streams longer than this are refused before anything is read.
inline constexpr int64_t MaxStreamSize = 268435456;
inline constexpr int32_t readChunkSize = 4096;

// The identifiers the package needs at hand.
inline constexpr const abi::IID& IID_FUnknown = abi::FUnknown_iid;
inline constexpr const abi::IID& IID_IPluginFactory = abi::IPluginFactory_iid;
inline constexpr const abi::IID& IID_IComponent = abi::IComponent_iid;
inline constexpr const abi::IID& IID_IAudioProcessor = abi::IAudioProcessor_iid;
inline constexpr const abi::IID& IID_IEditController = abi::IEditController_iid;
inline constexpr const abi::IID& IID_IBStream = abi::IBStream_iid;

// Also a state::Reader and state::Writer, so the state format can be read from
// and written to a host stream directly. Results carry the count of bytes
// moved and the error that ended the call, if any; a short write reports both
// the count and ErrShortWrite.
class StreamWrapper final : public state::Reader, public state::Writer {
 public:
  explicit StreamWrapper(abi::IBStream* stream) : stream(stream) {}

  // One host read of at most 2147483647 bytes; fewer bytes than asked is not
  // an error, and 0 means the stream has ended.
  state::IOResult Read(std::span<uint8_t> buffer) override;
  // One host write; a partial write answers ErrShortWrite with the count.
  state::IOResult Write(std::span<const uint8_t> buffer) override;
  std::expected<int64_t, base::Error> Seek(int64_t pos, int32_t mode) const;
  std::expected<int64_t, base::Error> Tell() const;
  // Everything from the current position to the end: measured with tell and
  // seek when the stream can, else read in chunks until a read answers 0.
  // More than MaxStreamSize bytes is ErrInvalidLength.
  std::expected<std::vector<uint8_t>, base::Error> ReadAll();

  abi::IBStream* Stream() const { return stream; }

 private:
  abi::IBStream* stream;
};

inline StreamWrapper NewStreamWrapper(abi::IBStream* stream) { return StreamWrapper(stream); }

}  // namespace tarvik::vst3
