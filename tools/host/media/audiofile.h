// Audio files through libsndfile: a streaming reader and a writer that
// publishes its file only when it is complete (see PendingFile).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "tools/host/media/outputfile.h"

namespace tools::host {

struct AudioInfo {
  int channels = 0;
  int rate = 0;
  int64_t frames = 0;
  int format = 0;  // libsndfile major format | subtype
  // The frames the file's header announces, when it announces more than the
  // file holds (a truncated file); 0 otherwise.
  int64_t announcedFrames = 0;
};

// The samples of a format are integers (PCM, FLAC, ...), which clip at full
// scale, rather than floating-point numbers or a lossy code.
bool HoldsIntegers(int format);

// Samples at or beyond full scale: for integer formats those at their
// extreme codes (where clipped samples end up), for floating-point ones those
// beyond -1..1 (infinities are not counted: they are no level at all).
int64_t CountOvers(std::span<const float> samples, int format);

// "16-bit integer", "32-bit float", ... for messages.
std::string SampleTypeName(int format);

// The sample encodings an output can be asked for; Auto keeps the input's
// encoding where the output container can hold it.
enum class SampleFormat { Auto, Pcm16, Pcm24, Pcm32, Float, Double };

// "pcm16", "pcm24", "pcm32", "float", "double" (and "auto").
std::expected<SampleFormat, base::Error> ParseSampleFormat(std::string_view text);

class AudioReader {
 public:
  static std::expected<AudioReader, base::Error> Open(const std::string& path);
  AudioReader(AudioReader&&) noexcept;
  AudioReader& operator=(AudioReader&&) noexcept;
  ~AudioReader();

  const AudioInfo& Info() const { return info_; }
  const std::string& Path() const { return path_; }
  // Reads up to `frames` interleaved frames into out; 0 means the end. Where
  // a file stops decoding after some audio (a cut FLAC stream), that is its
  // end, and Shortfall says so; a file of which nothing decodes is an error.
  std::expected<int64_t, base::Error> Read(float* out, int64_t frames);

  // Once reading has ended: the sentence that says how the file fell short of
  // what its header announced (cut short, ending inside a frame, or decoding
  // stopped), or empty for a whole file.
  std::string Shortfall() const;

 private:
  AudioReader() = default;
  std::string path_;
  void* file_ = nullptr;  // SNDFILE*
  AudioInfo info_;
  int64_t read_ = 0;           // frames read so far
  bool partialFrame_ = false;  // the audio data ends inside a frame
  std::string damage_;         // why decoding stopped early, if it did
};

class AudioWriter {
 public:
  // Picks the container from the extension of path (.wav, .flac, .aiff, ...).
  // inputFormat is the reader's format, used by SampleFormat::Auto.
  static std::expected<AudioWriter, base::Error> Create(const std::string& path, int channels, int rate,
                                                          int inputFormat, SampleFormat sampleFormat);
  AudioWriter(AudioWriter&&) noexcept;
  AudioWriter& operator=(AudioWriter&&) noexcept;
  ~AudioWriter();

  base::Error Write(const float* interleaved, int64_t frames);
  // Finishes the file and moves it to its final name.
  base::Error Commit();

  // What the output does to the samples it was given, for the user to know:
  // the samples clipped at full scale (integer formats only) and the largest
  // magnitude among them.
  int64_t Clipped() const { return clipped_; }
  float ClippedPeak() const { return clippedPeak_; }
  // When SampleFormat::Auto could not keep the input's sample type, the
  // sentence that says what became of it; empty otherwise.
  const std::string& Conversion() const { return conversion_; }

 private:
  AudioWriter() = default;
  std::unique_ptr<PendingFile> pending_;
  void* file_ = nullptr;  // SNDFILE*
  int channels_ = 0;
  bool integers_ = false;
  int64_t clipped_ = 0;
  float clippedPeak_ = 0;
  std::string conversion_;
};

// The whole file at once (tests, analysis).
struct AudioData {
  AudioInfo info;
  std::vector<float> samples;  // interleaved
  std::string shortfall;       // AudioReader::Shortfall of the file read
};
std::expected<AudioData, base::Error> ReadAudioFile(const std::string& path);
base::Error WriteAudioFile(const std::string& path, const AudioData& data, SampleFormat format);

// The file extensions an output may have.
std::string_view OutputExtensions();

}  // namespace tools::host
