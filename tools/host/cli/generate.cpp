// generate: the built-in demo input.
#include "tools/host/cli/options.h"

#include "base/format.h"
#include "tools/host/media/audiofile.h"
#include "tools/host/media/synth.h"

namespace tools::host {

namespace {

// All options are checked before any audio is made, so a bad value leaves no output file behind.
int runGenerate(const std::vector<std::string>& argv) {
  auto a = ParseArgs(argv, {{"seconds", true, 0}, {"rate", true, 0}, {"format", true, 0}, {"quiet", false, 'q'}});
  if (!a) return Fail(a.error(), "generate");
  if (a->Positional().size() != 1) return Fail(base::Error::Wrap("generate takes one output file", ErrUsage), "generate");
  // Starts with the default length and rate; the options below replace just what was given.
  DemoInput d;
  if (auto v = a->Value("seconds")) {
    auto s = ParseDoubleOption("seconds", *v, 0.01, 3600);
    if (!s) return Fail(s.error(), "generate");
    d.seconds = *s;
  }
  if (auto v = a->Value("rate")) {
    auto n = ParseIntOption("rate", *v, 8000, 768000);
    if (!n) return Fail(n.error(), "generate");
    d.rate = *n;
  }
  SampleFormat format = SampleFormat::Auto;
  if (auto v = a->Value("format")) {
    // The parser's message is kept but wrapped as ErrUsage, so an unknown format counts as bad
    // usage.
    auto f = ParseSampleFormat(*v);
    if (!f) return Fail(base::Error::Wrap(f.error().Text(), ErrUsage), "generate");
    format = *f;
  }
  AudioData data;
  data.info = AudioInfo{2, d.rate, 0, 0};
  data.samples = SynthesizeDemoInput(d);
  // The frame count is taken from the samples actually made, not from seconds times rate, so
  // header and data cannot disagree through rounding. The samples of both channels are counted
  // together: 768000 samples are 384000 frames.
  data.info.frames = static_cast<int64_t>(data.samples.size() / 2);
  const std::string& path = a->Positional()[0];
  if (base::Error err = WriteAudioFile(path, data, format)) return Fail(err, "generate");
  // --quiet drops this line only; errors are still reported.
  if (!a->Has("quiet")) Out(base::Format("wrote %s: %.2f s of stereo audio at %d Hz\n", path, d.seconds, d.rate));
  return 0;
}

}  // namespace

extern const Command GenerateCommand = {
    "generate", "write the built-in demo input (bass line, kick, upper part)",
     "usage: tarvik-host generate OUT [--seconds S] [--rate HZ] [--format F] [--quiet]\n\n"
     "Writes a deterministic stereo groove at 120 BPM (default 8 s at 48000 Hz):\n"
     "bass line, kick and upper part. --format picks the samples as for render\n"
     "(default: 32-bit float where the file type holds them).\n",
    runGenerate};

}  // namespace tools::host
