/*
 * Converts between a Preset in memory and the bytes of a .vstpreset file, with every integer
 * stored low byte first. Encoding appends the chunk data straight after the header and only then
 * knows where the chunk list goes, so it patches that offset back into the header. Decoding
 * follows the same offset and checks each position against the buffer before it reads there, and
 * each failure it reports wraps ErrInvalidPreset.
 */
#include "tools/host/vst/preset.h"

#include <cstring>

#include "base/format.h"

namespace tools::host {

const base::Error ErrInvalidPreset = base::Error::New("not a valid .vstpreset file");

namespace {

constexpr size_t kHeaderSize = 48;
constexpr size_t kEntrySize = 20;
constexpr int32_t kVersion = 1;

void putTag(std::vector<uint8_t>& out, std::string_view tag) {
  for (char c : tag) out.push_back(static_cast<uint8_t>(c));
}
void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putU64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void setU64(std::vector<uint8_t>& out, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t getU32(std::span<const uint8_t> b, size_t at) {
  uint32_t v = 0;
  // The cast comes before the shift because a byte would otherwise be promoted to int, where
  // shifting by 24 can reach the sign bit.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return v;
}
uint64_t getU64(std::span<const uint8_t> b, size_t at) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(b[at + i]) << (8 * i);
  return v;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

base::Error invalid(std::string_view what) { return base::Errorf("%w: %s", ErrInvalidPreset, what); }

}  // namespace

std::string ClassIDHex(const ClassID& id) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : id) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

bool ParseClassIDHex(std::string_view text, ClassID& id) {
  if (text.size() != 32) return false;
  // Digits collect in a local array, so a bad digit halfway leaves the caller's id unchanged.
  ClassID out{};
  for (size_t i = 0; i < 16; ++i) {
    int hi = hexDigit(text[2 * i]), lo = hexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  id = out;
  return true;
}

const std::vector<uint8_t>* Preset::Find(std::string_view id) const {
  for (const PresetChunk& c : chunks) {
    if (c.id == id) return &c.data;
  }
  return nullptr;
}

std::vector<uint8_t> EncodePreset(const Preset& preset) {
  std::vector<uint8_t> out;
  putTag(out, "VST3");
  putU32(out, kVersion);
  std::string hex = ClassIDHex(preset.classID);
  putTag(out, hex);
  putU64(out, 0);  // list offset, filled in below

  std::vector<uint64_t> offsets;
  for (const PresetChunk& c : preset.chunks) {
    // Offsets count from the start of the file, so the first chunk is at 48. An empty chunk gets
    // the same offset as the one after it.
    offsets.push_back(out.size());
    out.insert(out.end(), c.data.begin(), c.data.end());
  }
  setU64(out, 40, out.size());
  putTag(out, "List");
  putU32(out, static_cast<uint32_t>(preset.chunks.size()));
  for (size_t i = 0; i < preset.chunks.size(); ++i) {
    std::string id = preset.chunks[i].id;
    // Pads a short id with spaces and cuts a long one, since each entry must take exactly 4 + 8 +
    // 8 = 20 bytes.
    id.resize(4, ' ');
    putTag(out, id);
    putU64(out, offsets[i]);
    putU64(out, preset.chunks[i].data.size());
  }
  return out;
}

std::expected<Preset, base::Error> DecodePreset(std::span<const uint8_t> b) {
  if (b.size() < kHeaderSize || std::memcmp(b.data(), "VST3", 4) != 0) {
    return std::unexpected(invalid("no VST3 header"));
  }
  int32_t version = static_cast<int32_t>(getU32(b, 4));
  if (version < 1) return std::unexpected(invalid(base::Format("unsupported format version %d", version)));
  Preset p;
  if (!ParseClassIDHex(std::string_view(reinterpret_cast<const char*>(b.data() + 8), 32), p.classID)) {
    return std::unexpected(invalid("the class id in the header is not 32 hexadecimal digits"));
  }
  uint64_t list = getU64(b, 40);
  // The order matters: list > b.size() is ruled out before the unsigned subtraction, which would
  // otherwise wrap. The 8 bytes are the tag and the count.
  if (list < kHeaderSize || list > b.size() || b.size() - list < 8 || std::memcmp(b.data() + list, "List", 4) != 0) {
    return std::unexpected(invalid("the chunk list is missing or lies outside the file"));
  }
  int32_t count = static_cast<int32_t>(getU32(b, list + 4));
  // Dividing the room left avoids overflow and bounds the loop: 60 bytes after the list header
  // allow 3 entries, 59 only 2.
  if (count < 0 || static_cast<uint64_t>(count) > (b.size() - list - 8) / kEntrySize) {
    return std::unexpected(invalid("the chunk list is truncated"));
  }
  for (int32_t i = 0; i < count; ++i) {
    size_t e = list + 8 + static_cast<size_t>(i) * kEntrySize;
    PresetChunk c;
    c.id.assign(reinterpret_cast<const char*>(b.data() + e), 4);
    uint64_t off = getU64(b, e + 4), size = getU64(b, e + 12);
    // Compares size with the room after off, because off + size could wrap around 64 bits and
    // pass.
    if (off > b.size() || size > b.size() - off) {
      return std::unexpected(invalid(base::Format("chunk %q lies outside the file", c.id)));
    }
    c.data.assign(b.begin() + static_cast<ptrdiff_t>(off), b.begin() + static_cast<ptrdiff_t>(off + size));
    p.chunks.push_back(std::move(c));
  }
  return p;
}

}  // namespace tools::host
