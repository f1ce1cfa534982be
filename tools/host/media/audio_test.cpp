// Audio files, pending outputs, spectra and the demo signal.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <sndfile.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"
#include "tools/host/media/audiofile.h"
#include "tools/host/media/outputfile.h"
#include "tools/host/media/spectrum.h"
#include "tools/host/media/synth.h"
#include "tools/host/media/termination.h"

// Every umask() call of the process passes through here on its way to the C
// library, so a test can see which masks were set while it watched.
namespace {
std::vector<mode_t>* masksSet = nullptr;
}  // namespace

extern "C" mode_t umask(mode_t mask) {
  using Fn = mode_t (*)(mode_t);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "umask"));
  if (masksSet) masksSet->push_back(mask);
  return real(mask);
}

namespace tools::host {
namespace {

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tarvik-host-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Names in the directory, hidden temporary files included.
  std::vector<std::string> Entries() const {
    std::vector<std::string> out;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    closedir(d);
    return out;
  }
  std::string dir_;
};

using PendingFileTest = TempDir;

TEST_F(PendingFileTest, AppearsOnlyWhenCommitted) {
  {
    auto f = PendingFile::Create(Path("out.bin"));
    ASSERT_TRUE(f) << f.error().Text();
    ASSERT_EQ(write(f->Fd(), "abc", 3), 3);
    EXPECT_EQ(Entries().size(), 1u);  // only the temporary file
    EXPECT_NE(access(Path("out.bin").c_str(), F_OK), 0);
  }
  EXPECT_TRUE(Entries().empty()) << "an abandoned output must leave nothing behind";

  ASSERT_FALSE(WriteFileAtomically(Path("out.bin"), std::string_view("hello")));
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.bin"});
  EXPECT_EQ(ReadWholeFile(Path("out.bin")).value(), "hello");
  struct stat st {};
  ASSERT_EQ(stat(Path("out.bin").c_str(), &st), 0);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "a committed file gets the usual permissions";
}

// Renders commit their outputs from several threads at once, so a commit must
// not change the umask even for a moment: a commit on another thread would
// take the passing value for the mask.
TEST_F(PendingFileTest, CommitLeavesTheUmaskAlone) {
  const mode_t before = umask(027);
  std::vector<mode_t> set;
  masksSet = &set;
  const base::Error err = WriteFileAtomically(Path("out.bin"), std::string_view("hello"));
  masksSet = nullptr;
  umask(before);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_THAT(set, testing::IsEmpty()) << "the commit set the umask";
  struct stat st {};
  ASSERT_EQ(stat(Path("out.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(PendingFileTest, ReplacingKeepsTheOldFileUntilCommit) {
  ASSERT_FALSE(WriteFileAtomically(Path("a"), std::string_view("old")));
  {
    auto f = PendingFile::Create(Path("a"));
    ASSERT_TRUE(f);
    ASSERT_EQ(write(f->Fd(), "new", 3), 3);
  }
  EXPECT_EQ(ReadWholeFile(Path("a")).value(), "old");
  EXPECT_FALSE(PendingFile::Create(dir_));  // a directory is no output
  EXPECT_FALSE(PendingFile::Create(Path("missing/x")));
}

// An output goes where its path leads: through symbolic links to the file
// they point to, into a device or a pipe as it is, and never over a file the
// user may not write. A file replaced keeps its permissions.
TEST_F(PendingFileTest, WritesWhereThePathLeadsAndKeepsPermissions) {
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  auto mode = [&](const std::string& name) {
    struct stat st {};
    return lstat(Path(name).c_str(), &st) == 0 ? st.st_mode : 0;
  };
  auto write = [&](const std::string& name, std::string_view text) { return WriteFileAtomically(Path(name), text); };

  // A file the user made read-only stays as it is.
  ASSERT_FALSE(write("ro", "old"));
  ASSERT_EQ(chmod(Path("ro").c_str(), 0444), 0);
  base::Error refused = write("ro", "new");
  ASSERT_TRUE(refused);
  EXPECT_THAT(refused.Text(), testing::HasSubstr("cannot write \"" + Path("ro") + "\": the file is write-protected "
                                                 "(mode 0444)"));
  EXPECT_EQ(ReadWholeFile(Path("ro")).value(), "old");

  // A replaced file keeps its mode, also when the umask would give another.
  ASSERT_FALSE(write("private", "old"));
  ASSERT_EQ(chmod(Path("private").c_str(), 0640), 0);
  ASSERT_FALSE(write("private", "new"));
  EXPECT_EQ(mode("private") & 07777, 0640u);

  // Links, also a chain of them and one that points to a file not made yet,
  // are written through; each stays a link.
  ASSERT_FALSE(write("sub/target", "old"));
  ASSERT_EQ(chmod(Path("sub/target").c_str(), 0600), 0);
  ASSERT_EQ(symlink("sub/target", Path("link").c_str()), 0);
  ASSERT_EQ(symlink("link", Path("link2").c_str()), 0);
  ASSERT_EQ(symlink("sub/later", Path("ahead").c_str()), 0);
  ASSERT_FALSE(write("link2", "new"));
  ASSERT_FALSE(write("ahead", "made"));
  EXPECT_TRUE(S_ISLNK(mode("link")) && S_ISLNK(mode("link2")) && S_ISLNK(mode("ahead")));
  EXPECT_EQ(ReadWholeFile(Path("sub/target")).value(), "new");
  EXPECT_EQ(mode("sub/target") & 07777, 0600u);
  EXPECT_EQ(ReadWholeFile(Path("sub/later")).value(), "made");

  // Devices are written directly, and their errors reported; a link to one
  // stays a link, and the device a device.
  ASSERT_EQ(symlink("/dev/full", Path("full").c_str()), 0);
  base::Error full = write("full", "data");
  ASSERT_TRUE(full);
  EXPECT_THAT(full.Text(), testing::HasSubstr(std::strerror(ENOSPC)));
  EXPECT_TRUE(S_ISLNK(mode("full")));
  // A node of the null device of our own (where the system lets us make one):
  // a faulty writer must not replace the system's.
  if (mknod(Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    EXPECT_FALSE(write("null", "gone"));
    EXPECT_TRUE(S_ISCHR(mode("null")));
  }

  // A pipe gets the bytes as they are written.
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = ReadWholeFile(Path("pipe")).value_or("read failed"); });
  const base::Error piped = write("pipe", "through the pipe");
  reader.join();
  EXPECT_FALSE(piped) << piped.Text();
  EXPECT_EQ(got, "through the pipe");

  // Nothing was left behind beside any of them.
  for (const std::string& dir : {dir_, Path("sub")}) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    }
  }
}

// Every signal that ends the process removes the outputs in progress: many
// of them, with long names, while writer threads keep creating and
// committing others. Each signal still ends the process as itself.
TEST_F(PendingFileTest, TerminationSignalsRemoveEveryTemporaryFile) {
  std::string deep = dir_;
  for (int i = 0; i < 14; ++i) {
    deep += "/" + std::string(200, static_cast<char>('a' + i));
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  auto leftovers = [&] {
    std::vector<std::string> temps;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_)) {
      if (e.path().filename().string().find(".tmp-") != std::string::npos) temps.push_back(e.path().string());
    }
    return temps;
  };
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXFSZ, SIGXCPU, SIGVTALRM,
                  SIGPROF, SIGIO, SIGPWR, SIGRTMIN + 3, SIGRTMAX}) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      std::vector<PendingFile> held;
      for (int i = 0; i < 300; ++i) {
        auto f = PendingFile::Create(Path("held-" + std::to_string(i)));
        if (!f) _exit(3);
        held.push_back(std::move(*f));
      }
      auto far = PendingFile::Create(deep + "/" + std::string(100, 'z'));
      if (!far) _exit(4);
      // Each writer says when it has committed its first file, and goes on
      // writing.
      const int readyFd = ready[1];
      for (int t = 0; t < 4; ++t) {
        std::thread([this, t, readyFd] {
          WorkerThread writer;
          for (int i = 0;; ++i) {
            const bool done = !WriteFileAtomically(Path(base::Format("w%d-%d", t, i % 20)), std::string_view("data"));
            if (done && i == 0 && write(readyFd, "w", 1) != 1) _exit(6);
          }
        }).detach();
      }
      if (write(ready[1], "x", 1) != 1) _exit(5);
      for (;;) pause();
    }
    close(ready[1]);
    // The held files are in place and every writer is at work.
    char c[5] = {};
    size_t got = 0;
    while (got < sizeof c) {
      const ssize_t n = read(ready[0], c + got, sizeof c - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ASSERT_EQ(got, sizeof c) << strsignal(sig) << ": the child did not get ready";
    close(ready[0]);
    ASSERT_EQ(kill(pid, sig), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << strsignal(sig) << ": status " << status;
    EXPECT_THAT(leftovers(), testing::IsEmpty()) << strsignal(sig);
    EXPECT_EQ(access(Path("w0-0").c_str(), F_OK), 0) << "the writers never committed";
  }
}

using AudioFileTest = TempDir;

AudioData ramp(int channels, int rate, int frames) {
  AudioData d;
  d.info = AudioInfo{channels, rate, frames, 0};
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) d.samples.push_back(static_cast<float>((i % 200) / 100.0 - 1.0) * (c ? -0.5f : 1.0f));
  }
  return d;
}

TEST_F(AudioFileTest, FloatWavRoundTripsExactly) {
  AudioData d = ramp(2, 44100, 1000);
  ASSERT_FALSE(WriteAudioFile(Path("x.wav"), d, SampleFormat::Auto));
  auto back = ReadAudioFile(Path("x.wav"));
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(back->info.channels, 2);
  EXPECT_EQ(back->info.rate, 44100);
  EXPECT_EQ(back->info.frames, 1000);
  EXPECT_EQ(back->samples, d.samples);
}

TEST_F(AudioFileTest, SampleFormatsFollowTheRequestOrTheInput) {
  AudioData d = ramp(1, 48000, 100);
  d.samples[10] = 1.7f;  // beyond full scale: integer formats clip rather than wrap
  ASSERT_FALSE(WriteAudioFile(Path("p16.wav"), d, SampleFormat::Pcm16));
  auto p16 = ReadAudioFile(Path("p16.wav")).value();
  EXPECT_NEAR(p16.samples[10], 1.0f, 1e-4);
  EXPECT_NEAR(p16.samples[50], d.samples[50], 1.0 / 32768);

  // Auto keeps the input's 16-bit encoding, also in another container.
  auto w = AudioWriter::Create(Path("same.flac"), 1, 48000, p16.info.format, SampleFormat::Auto);
  ASSERT_TRUE(w) << w.error().Text();
  ASSERT_FALSE(w->Write(p16.samples.data(), 100));
  ASSERT_FALSE(w->Commit());
  EXPECT_EQ(ReadAudioFile(Path("same.flac")).value().samples, p16.samples);

  auto bad = AudioWriter::Create(Path("x.flac"), 1, 48000, 0, SampleFormat::Float);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().Text().find("cannot hold float samples"), std::string::npos) << bad.error().Text();
}

TEST_F(AudioFileTest, UnfinishedWriterLeavesNothing) {
  {
    auto w = AudioWriter::Create(Path("half.wav"), 2, 48000, 0, SampleFormat::Auto);
    ASSERT_TRUE(w);
    std::vector<float> s(200, 0.25f);
    ASSERT_FALSE(w->Write(s.data(), 100));
  }
  EXPECT_TRUE(Entries().empty());
}

TEST_F(AudioFileTest, ErrorsSayWhatIsWrong) {
  ASSERT_FALSE(WriteFileAtomically(Path("noise.wav"), std::string_view("this is not audio at all, just text")));
  struct Case {
    std::string path;
    std::string message;
  };
  for (const Case& c : {Case{Path("missing.wav"), "No such file or directory"},
                        Case{Path("noise.wav"), "cannot read audio file"}, Case{dir_, "not a regular file"}}) {
    auto r = AudioReader::Open(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_NE(r.error().Text().find(c.message), std::string::npos) << r.error().Text();
  }
  for (const char* name : {"out.mp3", "out"}) {
    auto w = AudioWriter::Create(Path(name), 2, 48000, 0, SampleFormat::Auto);
    ASSERT_FALSE(w) << name;
    EXPECT_NE(w.error().Text().find("unsupported output file type"), std::string::npos) << w.error().Text();
  }
  EXPECT_TRUE(Entries().size() == 1) << "failed writers create nothing";
}

std::vector<float> sine(double hz, double amplitude, int rate, int frames, int channels) {
  std::vector<float> out;
  for (int i = 0; i < frames; ++i) {
    float v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate));
    for (int c = 0; c < channels; ++c) out.push_back(v);
  }
  return out;
}

TEST(Spectrum, BandLevelsFindASineWhereItIs) {
  std::vector<float> x = sine(1000, 1.0, 48000, 48000, 2);
  Levels l = MeasureLevels(x, 2, 48000);
  EXPECT_NEAR(l.peakDb, 0.0, 0.01);
  EXPECT_NEAR(l.rmsDb, -3.01, 0.01);
  // 1 kHz lies in the 400-2k band; the others see only window leakage.
  ASSERT_EQ(l.bandDb.size(), ReportBands().size());
  EXPECT_NEAR(l.bandDb[3], -3.01, 0.05);
  EXPECT_LT(l.bandDb[0], -100);
  EXPECT_LT(l.bandDb[4], -60);

  std::vector<float> low = sine(50, 0.5, 48000, 48000, 1);
  Levels ll = MeasureLevels(low, 1, 48000);
  EXPECT_NEAR(ll.bandDb[0], -9.03, 0.1);  // 0.5 amplitude: -6 dB below a full-scale sine
  std::vector<float> silence(1000, 0.0f);
  EXPECT_LT(MeasureLevels(silence, 1, 48000).rmsDb, -200);
}

// The level table reads the signal, not the sampling: tones in every band,
// one close to a band edge, give each band its tone's level at every rate.
TEST(Spectrum, BandLevelsAreTheSameAtEveryRate) {
  const std::pair<double, double> tones[] = {{55, 0.5}, {100, 0.25}, {250, 0.125}, {1000, 0.3}, {5000, 0.05}};
  for (int rate : {44100, 48000, 96000, 192000, 384000}) {
    std::vector<float> x(static_cast<size_t>(rate));
    for (size_t i = 0; i < x.size(); ++i) {
      double v = 0;
      for (auto [hz, amp] : tones) v += amp * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate);
      x[i] = static_cast<float>(v);
    }
    Levels l = MeasureLevels(x, 1, rate);
    for (size_t b = 0; b < std::size(tones); ++b) {
      const double want = 20 * std::log10(tones[b].second) - 3.0103;
      EXPECT_NEAR(l.bandDb[b], want, 0.05) << ReportBands()[b].label << " at " << rate << " Hz";
    }
  }
}

// A beat is measured as loud wherever it falls against the analysis windows:
// the same bursts, moved by a quarter of their period, give the same levels,
// and the bands add up to the mean square.
TEST(Spectrum, ABeatCountsAlikeWhereverItFalls) {
  const int rate = 8000, period = rate / 2, burst = rate / 10;
  auto beat = [&](int offset) {
    std::vector<float> x(static_cast<size_t>(rate) * 16);
    for (size_t i = 0; i < x.size(); ++i) {
      const int phase = static_cast<int>((i + static_cast<size_t>(offset)) % period);
      x[i] = phase < burst ? static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 100 * phase / rate)) : 0.0f;
    }
    return x;
  };
  const std::vector<float> onBeat = beat(0), offBeat = beat(period / 4);
  const Levels a = MeasureLevels(onBeat, 1, rate), b = MeasureLevels(offBeat, 1, rate);
  EXPECT_NEAR(a.bandDb[1], b.bandDb[1], 0.1);
  const Spectrum s = PowerSpectrum(onBeat, 1, rate);
  EXPECT_NEAR(ToDb(s.Band(0, rate / 2.0)), a.rmsDb, 0.1);
}

// A quiet band beside a loud one keeps its level: bands are differences of
// running sums, which must not lose the quiet band's digits.
TEST(Spectrum, BandsFarBelowTheLoudestKeepTheirLevel) {
  std::vector<float> x = sine(100, 1.0, 48000, 96000, 1);
  uint32_t state = 1;
  for (float& v : x) {
    state = state * 1664525u + 1013904223u;
    v += static_cast<float>(1e-6 * (static_cast<double>(state >> 8) / (1 << 23) - 1.0));
  }
  const Spectrum s = PowerSpectrum(x, 1, 48000);
  double direct = 0;
  for (size_t k = 0; k < s.power.size(); ++k) {
    const double hz = static_cast<double>(k) * s.BinHz();
    if (hz >= 2000 && hz < 20000) direct += s.power[k];
  }
  ASSERT_GT(direct, 0);
  EXPECT_NEAR(ToDb(s.Band(2000, 20000)), ToDb(direct), 0.01);
  EXPECT_LT(ToDb(direct), -120);
}

// Samples that are no number are counted and left out: one NaN must not turn
// every level into -inf, nor an infinity every level into +inf.
TEST(Spectrum, NonFiniteSamplesAreCountedAndLeftOut) {
  const std::vector<float> clean = sine(55, 0.5, 48000, 96000, 2);
  std::vector<float> bad = clean;
  bad[1000] = NAN;
  bad[50001] = INFINITY;
  bad[70000] = -INFINITY;
  const Levels want = MeasureLevels(clean, 2, 48000), got = MeasureLevels(bad, 2, 48000);
  EXPECT_EQ(want.nonFinite, 0);
  EXPECT_EQ(got.nonFinite, 3);
  EXPECT_NEAR(got.peakDb, want.peakDb, 0.01);
  EXPECT_NEAR(got.rmsDb, want.rmsDb, 0.01);
  EXPECT_NEAR(got.bandDb[0], want.bandDb[0], 0.05);
  EXPECT_EQ(CountOvers(bad, SF_FORMAT_WAV | SF_FORMAT_FLOAT), 0);
}

TEST(Spectrum, FFTMatchesTheDirectTransform) {
  std::vector<std::complex<double>> a(16);
  for (int i = 0; i < 16; ++i) a[i] = {std::cos(i * 0.7) + 0.1 * i, std::sin(i * 1.3)};
  std::vector<std::complex<double>> want(16);
  for (int k = 0; k < 16; ++k) {
    for (int n = 0; n < 16; ++n) want[k] += a[n] * std::polar(1.0, -2 * std::numbers::pi * k * n / 16);
  }
  FFT(a);
  for (int k = 0; k < 16; ++k) EXPECT_LT(std::abs(a[k] - want[k]), 1e-9) << k;
}

TEST(DemoInput, IsDeterministicAndCoversBassAndTop) {
  DemoInput opts{48000, 2.0};
  std::vector<float> a = SynthesizeDemoInput(opts), b = SynthesizeDemoInput(opts);
  ASSERT_EQ(a.size(), 2u * 96000);
  EXPECT_EQ(a, b);
  Levels l = MeasureLevels(a, 2, 48000);
  EXPECT_NEAR(l.peakDb, -3.0, 0.01);
  // Bass line and kick dominate, with an audible upper part.
  EXPECT_GT(l.bandDb[0], -30);
  EXPECT_GT(l.bandDb[1], -30);
  EXPECT_GT(l.bandDb[4], -45);
  // The stereo field is not mono: the upper part is spread.
  double diff = 0;
  for (size_t i = 0; i < a.size(); i += 2) diff += std::abs(a[i] - a[i + 1]);
  EXPECT_GT(diff, 1.0);
}

}  // namespace
}  // namespace tools::host
