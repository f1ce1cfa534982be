/*
 * Saves the registry's parameter values and an optional custom block as one little-endian stream,
 * and loads such a stream back. Save writes field by field but collects the custom block in memory
 * first, because its length precedes it. Load checks the header, gathers the known parameters with
 * their values, hands the block to the custom loader, and only then sets the values and runs the
 * post-load step. Errors from a stream or a callback are wrapped with the step that failed, so
 * base::Is still finds the cause.
 */
#include "tarvik/pkg/framework/state/state.h"

#include <array>
#include <bit>
#include <limits>
#include <utility>
#include <vector>

#include "base/format.h"

namespace tarvik::state {

const base::Error ErrNilRegistry = base::Error::New("state manager requires a parameter registry");
const base::Error ErrInvalidFormat = base::Error::New("invalid state format");
const base::Error ErrUnsupportedVersion = base::Error::New("unsupported state version");
const base::Error ErrNoCustomLoader =
    base::Error::New("state contains custom data but no custom load function is registered");

namespace {

// Six letters and no terminating zero, so comparing the whole array compares the whole header.
constexpr std::array<uint8_t, magicHeaderSize> magic = {'T', 'A', 'R', 'V', 'I', 'K'};

// Shifting makes the byte order independent of the host: the version 2 becomes 02 00 00 00. T must
// be 4 or 8 bytes wide, as bit_cast needs equal sizes.
template <class T>
std::array<uint8_t, sizeof(T)> encodeLE(T v) {
  using U = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
  const U bits = std::bit_cast<U>(v);
  std::array<uint8_t, sizeof(T)> out;
  for (size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
  return out;
}

template <class T>
T decodeLE(const std::array<uint8_t, sizeof(T)>& in) {
  using U = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
  U bits = 0;
  // The cast has to come before the shift: a uint8_t would be promoted to int, which is too narrow
  // for the shifts of up to 56 that a double needs.
  for (size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<U>(in[i]) << (8 * i);
  return std::bit_cast<T>(bits);
}

template <class T>
base::Error writeLE(Writer& w, T v) {
  const auto bytes = encodeLE(v);
  return WriteFull(w, bytes);
}

// Reads one little-endian field; the error is the reader's, or ErrEOF /
// ErrUnexpectedEOF when the stream ends before or inside the field.
template <class T>
base::Error readLE(Reader& r, T& out) {
  std::array<uint8_t, sizeof(T)> bytes;
  // A failed read leaves out as it was.
  if (base::Error err = ReadFull(r, bytes)) return err;
  out = decodeLE<T>(bytes);
  return {};
}

}  // namespace

Manager NewManager(std::shared_ptr<param::Registry> registry) { return Manager(std::move(registry)); }

base::Error Manager::Save(Writer& w) const {
  if (!registry_) return ErrNilRegistry;
  // The count and the entries both come from this one list, so they agree.
  const std::vector<param::ParameterPtr> params = registry_->All();

  if (base::Error err = WriteFull(w, magic)) return base::Errorf("write state header: %w", err);
  if (base::Error err = writeLE<uint32_t>(w, FormatVersion)) return base::Errorf("write state version: %w", err);
  // The count field is signed, so a larger size would come out negative, which Load rejects.
  if (params.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return base::Errorf("%w: %d parameters exceed the format limit", ErrInvalidFormat, params.size());
  }
  if (base::Error err = writeLE<int32_t>(w, static_cast<int32_t>(params.size()))) {
    return base::Errorf("write parameter count: %w", err);
  }
  for (const param::ParameterPtr& p : params) {
    if (base::Error err = writeLE<uint32_t>(w, p->ID)) return base::Errorf("write parameter %d id: %w", p->ID, err);
    if (base::Error err = writeLE<double>(w, p->GetNormalized())) {
      return base::Errorf("write parameter %d value: %w", p->ID, err);
    }
  }

  if (!customSave_) {
    if (base::Error err = writeLE<uint32_t>(w, 0)) return base::Errorf("write custom state marker: %w", err);
    return {};
  }
  // Buffered because the length goes ahead of the payload. It also means a failing customSave_
  // leaves neither a marker nor part of a block in w.
  MemoryWriter custom;
  if (base::Error err = customSave_(custom)) return base::Errorf("save custom state: %w", err);
  if (base::Error err = writeLE<uint32_t>(w, 1)) return base::Errorf("write custom state marker: %w", err);
  if (base::Error err = writeLE<uint64_t>(w, static_cast<uint64_t>(custom.Len()))) {
    return base::Errorf("write custom state length: %w", err);
  }
  if (base::Error err = WriteFull(w, custom.Bytes())) return base::Errorf("write custom state: %w", err);
  return {};
}

base::Error Manager::Load(Reader& r) const {
  if (!registry_) return ErrNilRegistry;

  std::array<uint8_t, magicHeaderSize> header;
  if (base::Error err = ReadFull(r, header)) return base::Errorf("read state header: %w", err);
  if (header != magic) return base::Errorf("%w: bad magic header", ErrInvalidFormat);

  uint32_t version = 0;
  if (base::Error err = readLE(r, version)) return base::Errorf("read state version: %w", err);
  if (version < 1 || version > FormatVersion) {
    return base::Errorf("%w: %d (supported: 1..%d)", ErrUnsupportedVersion, version, FormatVersion);
  }

  int32_t count = 0;
  if (base::Error err = readLE(r, count)) return base::Errorf("read parameter count: %w", err);
  // Checked before the count is cast to size_t below, where a negative number would become huge.
  if (count < 0) return base::Errorf("%w: negative parameter count %d", ErrInvalidFormat, count);

  // Values are collected first and applied only once the whole stream has
  // been read, so a bad stream changes nothing.
  std::vector<std::pair<param::ParameterPtr, double>> pending;
  // The count comes from the stream, so the reservation is capped by the registry: a count of
  // 1000000 with 3 registered parameters reserves room for 3. The inner max keeps a negative
  // Count() from reaching the cast.
  pending.reserve(static_cast<size_t>(std::min(count, std::max(registry_->Count(), 0))));
  for (int32_t i = 0; i < count; ++i) {
    uint32_t id = 0;
    double value = 0;
    if (base::Error err = readLE(r, id)) return base::Errorf("read parameter id: %w", err);
    if (base::Error err = readLE(r, value)) return base::Errorf("read parameter %d value: %w", id, err);
    // An entry with an unknown ID is read in full and dropped, which keeps the next entry aligned.
    // Repeated IDs stay in stream order, so the last one is applied last.
    if (param::ParameterPtr p = registry_->Get(id)) pending.emplace_back(std::move(p), value);
  }

  base::Error customResult;
  bool customLoaded = false;
  uint32_t marker = 0;
  if (base::Error err = readLE(r, marker)) return base::Errorf("read custom state marker: %w", err);
  if (marker != 0) {
    if (version >= customStateFramedVersion) {
      uint64_t length = 0;
      if (base::Error err = readLE(r, length)) return base::Errorf("read custom state length: %w", err);
      // A length equal to the limit is accepted. The check comes before the loader sees any of the
      // block.
      if (length > maxCustomStateSize) {
        return base::Errorf("%w: custom state length %d exceeds limit %d", ErrInvalidFormat, length,
                            maxCustomStateSize);
      }
      if (customLoad_) {
        LimitedReader block(r, length);
        if (base::Error err = customLoad_(block)) return base::Errorf("load custom state: %w", err);
        // Drops what the loader left, so r ends up right behind the block. If the stream stopped
        // inside the block, Remaining() is still above zero and this read reports it, even when
        // the loader was content.
        if (base::Error err = Discard(block, block.Remaining())) {
          return base::Errorf("skip trailing custom state: %w", err);
        }
        customLoaded = true;
      } else {
        if (base::Error err = Discard(r, length)) return base::Errorf("skip custom state: %w", err);
        // Kept for the end instead of returned here, so the parameter values are still applied.
        customResult = ErrNoCustomLoader;
      }
    } else if (customLoad_) {
      // Version 1 stores no length, so the loader gets r itself and nothing is skipped after it.
      if (base::Error err = customLoad_(r)) return base::Errorf("load custom state: %w", err);
      customLoaded = true;
    } else {
      if (base::Error err = DiscardAll(r)) return base::Errorf("skip custom state: %w", err);
      customResult = ErrNoCustomLoader;
    }
  }

  for (auto& [p, value] : pending) p->SetNormalized(value);
  // A stream without a block, or one whose block was skipped for want of a loader, does not get
  // here with customLoaded set.
  if (customLoaded && postLoad_) postLoad_();
  return customResult;
}

}  // namespace tarvik::state
