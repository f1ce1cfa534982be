/*
 * Reads and writes sound files through libsndfile, passing samples as interleaved floats. On the
 * reading side, the header's claims are compared with what is really there: the log is parsed once
 * on opening, the frames are counted during reading, and the two are weighed against each other
 * after the last read. On the writing side, container and encoding are settled first, samples then
 * go to a pending file, and a final commit closes the codec before the file gets its real name.
 * Opening in either direction shares one mutex, because the error of a failed open is read from
 * state common to the process.
 */
#include "tools/host/media/audiofile.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "base/format.h"

namespace tools::host {

namespace {

// The header stores the handle as void* so that its users need not include sndfile.h; this cast is
// the way back.
SNDFILE* asFile(void* p) { return static_cast<SNDFILE*>(p); }

// defaultSubtype is what Auto falls back to when the input's own encoding does not fit the
// container.
struct Container {
  std::string_view ext;
  int major;
  int defaultSubtype;
};

// Extensions are compared with the result of extensionOf, so they must be lower case and without
// the dot.
constexpr Container kContainers[] = {
    {"wav", SF_FORMAT_WAV, SF_FORMAT_FLOAT},   {"wave", SF_FORMAT_WAV, SF_FORMAT_FLOAT},
    {"w64", SF_FORMAT_W64, SF_FORMAT_FLOAT},   {"rf64", SF_FORMAT_RF64, SF_FORMAT_FLOAT},
    {"aif", SF_FORMAT_AIFF, SF_FORMAT_FLOAT},  {"aiff", SF_FORMAT_AIFF, SF_FORMAT_FLOAT},
    {"caf", SF_FORMAT_CAF, SF_FORMAT_FLOAT},   {"au", SF_FORMAT_AU, SF_FORMAT_FLOAT},
    {"flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_24}, {"ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS},
};

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values other than EOF, hence the detour through unsigned
  // char for bytes above 127.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string extensionOf(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: "takes.v2/mix" has no extension, while
  // "takes.v2/Mix.WAV" gives "wav".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return lower(std::string_view(path).substr(dot + 1));
}

int subtypeFor(SampleFormat f) {
  switch (f) {
    case SampleFormat::Pcm16: return SF_FORMAT_PCM_16;
    case SampleFormat::Pcm24: return SF_FORMAT_PCM_24;
    case SampleFormat::Pcm32: return SF_FORMAT_PCM_32;
    case SampleFormat::Float: return SF_FORMAT_FLOAT;
    case SampleFormat::Double: return SF_FORMAT_DOUBLE;
    // Auto has no subtype of its own; Create resolves it from the input's format before it would
    // get here.
    case SampleFormat::Auto: break;
  }
  return 0;
}

// Serves both parsing and the error messages, so the names a user types and the names shown back
// are the same.
std::string_view sampleFormatName(SampleFormat f) {
  switch (f) {
    case SampleFormat::Pcm16: return "pcm16";
    case SampleFormat::Pcm24: return "pcm24";
    case SampleFormat::Pcm32: return "pcm32";
    case SampleFormat::Float: return "float";
    case SampleFormat::Double: return "double";
    case SampleFormat::Auto: break;
  }
  return "auto";
}

int bitsOf(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32: return 32;
    // Covers 16-bit PCM and also the compressed integer codes such as u-law, which are treated as
    // 16-bit. Callers ask only about formats for which HoldsIntegers is true, so floats do not end
    // up here.
    default: return 16;
  }
}

// Bytes per sample of the encodings whose samples have a fixed size, 0 for
// the others.
int bytesPerSample(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: return 1;
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 0;
  }
}

// The number after "label" in libsndfile's log of a file, or nothing.
std::optional<double> logNumber(std::string_view log, std::string_view label) {
  // A label may also occur inside other text of the log, so each hit is tested and the search
  // moves on by one character until a hit is a whole "label : number" entry.
  for (size_t at = log.find(label); at != std::string_view::npos; at = log.find(label, at + 1)) {
    // At the start of a line, after its indentation.
    size_t line = at;
    while (line > 0 && log[line - 1] == ' ') --line;
    if (line > 0 && log[line - 1] != '\n') continue;
    size_t colon = log.find(':', at + label.size());
    if (colon == std::string_view::npos) continue;
    const std::string_view between = log.substr(at + label.size(), colon - at - label.size());
    // Only spaces may stand between label and colon; otherwise the label is just the beginning of
    // a longer name.
    if (between.find_first_not_of(' ') != std::string_view::npos) continue;
    // strtod needs a terminated string, which a view into the log is not; 40 characters are ample
    // for a number.
    const std::string rest(log.substr(colon + 1, 40));
    char* end = nullptr;
    const double v = std::strtod(rest.c_str(), &end);
    if (end != rest.c_str()) return v;
  }
  return std::nullopt;
}

// What a file's header announces beyond what the file holds. libsndfile reads
// what is there and notes in its log what the header claimed: for the audio
// chunk of WAV, W64 and RF64 files "data : 192000 (should be 99956)", for AIFF
// the frame count of the COMM chunk ("Frames : 48000").
struct Announced {
  int64_t frames = 0;      // announced frames, when more than the file holds; else 0
  bool partialFrame = false;  // the audio ends inside a frame
};

// Takes the log of an open handle, so unlike the log of a failed open it needs no lock.
Announced announced(SNDFILE* f, const SF_INFO& info) {
  char log[16384] = {};
  sf_command(f, SFC_GET_LOG_INFO, log, sizeof log);
  const std::string_view text(log);
  Announced a;
  // Zero for encodings without a fixed sample size; the byte counts in the log then cannot be
  // turned into frames and the data chunk is not examined.
  const unsigned long long frameBytes = static_cast<unsigned long long>(bytesPerSample(info.format)) *
                                        static_cast<unsigned long long>(info.channels);
  unsigned long long claimed = 0, held = 0;
  const size_t at = text.find("data : ");
  if (at != std::string_view::npos && frameBytes > 0 &&
      std::sscanf(log + at + 7, "%llu (should be %llu)", &claimed, &held) == 2 && held < claimed) {
    // For 16-bit stereo a frame is 4 bytes: 192000 claimed bytes are 48000 frames, and 99956 held
    // bytes end on a frame boundary. For 24-bit stereo a frame is 6 bytes, and the same 99956
    // bytes leave 2 over, so the audio ends inside a frame.
    a.frames = static_cast<int64_t>(claimed / frameBytes);
    a.partialFrame = held % frameBytes != 0;
  }
  if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF) {
    const std::optional<double> n = logNumber(text, "Frames");
    // The upper bound keeps the conversion to int64_t in range, since the number comes from text
    // as a double.
    if (n && *n > static_cast<double>(info.frames) && *n < 0x1p62) a.frames = static_cast<int64_t>(*n);
  }
  // A claim no larger than the frames found is no shortfall. partialFrame stays as it is, because
  // a file can lack just the rest of its last frame.
  if (a.frames <= info.frames) a.frames = 0;
  return a;
}

// A message of libsndfile without its "Error : " prefix and final point.
std::string libraryText(const char* text) {
  std::string_view t = text ? text : "";
  for (std::string_view prefix : {"Error : ", "Internal error : ", "System error : "}) {
    if (t.starts_with(prefix)) t.remove_prefix(prefix.size());
  }
  if (t.ends_with('.')) t.remove_suffix(1);
  return std::string(t);
}

// libsndfile keeps the log of a file it could not open, and its error, in
// one place for the whole process.
std::mutex& openMutex() {
  // A local static is initialised on first use, once, even when several threads arrive together.
  static std::mutex mu;
  return mu;
}

// Why a file whose header libsndfile understood did not open, in our words:
// a header that gives no usable sample rate or channel count.
std::string headerFault(std::string_view log) {
  if (std::optional<double> rate = logNumber(log, "Sample Rate")) {
    // The rate fields are unsigned; the log shows them as signed numbers.
    double r = *rate < 0 ? *rate + 4294967296.0 : *rate;
    // Written as a negation so that a NaN, which fails every comparison, counts as a fault too.
    if (!(r >= 1) || r > 2147483647.0) {
      return base::Format("its header gives a sample rate of %.0f Hz", r);
    }
  }
  if (std::optional<double> channels = logNumber(log, "Channels"); channels && !(*channels >= 1)) {
    return base::Format("its header gives %.0f channels", *channels);
  }
  return "";
}

}  // namespace

bool HoldsIntegers(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    // A format without a subtype says nothing about its samples and is not taken for integers.
    case 0:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III: return false;
    default: return true;
  }
}

int64_t CountOvers(std::span<const float> samples, int format) {
  int64_t n = 0;
  if (HoldsIntegers(format)) {
    // Read as floats, integer samples run from -1 to just below 1.
    const float edge = static_cast<float>(1.0 - std::ldexp(1.0, 1 - bitsOf(format)));
    for (float v : samples) n += std::fabs(v) >= edge;
  } else {
    for (float v : samples) n += std::fabs(v) > 1.0f && std::isfinite(v);
  }
  return n;
}

std::string SampleTypeName(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT: return "32-bit float";
    case SF_FORMAT_DOUBLE: return "64-bit float";
    case SF_FORMAT_VORBIS: return "Vorbis (lossy)";
    default: break;
  }
  if (!HoldsIntegers(format)) return "encoded";
  return base::Format("%d-bit integer", bitsOf(format));
}

std::expected<SampleFormat, base::Error> ParseSampleFormat(std::string_view text) {
  // The match is exact, case included: "PCM16" is refused. A new enumerator has to be added to
  // this list, to sampleFormatName and to the message below.
  for (SampleFormat f : {SampleFormat::Auto, SampleFormat::Pcm16, SampleFormat::Pcm24, SampleFormat::Pcm32,
                         SampleFormat::Float, SampleFormat::Double}) {
    if (text == sampleFormatName(f)) return f;
  }
  return std::unexpected(
      base::Errorf("unknown sample format %q (want auto, pcm16, pcm24, pcm32, float or double)", text));
}

// Written out by hand rather than built from kContainers, so a new row there needs its extension
// added here.
std::string_view OutputExtensions() { return ".wav, .w64, .rf64, .aif, .aiff, .caf, .au, .flac, .ogg"; }

// ---------------------------------------------------------------------------
// Reader

std::expected<AudioReader, base::Error> AudioReader::Open(const std::string& path) {
  struct stat st {};
  // Checking first gives the system's own reason for a missing path, and turns away directories
  // and pipes before libsndfile opens them.
  if (stat(path.c_str(), &st) != 0) {
    return std::unexpected(base::Errorf("cannot open audio file %q: %s", path, std::strerror(errno)));
  }
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(base::Errorf("cannot open audio file %q: not a regular file", path));
  }
  SF_INFO info{};
  SNDFILE* f = nullptr;
  {
    // The log and the error of a failed open belong to no handle, so they must be fetched before
    // another thread's open replaces them; the lock spans both steps.
    std::lock_guard lock(openMutex());
    f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
      char log[16384] = {};
      sf_command(nullptr, SFC_GET_LOG_INFO, log, sizeof log);
      const std::string fault = headerFault(log);
      return std::unexpected(base::Errorf("cannot read audio file %q: %s", path,
                                          fault.empty() ? libraryText(sf_strerror(nullptr)) : fault));
    }
  }
  if (info.channels <= 0 || info.samplerate <= 0) {
    // No reader owns the handle yet, so it has to be closed by hand on this path.
    sf_close(f);
    return std::unexpected(base::Errorf("cannot read audio file %q: no channels or no sample rate", path));
  }
  AudioReader r;
  r.path_ = path;
  r.file_ = f;
  const Announced a = announced(f, info);
  r.info_ = AudioInfo{info.channels, info.samplerate, info.frames, info.format, a.frames};
  r.partialFrame_ = a.partialFrame;
  return r;
}

std::string AudioReader::Shortfall() const {
  // announcedFrames is 0 when the header claims no excess, so the larger of the two is the length
  // to be reached. Calling this before Read has returned 0 would report the unread rest as
  // missing.
  const int64_t announced = std::max(info_.frames, info_.announcedFrames);
  if (damage_.empty() && read_ >= announced && !partialFrame_) return "";
  const double rate = info_.rate;
  // A decoding failure takes precedence, as it explains the missing frames. Without one, 24989
  // frames read of 48000 announced at 48000 Hz give "0.52 s (24989 frames) of the 1.00 s (48000
  // frames)".
  if (!damage_.empty()) {
    return base::Format("%s stops decoding after %.2f s (%d frames) of the %.2f s (%d frames) announced: %s "
                        "(truncated or damaged?)",
                        path_, static_cast<double>(read_) / rate, read_, static_cast<double>(announced) / rate,
                        announced, damage_);
  }
  if (read_ >= announced) {
    return base::Format("%s ends inside a frame (truncated?): the last frame is incomplete", path_);
  }
  return base::Format("%s is shorter than its header says (truncated?): it holds %.2f s (%d frames) of the %.2f s "
                      "(%d frames) announced%s",
                      path_, static_cast<double>(read_) / rate, read_, static_cast<double>(announced) / rate, announced,
                      partialFrame_ ? " and ends inside a frame" : "");
}

AudioReader::AudioReader(AudioReader&& o) noexcept
    : path_(std::move(o.path_)),
      file_(o.file_),
      info_(o.info_),
      read_(o.read_),
      partialFrame_(o.partialFrame_),
      damage_(std::move(o.damage_)) {
  // The handle is a plain pointer, so the source must let go of it or both destructors would close
  // it.
  o.file_ = nullptr;
}

AudioReader& AudioReader::operator=(AudioReader&& o) noexcept {
  if (this != &o) {
    if (file_) sf_close(asFile(file_));
    path_ = std::move(o.path_);
    file_ = o.file_;
    info_ = o.info_;
    read_ = o.read_;
    partialFrame_ = o.partialFrame_;
    damage_ = std::move(o.damage_);
    o.file_ = nullptr;
  }
  return *this;
}

AudioReader::~AudioReader() {
  if (file_) sf_close(asFile(file_));
}

std::expected<int64_t, base::Error> AudioReader::Read(float* out, int64_t frames) {
  // Once decoding has failed the end is final: later calls do not touch the decoder again, and the
  // first reason is kept for Shortfall.
  if (!damage_.empty()) return 0;
  // Counts are in frames, so out needs room for frames times channels floats.
  sf_count_t n = sf_readf_float(asFile(file_), out, frames);
  if (n < 0 || (n == 0 && sf_error(asFile(file_)) != SF_ERR_NO_ERROR)) {
    // What decoded before stands; the rest of a cut or damaged file does not
    // (a FLAC stream that loses sync). A file of which nothing decodes is
    // no audio at all.
    if (read_ == 0) {
      return std::unexpected(
          base::Errorf("cannot read audio file %q: %s", path_, libraryText(sf_strerror(asFile(file_)))));
    }
    damage_ = libraryText(sf_strerror(asFile(file_)));
    return 0;
  }
  read_ += n;
  return static_cast<int64_t>(n);
}

// ---------------------------------------------------------------------------
// Writer

std::expected<AudioWriter, base::Error> AudioWriter::Create(const std::string& path, int channels, int rate,
                                                             int inputFormat, SampleFormat sampleFormat) {
  std::string ext = extensionOf(path);
  const Container* c = nullptr;
  for (const Container& k : kContainers) {
    if (k.ext == ext) c = &k;
  }
  if (!c) {
    return std::unexpected(base::Errorf("cannot write %q: unsupported output file type %q (use %s)", path,
                                        ext.empty() ? std::string("no extension") : "." + ext, OutputExtensions()));
  }
  if (channels <= 0) return std::unexpected(base::Errorf("cannot write %q: no output channels", path));
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = rate;
  std::string conversion;
  if (sampleFormat == SampleFormat::Auto) {
    int subtype = inputFormat & SF_FORMAT_SUBMASK;
    // Only the subtype is taken over from the input; its container and byte order bits are
    // dropped.
    info.format = c->major | subtype;
    if (subtype == 0 || !sf_format_check(&info)) {
      // Float samples going to .flac end up here: FLAC takes no floats, so 24-bit integers are
      // written and the message warns of clipping. 32-bit integers going to .flac also become
      // 24-bit, which the second message reports as a loss of depth.
      info.format = c->major | c->defaultSubtype;
      // Say so where samples lose their type; a lossy container is chosen
      // knowingly.
      if (subtype != 0 && HoldsIntegers(info.format) != HoldsIntegers(subtype)) {
        conversion = base::Format("%s: .%s cannot hold %s samples; they are written as %s samples%s", path, ext,
                                  SampleTypeName(subtype), SampleTypeName(info.format),
                                  HoldsIntegers(info.format) ? ", which clip at full scale" : "");
      } else if (subtype != 0 && HoldsIntegers(info.format) && bitsOf(info.format) < bitsOf(subtype)) {
        conversion = base::Format("%s: .%s cannot hold %s samples; they are written as %s samples", path, ext,
                                  SampleTypeName(subtype), SampleTypeName(info.format));
      }
    }
  } else {
    // An encoding asked for by name is never replaced: if the container cannot hold it, creation
    // fails instead of falling back.
    info.format = c->major | subtypeFor(sampleFormat);
    if (!sf_format_check(&info)) {
      return std::unexpected(base::Errorf("cannot write %q: the .%s format cannot hold %s samples", path, ext,
                                          sampleFormatName(sampleFormat)));
    }
  }
  // Checks the fallback chosen for Auto; the other paths have already passed this test. If even
  // the container's default is refused, the channel count or the rate is to blame.
  if (!sf_format_check(&info)) {
    return std::unexpected(
        base::Errorf("cannot write %q: the .%s format does not take %d channels at %d Hz", path, ext, channels, rate));
  }

  auto pending = PendingFile::Create(path);
  if (!pending) return std::unexpected(pending.error());
  auto owned = std::make_unique<PendingFile>(std::move(*pending));
  SNDFILE* f = nullptr;
  {
    std::lock_guard lock(openMutex());
    // SF_TRUE hands the descriptor to libsndfile, so sf_close closes it. The lock covers the error
    // text as in AudioReader::Open.
    f = sf_open_fd(owned->ReleaseFd(), SFM_WRITE, &info, SF_TRUE);
    if (!f) return std::unexpected(base::Errorf("cannot write %q: %s", path, libraryText(sf_strerror(nullptr))));
  }
  // Integer outputs clip instead of wrapping around when a sample leaves -1..1.
  sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  AudioWriter w;
  w.pending_ = std::move(owned);
  w.file_ = f;
  w.channels_ = channels;
  w.integers_ = HoldsIntegers(info.format);
  w.conversion_ = std::move(conversion);
  return w;
}

AudioWriter::AudioWriter(AudioWriter&& o) noexcept
    : pending_(std::move(o.pending_)),
      file_(o.file_),
      channels_(o.channels_),
      integers_(o.integers_),
      clipped_(o.clipped_),
      clippedPeak_(o.clippedPeak_),
      conversion_(std::move(o.conversion_)) {
  o.file_ = nullptr;
}

AudioWriter& AudioWriter::operator=(AudioWriter&& o) noexcept {
  if (this != &o) {
    // The old codec is closed before its pending file is replaced, the same order the destructor
    // keeps.
    if (file_) sf_close(asFile(file_));
    pending_ = std::move(o.pending_);
    file_ = o.file_;
    channels_ = o.channels_;
    integers_ = o.integers_;
    clipped_ = o.clipped_;
    clippedPeak_ = o.clippedPeak_;
    conversion_ = std::move(o.conversion_);
    o.file_ = nullptr;
  }
  return *this;
}

AudioWriter::~AudioWriter() {
  // An unfinished writer: close the codec, then the pending file removes itself.
  if (file_) sf_close(asFile(file_));
}

base::Error AudioWriter::Write(const float* interleaved, int64_t frames) {
  if (!file_) return base::Errorf("cannot write %q: already finished", pending_->Path());
  if (integers_) {
    // Integer samples clip beyond full scale; count what is cut off.
    const int64_t count = frames * channels_;
    int64_t clipped = 0;
    float peak = clippedPeak_;
    // Exactly 1.0 in magnitude is not counted, and neither is NaN. The samples 0.5, -1.5 and 1.2
    // add 2 to the count and raise the peak to 1.5; both totals carry on across calls.
    for (int64_t i = 0; i < count; ++i) {
      const float a = std::fabs(interleaved[i]);
      clipped += a > 1.0f;
      peak = a > 1.0f && a > peak ? a : peak;
    }
    clipped_ += clipped;
    clippedPeak_ = peak;
  }
  sf_count_t n = sf_writef_float(asFile(file_), interleaved, frames);
  if (n != frames) {
    return base::Errorf("cannot write %q: %s", pending_->Path(), libraryText(sf_strerror(asFile(file_))));
  }
  return {};
}

base::Error AudioWriter::Commit() {
  if (!file_) return base::Errorf("cannot write %q: already finished", pending_->Path());
  sf_write_sync(asFile(file_));
  // Closing can still fail while the last data and the header are written, so its result decides
  // whether the file is published. The handle is gone either way: clearing it stops a second close
  // and makes later Write or Commit calls fail, and the message has to come from the error number.
  int rc = sf_close(asFile(file_));
  file_ = nullptr;
  if (rc != 0) return base::Errorf("cannot write %q: %s", pending_->Path(), libraryText(sf_error_number(rc)));
  return pending_->Commit();
}

// ---------------------------------------------------------------------------

std::expected<AudioData, base::Error> ReadAudioFile(const std::string& path) {
  auto r = AudioReader::Open(path);
  if (!r) return std::unexpected(r.error());
  AudioData d;
  d.info = r->Info();
  const int ch = d.info.channels;
  std::vector<float> buf(static_cast<size_t>(4096 * ch));
  for (;;) {
    auto n = r->Read(buf.data(), 4096);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    d.samples.insert(d.samples.end(), buf.begin(), buf.begin() + *n * ch);
  }
  // The header's count gives way to what was really decoded, while announcedFrames keeps the
  // claim. Open guarantees at least one channel, so the division holds.
  d.info.frames = static_cast<int64_t>(d.samples.size()) / ch;
  d.shortfall = r->Shortfall();
  return d;
}

base::Error WriteAudioFile(const std::string& path, const AudioData& data, SampleFormat format) {
  auto w = AudioWriter::Create(path, data.info.channels, data.info.rate, data.info.format, format);
  if (!w) return w.error();
  // The length comes from the samples, not from info.frames; 7 stereo samples are written as 3
  // frames. Create has already refused a channel count of zero. Returning early leaves the output
  // uncommitted.
  if (base::Error err = w->Write(data.samples.data(), static_cast<int64_t>(data.samples.size()) / data.info.channels))
    return err;
  return w->Commit();
}

}  // namespace tools::host
