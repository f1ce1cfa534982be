// tarvik-host through its command line. Every expectation about what a
// plug-in should produce comes from driving the same bundle with the test
// host harness, which shares no code with tarvik-host.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"
#include "tests/host/host.h"
#include "tests/support/xvfb/xvfb.h"
#include "tools/host/media/audiofile.h"
#include "tools/host/media/image.h"
#include "tools/host/media/outputfile.h"
#include "tools/host/media/synth.h"
#include "tools/host/text/json.h"
#include "tools/host/vst/preset.h"

extern char** environ;

namespace {

namespace th = tarvik::testhost;
namespace abi = tarvik::vst3::abi;
using ::testing::HasSubstr;
using tools::host::AudioData;
using tools::host::AudioInfo;

const std::string kHost = TARVIK_HOST_PROGRAM;
const std::string kTestBundle = TARVIK_TEST_BUNDLE;

// ---------------------------------------------------------------------------
// Running the program

struct Result {
  // Stays -1 when the pipes or the process could not be created, which no exit code or signal
  // produces.
  int status = -1;
  std::string out, err;
};

// Runs argv[0] with the arguments; env entries ("NAME=value", or "NAME=" to
// remove NAME) adjust the environment.
Result run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  int outPipe[2], errPipe[2];
  // The close-on-exec flag keeps the original pipe ends out of the child. The copies that dup2
  // makes as descriptors 1 and 2 do not carry the flag, so they are what the child writes to.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
  std::vector<std::string> envStore;
  // Names are compared up to and including '=', so an entry for DISPLAY= replaces DISPLAY=:0 but
  // leaves a longer name such as DISPLAY_X=1 alone.
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    bool replaced = false;
    for (const std::string& o : env) {
      if (kv.substr(0, kv.find('=') + 1) == o.substr(0, o.find('=') + 1)) replaced = true;
    }
    if (!replaced) envStore.push_back(kv);
  }
  for (const std::string& o : env) {
    // An entry ending in '=' has already suppressed the inherited variable and is not added back,
    // which removes it. Entries must not be empty, since back() needs a character.
    if (o.back() != '=') envStore.push_back(o);
  }
  std::vector<char*> envp, args;
  // The pointers go into envStore's strings, so envStore must not grow after this point.
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStore = argv;
  for (auto& a : argStore) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent's copies of the write ends have to go, or the reads below would never see end of
  // file after the child exits.
  close(outPipe[1]);
  close(errPipe[1]);
  Result r;
  if (rc != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    r.err = std::strerror(rc);
    return r;
  }
  // Both pipes are watched together. Reading one to its end first could block for good, with the
  // child stuck writing into the other once that is full.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        // poll ignores negative descriptors, so a finished pipe takes no further part while the
        // other is drained.
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Follows the shell's convention: an exit code is passed on, and death by a signal becomes 128
  // plus its number, so SIGKILL (9) reads as 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

Result host(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
  args.insert(args.begin(), kHost);
  return run(args, env);
}

// Starts the host without waiting for it; its output goes nowhere.
pid_t start(std::vector<std::string> args) {
  // The caller owns the process and has to wait for it; a return of -1 means it was never started.
  args.insert(args.begin(), kHost);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // Passes this process's current environment, so a setenv or unsetenv made before the call
  // reaches the host.
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

std::string describe(const Result& r) { return "status " + std::to_string(r.status) + "\nout:\n" + r.out + "\nerr:\n" + r.err; }

// ---------------------------------------------------------------------------
// Files

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the six X characters in place with the name it
    // chose.
    char tmpl[] = "/tmp/tarvik-cli-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

  std::string Path(const std::string& name) const { return dir + "/" + name; }

  std::vector<std::string> Entries() const {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    closedir(d);
    // readdir gives no particular order; sorting lets two listings be compared directly.
    std::sort(out.begin(), out.end());
    return out;
  }

  // A deterministic input (32-bit float in a .wav, the container's default otherwise).
  std::string Input(const std::string& name, double seconds = 0.5, int channels = 2) {
    AudioData d;
    tools::host::DemoInput opts{48000, seconds};
    std::vector<float> stereo = tools::host::SynthesizeDemoInput(opts);
    // The synthesized signal is interleaved stereo, so half the number of samples is the frame
    // count: 0.5 s gives 48000 samples and 24000 frames. A mono file takes the left sample of each
    // frame.
    d.info = AudioInfo{channels, 48000, static_cast<int64_t>(stereo.size() / 2), 0};
    for (size_t i = 0; i < stereo.size(); i += 2) {
      d.samples.push_back(stereo[i]);
      if (channels == 2) d.samples.push_back(stereo[i + 1]);
    }
    std::string p = Path(name);
    // WriteAudioFile returns an error or nothing, so a false result is success.
    EXPECT_FALSE(tools::host::WriteAudioFile(p, d, tools::host::SampleFormat::Auto));
    return p;
  }

  void Write(const std::string& name, const std::string& text) {
    // The stream is a temporary and closes at the end of the statement, so the file is complete on
    // disk before the host is started.
    std::ofstream(Path(name)) << text;
  }

  std::string dir;
};

uint64_t fileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Where the chunk with this tag starts in the file (the tag's offset), or -1.
int64_t chunkStart(const std::string& path, std::string_view tag) {
  std::ifstream f(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // Searches the raw bytes for the first match and does not walk the chunks, so it suits tags that
  // stand before the sample data.
  const size_t at = bytes.find(tag);
  return at == std::string::npos ? -1 : static_cast<int64_t>(at);
}

AudioData readAudio(const std::string& path) {
  auto d = tools::host::ReadAudioFile(path);
  // On failure the test is marked failed but goes on with an empty recording, so the caller's
  // comparisons still run.
  EXPECT_TRUE(d) << (d ? "" : d.error().Text());
  return d ? *d : AudioData{};
}

// ---------------------------------------------------------------------------
// The harness's rendering of a file, block by block, as the reference.

struct HarnessChange {
  // Counted from the start of the input, not of a block. A list of changes must be sorted by this
  // field, as harnessRender walks it once with a single cursor.
  int64_t frame;
  uint32_t id;
  double value;
};

// Settings are (id, plain value) pairs converted by the plug-in itself.
std::vector<float> harnessRender(const std::string& bundle, const AudioData& in, int block,
                                 const std::vector<std::pair<uint32_t, double>>& plainSettings,
                                 const std::vector<HarnessChange>& changes, int program = -1) {
  // Goes through the life of a plug-in in the order a host must follow: load, create the first
  // class, initialize, set parameters, set up, activate, process, stop, terminate. The result is
  // interleaved stereo, input length plus tail.
  th::Module m(bundle);
  EXPECT_TRUE(m.Ok()) << m.Error();
  abi::IPluginFactory* f = m.Factory();
  abi::PClassInfo ci{};
  f->lpVtbl->getClassInfo(f, 0, &ci);
  th::Instance inst(f, ci.cid);
  EXPECT_TRUE(inst.Ok());
  EXPECT_EQ(inst.component->lpVtbl->initialize(inst.component, nullptr), abi::kResultOk);
  abi::IEditController* ctl = inst.controller;
  // The program is chosen before the single settings, so a setting given along with it wins over
  // the value the program brings. The default of -1 leaves the program parameter untouched.
  if (program >= 0) {
    // The program-change parameter is the one flagged so.
    for (int32_t i = 0; i < ctl->lpVtbl->getParameterCount(ctl); ++i) {
      abi::ParameterInfo pi{};
      ctl->lpVtbl->getParameterInfo(ctl, i, &pi);
      if (pi.flags & abi::kIsProgramChange) {
        ctl->lpVtbl->setParamNormalized(ctl, pi.id, ctl->lpVtbl->plainParamToNormalized(ctl, pi.id, program));
      }
    }
  }
  for (auto [id, plain] : plainSettings) {
    ctl->lpVtbl->setParamNormalized(ctl, id, ctl->lpVtbl->plainParamToNormalized(ctl, id, plain));
  }
  // The setup has to come before setActive, since a plug-in allocates for the block size and
  // sample rate when it is activated.
  abi::ProcessSetup setup{abi::kOffline, abi::kSample32, block, static_cast<double>(in.info.rate)};
  EXPECT_EQ(inst.processor->lpVtbl->setupProcessing(inst.processor, &setup), abi::kResultOk);
  EXPECT_EQ(inst.component->lpVtbl->setActive(inst.component, 1), abi::kResultOk);
  inst.processor->lpVtbl->setProcessing(inst.processor, 1);
  // Asked for after activation, when the settings are in place. The loop then feeds that many
  // frames of silence after the input, so what still rings out is collected too.
  const int64_t tail = inst.processor->lpVtbl->getTailSamples(inst.processor);

  th::Block b({2}, {2}, block);
  std::vector<float> out;
  const int64_t frames = in.info.frames, total = frames + tail;
  size_t next = 0;
  for (int64_t pos = 0; pos < total; pos += block) {
    // The last block is usually short: 24077 frames in blocks of 256 make 94 full blocks and one
    // of 13.
    int n = static_cast<int>(std::min<int64_t>(block, total - pos));
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < n; ++i) {
        int64_t f = pos + i;
        // A mono input is copied to both channels, and past the end of the input both get zeros.
        int src = in.info.channels == 1 ? 0 : c;
        b.In(0, c)[i] = f < frames ? in.samples[static_cast<size_t>(f * in.info.channels + src)] : 0.0f;
      }
    }
    // The block object is reused, and changes left in it from the last round would be applied
    // again.
    b.changes.Clear();
    // The plug-in expects one queue per parameter, each with its points in time order. The sorted
    // list is therefore grouped by id here, and queues appear in the order in which their
    // parameter first changes.
    std::vector<std::pair<uint32_t, std::vector<std::pair<int32_t, double>>>> queues;
    while (next < changes.size() && changes[next].frame < pos + n) {
      const HarnessChange& c = changes[next++];
      auto it = std::find_if(queues.begin(), queues.end(), [&](auto& q) { return q.first == c.id; });
      if (it == queues.end()) {
        queues.push_back({c.id, {}});
        it = queues.end() - 1;
      }
      // Offsets are relative to the block: a change at frame 576 with blocks of 256 falls into the
      // block starting at 512 and gets offset 64.
      it->second.push_back({static_cast<int32_t>(c.frame - pos), c.value});
    }
    for (auto& q : queues) b.changes.Add(q.first, q.second);
    // Processes exactly n frames, so a short last block does not add frames beyond the total.
    EXPECT_EQ(inst.processor->lpVtbl->process(inst.processor, b.Data(n)), abi::kResultOk);
    for (int i = 0; i < n; ++i) {
      out.push_back(b.Out(0, 0)[i]);
      out.push_back(b.Out(0, 1)[i]);
    }
  }
  inst.StopProcessing();
  inst.component->lpVtbl->terminate(inst.component);
  return out;
}

// ---------------------------------------------------------------------------
// render

TEST_F(CliTest, RenderMatchesTheHarnessBlockForBlock) {
  // The automation file is deliberately out of time order. The expected changes are listed by
  // frame, so the host has to sort them.
  std::string in = Input("in.wav");
  AudioData input = readAudio(in);
  Write("auto.txt",
        "# gain steps inside blocks and on a block boundary\n"
        "0      Gain=norm:0.25\n"
        "1000   Gain=norm:0.75\n"
        "1s     Gain=norm:0.1\n"   // past the end and the tail: reported, not applied
        "768    Gain=0.5\n"
        "12ms   Gain=norm:0.9\n");  // frame 576
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<uint32_t, double>> settings;
    std::vector<HarnessChange> changes;
  };
  // With blocks of 256, frame 576 is offset 64 of the third block, 768 is the very start of the
  // fourth and 1000 is offset 232 in it. An error in splitting changes over blocks would shift the
  // samples.
  std::vector<Case> cases = {
      {"plain", {}, {}, {}},
      {"setting", {"--param", "Gain=0.3"}, {{0, 0.3}}, {}},
      {"automation",
       {"--automation", Path("auto.txt")},
       {},
       {{0, 0, 0.25}, {576, 0, 0.9}, {768, 0, 0.5}, {1000, 0, 0.75}}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"render", kTestBundle, in, Path(std::string(c.name) + ".wav"), "--block", "256"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = host(args);
    ASSERT_EQ(r.status, 0) << c.name << ": " << describe(r);
    AudioData got = readAudio(Path(std::string(c.name) + ".wav"));
    // The settings go in as plain values, which the plug-in converts, and the changes as
    // normalized ones, which are passed through as they are.
    std::vector<float> want = harnessRender(kTestBundle, input, 256, c.settings, c.changes);
    EXPECT_EQ(got.info.channels, 2);
    // The plug-in's tail (77 samples) follows the input.
    EXPECT_EQ(got.info.frames, input.info.frames + 77) << c.name;
    EXPECT_TRUE(got.samples == want) << c.name << ": the host's render differs from the harness";
  }
  Result r = host({"render", kTestBundle, in, Path("late.wav"), "--automation", Path("auto.txt")});
  EXPECT_THAT(r.err, HasSubstr("1 automation change lies past the end of the input and was not applied (" +
                               Path("auto.txt") + " line 4)"));
}

TEST_F(CliTest, RampsGlideInSmallSteps) {
  std::string in = Input("in.wav", 0.5, 1);
  // The gain starts at 1 from the first line and the ramp takes it to 0 at 0.25 s, which is frame
  // 12000 at 48000 Hz.
  Write("ramp.txt", "0 Gain=norm:1\n0.25s ramp Gain=norm:0\n");
  Result r = host({"render", kTestBundle, in, Path("out.wav"), "--automation", Path("ramp.txt"), "--block", "100"});
  ASSERT_EQ(r.status, 0) << describe(r);
  AudioData input = readAudio(in), out = readAudio(Path("out.wav"));
  ASSERT_EQ(out.info.channels, 2);
  // out = in × gain; the gain falls from 1 to 0 over 12000 frames.
  int checked = 0;
  for (int64_t i = 0; i < 12000; ++i) {
    float x = input.samples[static_cast<size_t>(i)];
    // Dividing by a sample close to zero would magnify rounding, so quiet samples are left out.
    if (std::abs(x) < 0.05f) continue;
    double gain = out.samples[static_cast<size_t>(2 * i)] / x;
    // Allows the gain to trail the ideal line by 40 frames, about 0.0033. Steps of 32 frames, as
    // the next test rebuilds them, fit within that.
    EXPECT_NEAR(gain, 1.0 - i / 12000.0, 40.0 / 12000) << "frame " << i;
    EXPECT_EQ(out.samples[2 * i], out.samples[2 * i + 1]) << "a mono input feeds both channels";
    ++checked;
  }
  // Makes sure the skipping of quiet samples did not leave the comparison with next to nothing to
  // check.
  EXPECT_GT(checked, 1000);
  // After the ramp arrives the gain is exactly 0, so the output is exactly 0 as well and needs no
  // tolerance.
  for (int64_t i = 12000; i < input.info.frames; ++i) ASSERT_EQ(out.samples[static_cast<size_t>(2 * i)], 0.0f);
}

TEST_F(CliTest, ALongRampCostsNoMoreThanItsRenderedPart) {
  // A ramp over more than a day, of which the input covers the first 0.3 s:
  // its changes are those the ramp makes in that time and no more.
  std::string in = Input("in.wav", 0.3);
  Write("ramp.txt", "0 Gain=norm:0\n100000s ramp Gain=norm:1\n");
  // Starts with the program's path because run takes the full argument list. Under the shell, the
  // first argument after the script becomes $0 and the rest $@, and exec replaces the shell, so
  // the limit and the exit status belong to the host itself.
  std::vector<std::string> args = {kHost, "render", kTestBundle, in, Path("out.wav"), "--automation", Path("ramp.txt")};
#ifndef __SANITIZE_ADDRESS__
  // Every change of the whole ramp would take 2.4 GB.
  args.insert(args.begin(), {"/bin/sh", "-c", "ulimit -v 1000000; exec \"$0\" \"$@\""});
#endif
  Result r = run(args);
  ASSERT_EQ(r.status, 0) << describe(r);
  EXPECT_THAT(r.err, HasSubstr("1 ramp arrives past the end of the input; it glided as far as the input goes (" +
                               Path("ramp.txt") + " line 2)"));
  EXPECT_THAT(r.err, Not(HasSubstr("was not applied")));
  AudioData input = readAudio(in);
  std::vector<HarnessChange> changes = {{0, 0, 0.0}};
  // The ramp spans 4.8 billion frames, which at one step per 32 frames would be 150 million
  // changes.
  const double span = 100000.0 * 48000;
  // Rebuilds just the steps inside input and tail: 14400 + 77 = 14477 frames give steps from 32 up
  // to 14464, 452 in all. Each value is the ramp's position at that frame, far below 0.00001.
  for (int64_t f = 32; f < input.info.frames + 77; f += 32) changes.push_back({f, 0, f / span});
  EXPECT_TRUE(readAudio(Path("out.wav")).samples == harnessRender(kTestBundle, input, 512, {}, changes));
}

TEST_F(CliTest, SeveralInputsRenderInParallelLikeSingleRenders) {
  ASSERT_EQ(mkdir(Path("out").c_str(), 0755), 0);
  // One stereo, one mono and one FLAC input of different lengths, so the jobs finish at different
  // times and mixing them up would show in the samples.
  std::vector<std::string> ins = {Input("a.wav", 0.3), Input("b.wav", 0.2, 1), Input("c.flac", 0.25)};
  std::vector<std::string> args = {"render", kTestBundle, "--out-dir", Path("out"), "--param", "Gain=0.5", "--jobs", "3"};
  args.insert(args.end(), ins.begin(), ins.end());
  Result r = host(args);
  ASSERT_EQ(r.status, 0) << describe(r);
  for (std::string name : {"a.wav", "b.wav", "c.flac"}) {
    // The single render goes to a file of the same type as the parallel one, so both pass through
    // the same sample format before they are compared.
    Result single = host({"render", kTestBundle, Path(name), Path("single-" + name), "--param", "Gain=0.5"});
    ASSERT_EQ(single.status, 0) << describe(single);
    EXPECT_EQ(readAudio(Path("out/" + name)).samples, readAudio(Path("single-" + name)).samples) << name;
    EXPECT_THAT(r.out, HasSubstr(Path(name) + " -> "));
  }
  // The two paths name the same file in different spellings. What matters is that both would end
  // up as out/a.wav, which the host must notice before one overwrites the other.
  Result dup = host({"render", kTestBundle, "--out-dir", Path("out"), ins[0], Path("out/../a.wav")});
  EXPECT_NE(dup.status, 0);
  EXPECT_THAT(dup.err, HasSubstr("would both be written to"));
}

TEST_F(CliTest, RendersSayWhatHappenedToTheAudio) {
  // A mono float input beyond full scale in 300 samples, by up to 6 dB; it
  // feeds both output channels, so 600 output samples clip.
  AudioData hot;
  hot.info = AudioInfo{1, 48000, 4800, 0};
  // The first 300 samples alternate in sign and grow from 1 + 1/300 to exactly 2, so each of them
  // exceeds full scale and the peak is 20·log10(2) = 6.02 dB. The rest stay at 0.5 and cannot
  // clip.
  for (int i = 0; i < 4800; ++i) {
    hot.samples.push_back(i < 300 ? (i % 2 ? -1.0f : 1.0f) * (1.0f + (i + 1) / 300.0f) : 0.5f);
  }
  ASSERT_FALSE(tools::host::WriteAudioFile(Path("hot.wav"), hot, tools::host::SampleFormat::Float));
  // Files cut short, each announcing 24000 frames (0.50 s) in its header:
  // on a frame boundary, inside a frame, right after the header, and a FLAC
  // stream that stops decoding.
  std::string in = Input("in.wav", 0.5);
  AudioData half = readAudio(in);
  // Cuts a freshly written file at a given number of bytes into its sample data, leaving the
  // length in the header as it was. skip covers what lies between the tag and the first sample: 8
  // bytes in a WAV data chunk, 16 in an AIFF SSND chunk.
  auto cut = [&](const std::string& name, tools::host::SampleFormat format, const char* chunk, int skip,
                 int64_t bytes) {
    ASSERT_FALSE(tools::host::WriteAudioFile(Path(name), half, format));
    const int64_t start = chunkStart(Path(name), chunk);
    // An ASSERT in here leaves only the lambda; the test itself goes on to the next file.
    ASSERT_GE(start, 0) << name;
    ASSERT_EQ(truncate(Path(name).c_str(), start + skip + bytes), 0);
  };
  using tools::host::SampleFormat;
  // A stereo frame has 4 bytes in 16-bit and 8 in float, so these lengths keep 10000 of 24000
  // frames, which is 0.208 s and is shown as 0.21. The extra 1 and 3 bytes below end the file in
  // the middle of a frame.
  cut("short.wav", SampleFormat::Pcm16, "data", 8, 4 * 10000);
  cut("odd.wav", SampleFormat::Pcm16, "data", 8, 4 * 10000 + 1);
  cut("inside.wav", SampleFormat::Float, "data", 8, 8 * 10000 + 3);
  cut("header.wav", SampleFormat::Pcm16, "data", 8, 0);
  cut("short.aiff", SampleFormat::Pcm16, "SSND", 16, 4 * 10000);
  // Compressed data has no fixed size per frame, so the cut is placed by file size: an eighth of
  // the float WAV, a little over 24000 bytes.
  cut("short.flac", SampleFormat::Pcm16, "fLaC", 0, static_cast<int64_t>(fileSize(in) / 8));

  struct Case {
    std::vector<std::string> args;
    std::string out, err;  // expected in standard output and standard error
    std::string errEnd = "";  // and this further on in the same line
  };
  // The cut inputs still render successfully with a warning. The FLAC case is checked in two
  // pieces, because how many frames decode before the cut is not known in advance.
  const std::vector<Case> cases = {
      {{Path("hot.wav"), Path("hot16.wav"), "--format", "pcm16"}, "",
       "hot16.wav: the output clipped 600 samples at full scale (peak 6.0 dB over); lower the level or write float "
       "samples (--format float)"},
      {{Path("hot.wav"), Path("hot.flac")}, "",
       "hot.flac: .flac cannot hold 32-bit float samples; they are written as 24-bit integer samples, which clip at "
       "full scale"},
      {{Path("short.wav"), Path("short-out.wav")}, "",
       "short.wav is shorter than its header says (truncated?): it holds 0.21 s (10000 frames) of the 0.50 s (24000 "
       "frames) announced; only that part was rendered"},
      {{Path("odd.wav"), Path("odd-out.wav")}, "",
       "odd.wav is shorter than its header says (truncated?): it holds 0.21 s (10000 frames) of the 0.50 s (24000 "
       "frames) announced and ends inside a frame; only that part was rendered"},
      {{Path("inside.wav"), Path("inside-out.wav")}, "",
       "inside.wav is shorter than its header says (truncated?): it holds 0.21 s (10000 frames) of the 0.50 s (24000 "
       "frames) announced and ends inside a frame; only that part was rendered"},
      {{Path("header.wav"), Path("header-out.wav")}, "",
       "header.wav is shorter than its header says (truncated?): it holds 0.00 s (0 frames) of the 0.50 s (24000 "
       "frames) announced; only that part was rendered"},
      {{Path("short.aiff"), Path("aiff-out.wav")}, "",
       "short.aiff is shorter than its header says (truncated?): it holds 0.21 s (10000 frames) of the 0.50 s (24000 "
       "frames) announced; only that part was rendered"},
      {{Path("short.flac"), Path("flac-out.wav")}, "", "short.flac stops decoding after ",
       "of the 0.50 s (24000 frames) announced: flac decoder lost sync (truncated or damaged?); only that part was "
       "rendered"},
      {{in, Path("slow.wav"), "--rate", "24000"},
       "in.wav holds 0.50 s at 48000 Hz; read at 24000 Hz without resampling, they last 1.00 s", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"render", kTestBundle};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = host(args);
    EXPECT_EQ(r.status, 0) << describe(r);
    if (!c.out.empty()) {
      EXPECT_THAT(r.out, HasSubstr(c.out));
    }
    // A case without an expected warning must print none at all, so a needless warning fails the
    // test too.
    if (c.err.empty()) {
      EXPECT_THAT(r.err, ::testing::Not(HasSubstr("warning"))) << c.args[1];
    } else {
      EXPECT_THAT(r.err, HasSubstr("warning: " + Path("") + c.err));
      // Takes the rest of the line from where the message starts, so errEnd has to follow on that
      // same line and cannot match another warning.
      const std::string line = r.err.substr(r.err.find(c.err), r.err.find('\n', r.err.find(c.err)) - r.err.find(c.err));
      EXPECT_THAT(line, HasSubstr(c.errEnd));
    }
  }
  // What was rendered of the cut FLAC stream is what decodes of it.
  AudioData flacOut = readAudio(Path("flac-out.wav"));
  // The exact count depends on where the decoder gives up, so only bounds are checked: a good part
  // was kept, and less than the whole.
  EXPECT_GT(flacOut.info.frames, 4000);
  EXPECT_LT(flacOut.info.frames, 24000);
  Result cutAnalysis = host({"analyze", Path("inside.wav")});
  EXPECT_EQ(cutAnalysis.status, 0) << describe(cutAnalysis);
  EXPECT_THAT(cutAnalysis.err, HasSubstr("inside.wav is shorter than its header says (truncated?): it holds 0.21 s "
                                         "(10000 frames) of the 0.50 s (24000 frames) announced and ends inside a "
                                         "frame; only that part was analysed"));
  // A float output keeps them.
  Result quiet = host({"render", kTestBundle, Path("hot.wav"), Path("hot-float.wav")});
  EXPECT_THAT(quiet.err, ::testing::Not(HasSubstr("warning")));

  // The analysis marks the overs: the clipped 16-bit file at its extreme
  // codes, the float file beyond full scale.
  Result a = host({"analyze", Path("hot16.wav"), Path("hot-float.wav"), in});
  ASSERT_EQ(a.status, 0) << describe(a);
  EXPECT_THAT(a.out, HasSubstr("file       peak  overs  RMS"));
  // Clipped samples sit at full scale and so show a peak of 0.0, while the float file keeps its
  // 6.0 dB. Both count 600, as each of the 300 loud input samples was written to two channels.
  EXPECT_THAT(a.out, ::testing::ContainsRegex("hot16 +0\\.0 +600 "));
  EXPECT_THAT(a.out, ::testing::ContainsRegex("hot-float +6\\.0 +600 "));
  EXPECT_THAT(a.out, ::testing::ContainsRegex("in +-[0-9.]+ +- "));
  Result plain = host({"analyze", in});
  // The overs column appears only when some file in the table has any.
  EXPECT_THAT(plain.out, ::testing::Not(HasSubstr("overs")));
}

// The level table shows the signal: the same tone gives the same row at
// every rate, and a NaN sample is counted instead of silencing the file.
TEST_F(CliTest, AnalyzeShowsTheSameSignalAlikeAtEveryRateAndCountsNonFiniteSamples) {
  std::vector<std::string> args = {"analyze"};
  for (int rate : {44100, 96000, 384000}) {
    AudioData d;
    d.info = AudioInfo{1, rate, rate, 0};
    // One second holds 55 whole cycles. With an amplitude of 0.5 the peak is -6.02 dB and the RMS
    // level -9.03 dB at any rate, and 55 Hz lies inside the 20-60 Hz band, so that column shows
    // the same level.
    for (int i = 0; i < rate; ++i) d.samples.push_back(static_cast<float>(0.5 * std::sin(2 * M_PI * 55.0 * i / rate)));
    // A single NaN would spread through any sum it enters. The row for this file must still show
    // the same levels as the others, with a 1 in the non-finite column.
    if (rate == 96000) d.samples[500] = NAN;
    const std::string name = "tone" + std::to_string(rate) + ".wav";
    ASSERT_FALSE(tools::host::WriteAudioFile(Path(name), d, tools::host::SampleFormat::Float));
    args.push_back(Path(name));
  }
  Result r = host(args);
  ASSERT_EQ(r.status, 0) << describe(r);
  EXPECT_THAT(r.out, HasSubstr("file        peak  non-finite  RMS   20-60 Hz"));
  for (const char* row : {"tone44100   -6.0  -           -9.0  -9.0 ", "tone96000   -6.0  1           -9.0  -9.0 ",
                          "tone384000  -6.0  -           -9.0  -9.0 "}) {
    EXPECT_THAT(r.out, HasSubstr(row)) << r.out;
  }
  EXPECT_THAT(r.out, HasSubstr("non-finite: samples that are NaN or infinite"));
}

TEST_F(CliTest, AnalyzePlotsAsPNGOrSVG) {
  std::string in = Input("in.wav", 0.5);
  ASSERT_EQ(host({"render", kTestBundle, in, Path("out.wav"), "--param", "Gain=0.5"}).status, 0);
  Result png = host({"analyze", in, Path("out.wav"), "--plot", Path("plot.png"), "--title", "Gain ½"});
  ASSERT_EQ(png.status, 0) << describe(png);
  auto img = tools::host::ReadPNG(Path("plot.png"));
  ASSERT_TRUE(img) << img.error().Text();
  // The plot's size when none is asked for on the command line.
  EXPECT_EQ(img->width, 1280);
  EXPECT_EQ(img->height, 720);
  Result svg = host({"analyze", in, Path("out.wav"), "--plot", Path("plot.svg"), "--title", "Gain ½",
                     "--label", "in", "--label", "Klöppelwind"});
  ASSERT_EQ(svg.status, 0) << describe(svg);
  auto doc = tools::host::ReadWholeFile(Path("plot.svg"));
  ASSERT_TRUE(doc);
  // SVG keeps its text readable, so title and labels can be searched for directly, non-ASCII
  // letters included; in the PNG just the dimensions are checked.
  EXPECT_TRUE(doc->starts_with("<?xml")) << *doc;
  EXPECT_THAT(*doc, HasSubstr(">Gain ½</text>"));
  EXPECT_THAT(*doc, HasSubstr(">Klöppelwind</text>"));
  EXPECT_THAT(*doc, HasSubstr("<polyline "));
}

// Every way of asking for help answers with the usage; --version says which
// host this is; --progress draws the bar also where no terminal watches.
TEST_F(CliTest, HelpVersionAndProgressAnswerAsDocumented) {
  // This answer is the reference that the other spellings below must match exactly. The last of
  // them puts -h after a bundle, where it still has to win over the missing arguments.
  const Result usage = host({"help", "render"});
  ASSERT_EQ(usage.status, 0);
  ASSERT_TRUE(usage.out.starts_with("usage: tarvik-host render BUNDLE IN OUT")) << usage.out;
  for (std::vector<std::string> args : {std::vector<std::string>{"render", "-h"}, {"render", "--help"},
                                        {"render", kTestBundle, "-h"}}) {
    Result r = host(args);
    EXPECT_EQ(r.status, 0) << args.back();
    EXPECT_EQ(r.out, usage.out) << args.back();
  }
  Result info = host({"info", "-h"});
  EXPECT_EQ(info.status, 0);
  EXPECT_TRUE(info.out.starts_with("usage: tarvik-host info BUNDLE")) << info.out;
  Result helpHelp = host({"help", "-h"});
  EXPECT_EQ(helpHelp.status, 0);
  EXPECT_TRUE(helpHelp.out.starts_with("usage: tarvik-host help [COMMAND]")) << helpHelp.out;
  // The first help is the command and the other two are its arguments, hence the count of 2.
  // Status 2 marks a wrong command line, as opposed to 1 for work that failed.
  Result extra = host({"help", "help", "help"});
  EXPECT_EQ(extra.status, 2);
  EXPECT_THAT(extra.err, HasSubstr("help takes one command, not 2 words"));
  Result version = host({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("tarvik-host ") + TARVIK_PROJECT_VERSION + "\n");

  std::string in = Input("in.wav", 0.5);
  Result bar = host({"render", kTestBundle, in, Path("out.wav"), "--progress"});
  ASSERT_EQ(bar.status, 0) << describe(bar);
  // The standard error of run is a pipe, not a terminal, so the bar appears here solely because of
  // the option. The next render, without it, must stay silent.
  EXPECT_THAT(bar.err, HasSubstr("] 100%  0.5 of 0.5 s\n"));
  EXPECT_THAT(bar.err, ::testing::Not(HasSubstr(" of 0.0 s")));
  Result none = host({"render", kTestBundle, in, Path("out.wav")});
  EXPECT_THAT(none.err, ::testing::Not(HasSubstr("100%")));
}

// ---------------------------------------------------------------------------
// Presets

TEST_F(CliTest, SavedPresetsLoadBackToTheSameState) {
  Result r =
      host({"preset", "save", kTestBundle, Path("p.vstpreset"), "--program", "half", "--param", "Gain=0.3", "-q"});
  // The program is given in lower case while the plug-in calls it Half, so the lookup has to
  // ignore case.
  ASSERT_EQ(r.status, 0) << describe(r);
  EXPECT_EQ(r.out, "") << "--quiet";
  auto bytes = tools::host::ReadWholeFile(Path("p.vstpreset"));
  ASSERT_TRUE(bytes);
  auto preset = tools::host::DecodePreset(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
  ASSERT_TRUE(preset) << preset.error().Text();
  ASSERT_NE(preset->Find("Comp"), nullptr);
  ASSERT_NE(preset->Find("Cont"), nullptr);

  // Into a fresh instance through the harness, as a DAW loads a preset.
  th::Module m(kTestBundle);
  abi::IPluginFactory* f = m.Factory();
  abi::PClassInfo ci{};
  f->lpVtbl->getClassInfo(f, 0, &ci);
  // The preset carries the class id it was made for; it has to be the one the factory reports for
  // its first class.
  EXPECT_EQ(tools::host::ClassIDHex(preset->classID), th::HexID(ci.cid));
  th::Instance inst(f, ci.cid);
  inst.component->lpVtbl->initialize(inst.component, nullptr);
  // Only the component's state is loaded, yet the values are read back from the controller, so the
  // controller must follow the component.
  th::HostStream s(*preset->Find("Comp"));
  ASSERT_EQ(inst.component->lpVtbl->setState(inst.component, s.get()), abi::kResultOk);
  EXPECT_DOUBLE_EQ(inst.controller->lpVtbl->getParamNormalized(inst.controller, 0), 0.3);
  // Parameter 100 selects the program. Three programs share the range 0 to 1, so program 1 sits at
  // 1/2.
  EXPECT_DOUBLE_EQ(inst.controller->lpVtbl->getParamNormalized(inst.controller, 100), 0.5) << "program 1 of 0..2";
  inst.component->lpVtbl->terminate(inst.component);

  // A render from the preset sounds like one with the same settings.
  std::string in = Input("in.wav", 0.2);
  ASSERT_EQ(host({"render", kTestBundle, in, Path("a.wav"), "--preset", Path("p.vstpreset")}).status, 0);
  ASSERT_EQ(host({"render", kTestBundle, in, Path("b.wav"), "--program", "1", "--param", "Gain=0.3"}).status, 0);
  EXPECT_EQ(readAudio(Path("a.wav")).samples, readAudio(Path("b.wav")).samples);

  Result show = host({"preset", "show", kTestBundle, Path("p.vstpreset")});
  ASSERT_EQ(show.status, 0) << describe(show);
  EXPECT_THAT(show.out, HasSubstr("Gain"));
  EXPECT_THAT(show.out, HasSubstr("0.30"));
  EXPECT_THAT(show.out, HasSubstr("Half"));
}

// ---------------------------------------------------------------------------
// Bad input: a clear message, a non-zero status, nothing written.

TEST_F(CliTest, BadInputIsRefusedClearlyAndLeavesNoOutput) {
  // Builds the files for all cases up front. Their names go into the listing taken further down,
  // which later serves as the picture of an untouched directory.
  std::string in = Input("in.wav", 0.1);
  Write("notes.txt", "just some text\n");
  Write("noise.wav", "RIFF and then nothing that a decoder would accept");
  Write("broken.vstpreset", "VST3 but much too short");
  Write("auto.txt", "0 Gain=norm:0.5\nlater Gain=1\n");
  // 1e20 s at 48000 Hz is 4.8e24 frames, far beyond the roughly 9.2e18 of a signed 64-bit count.
  Write("late.txt", "0 Gain=0.5\n1e20s Gain=1\n");
  Write("max.txt", "9223372036854775807 Gain=1\n");
  // The explicit length of 14 keeps the NUL in the middle; without it the string would end after
  // 0.5 and the case would test a valid line.
  Write("nul.txt", std::string("0 Gain=0.5\0 0\n", 14));
  Write("listramp.txt", "0 Echo=Off\n100 ramp Echo=Echo\n");
  ASSERT_EQ(mkdir(Path("Plain Folder").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("Empty.vst3").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("Hollow.vst3").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("Hollow.vst3/Contents").c_str(), 0755), 0);
  ASSERT_EQ(host({"preset", "save", kTestBundle, Path("plain.vstpreset"), "--class", "Tarvik Plain"}).status, 0);
  // Outputs that must not be replaced: a read-only file, and a device behind
  // a link, whose writes fail.
  Write("ro.wav", "keep me");
  ASSERT_EQ(chmod(Path("ro.wav").c_str(), 0444), 0);
  // Writes to /dev/full fail with ENOSPC, which stands in for a full disk. Going through a link
  // also shows whether the host replaces the link itself.
  ASSERT_EQ(symlink("/dev/full", Path("full.wav").c_str()), 0);
  // Copies of a module cut short: the loader would map pages past their end.
  {
    std::ifstream f(kTestBundle + "/Contents/x86_64-linux/Tarvik Test.so", std::ios::binary);
    const std::string module((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GT(module.size(), 100000u);
    // Each size cuts another part of the ELF file: 30 bytes end inside the 64-byte header, 1000
    // bytes and half the file end inside the segments, and 10 bytes less than the whole end inside
    // the section headers at the back.
    for (auto [name, size] : {std::pair<std::string, size_t>{"Cut30", 30}, {"Cut1000", 1000},
                              {"CutHalf", module.size() / 2}, {"CutEnd", module.size() - 10}}) {
      const std::string contents = Path(name + ".vst3/Contents");
      ASSERT_EQ(std::system(("mkdir -p '" + contents + "/x86_64-linux'").c_str()), 0);
      std::ofstream(contents + "/x86_64-linux/" + name + ".so", std::ios::binary) << module.substr(0, size);
    }
  }
  // Headers with a sample rate no audio has (the field is unsigned 32-bit).
  for (auto [name, rate] : {std::pair<const char*, uint32_t>{"rate0.wav", 0}, {"rate4e9.wav", 4000000000u}}) {
    AudioData d;
    d.info = AudioInfo{1, 48000, 100, 0};
    d.samples.assign(100, 0.25f);
    ASSERT_FALSE(tools::host::WriteAudioFile(Path(name), d, tools::host::SampleFormat::Pcm16));
    std::fstream f(Path(name), std::ios::in | std::ios::out | std::ios::binary);
    // Twelve bytes into the chunk, past tag, size, format and channel count, stands the sample
    // rate.
    f.seekp(chunkStart(Path(name), "fmt ") + 12);
    // The field is little-endian, lowest byte first: 4000000000 is 0xEE6B2800 and is stored as 00
    // 28 6B EE.
    const char le[4] = {static_cast<char>(rate), static_cast<char>(rate >> 8), static_cast<char>(rate >> 16),
                        static_cast<char>(rate >> 24)};
    f.write(le, 4);
  }
  // Files that claim gigabytes without holding them.
  for (const char* name : {"huge.txt", "huge.vstpreset"}) {
    Write(name, "");
    // truncate extends the file with a hole of 3 GiB, so the reported size is large while hardly
    // any disk space is used.
    ASSERT_EQ(truncate(Path(name).c_str(), off_t{3} << 30), 0);
  }
  // Must come after the last fixture is written, since each case compares the directory with this
  // listing.
  const std::vector<std::string> before = Entries();
  const std::string out = Path("out.wav");

  struct Case {
    std::vector<std::string> args;
    std::string message;
    // A run that fails at its work ends with 1, the default here; cases about a malformed command
    // line name 2.
    int status = 1;
  };
  // The order of the host's own checks matters for some cases: a bad block size or output type has
  // to be refused before anything is created, which the listing after each run confirms.
  std::vector<Case> cases = {
      {{"render", Path("missing.vst3"), in, out}, "cannot open bundle"},
      {{"render", Path("notes.txt"), in, out}, "is not a shared library"},
      {{"render", Path("Plain Folder"), in, out}, "does not end in .vst3"},
      {{"render", Path("Empty.vst3"), in, out}, "has no Contents folder"},
      {{"render", Path("Hollow.vst3"), in, out}, "has no module for this machine"},
      {{"render", TARVIK_NOFACTORY_BUNDLE, in, out}, "does not export GetPluginFactory"},
      {{"render", TARVIK_BROKEN_BUNDLE, in, out}, "gave no factory"},
      {{"info", TARVIK_NOFACTORY_BUNDLE}, "not a VST 3 module"},
      {{"info", Path("Cut30.vst3")}, "Cut30.so\" is cut short (truncated?): it holds 30 bytes, and its ELF header ends "
                                     "at byte 64"},
      {{"info", Path("Cut1000.vst3")}, "it holds 1000 bytes, and its segments end at byte "},
      {{"render", Path("CutHalf.vst3"), in, out}, "and its segments end at byte "},
      {{"info", Path("CutEnd.vst3")}, "and its section headers end at byte "},
      {{"render", kTestBundle, in, out, "--param", "Loudness=1"}, "unknown parameter \"Loudness\""},
      {{"render", kTestBundle, in, out, "--param", "Gain=loud"}, "the plug-in does not accept \"loud\""},
      {{"render", kTestBundle, in, out, "--param", "Echo=Sideways"}, "want one of \"Off\""},
      {{"render", kTestBundle, in, out, "--param", "Gain=norm:2"}, "want norm:X with X from 0 to 1"},
      {{"render", kTestBundle, in, out, "--param", "Gain"}, "want NAME=VALUE", 2},
      {{"render", kTestBundle, in, out, "--program", "3"}, "there is no program 3"},
      {{"render", kTestBundle, in, out, "--program", "Loud"},
       "there is no program \"Loud\" (the programs of \"Tarvik Test\" are 0 \"Init\", 1 \"Half\", 2 \"Quiet\")"},
      {{"render", kTestBundle, in, out, "--param", "Gain=1.5"}, "Gain: 1.5 is outside 0 … 1"},
      {{"render", kTestBundle, in, out, "--param", "Bass", "Mix=75"},
       "the shell split the setting \"Bass Mix=75\" at its blank into --param \"Bass\" and \"Mix=75\"; quote it: "
       "--param \"Bass Mix=75\"",
       2},
      {{"render", kTestBundle, in, out, "--param", "Gain=0.5", "dB"},
       "render takes a bundle, an input and an output; \"dB\" after --param \"Gain=0.5\" looks like the rest of its "
       "value: quote it: --param \"Gain=0.5 dB\"",
       2},
      {{"preset", "save", kTestBundle, Path("p.vstpreset"), "-p", "Bass", "Mix=75"}, "quote it", 2},
      {{"render", kTestBundle, in, out, "--automation", Path("auto.txt")}, "auto.txt:2: invalid time \"later\""},
      {{"render", kTestBundle, in, out, "--automation", Path("none.txt")}, "No such file or directory"},
      {{"render", kTestBundle, in, out, "--automation", Path("late.txt")},
       "late.txt:2: the time \"1e20s\" (frame 4.8e+24 at 48000 Hz) does not fit a 64-bit frame count"},
      {{"render", kTestBundle, in, out, "--automation", Path("max.txt")},
       "max.txt:1: the time \"9223372036854775807\" does not fit a 64-bit frame count"},
      {{"render", kTestBundle, in, out, "--automation", Path("nul.txt")},
       "nul.txt:1: invalid setting \"Gain=0.5\\x00 0\": it contains a NUL"},
      {{"render", kTestBundle, in, out, "--automation", Path("listramp.txt")},
       "listramp.txt:2: Echo is a list of options and cannot ramp"},
      {{"render", kTestBundle, in, out, "--automation", Path("huge.txt")},
       "the file holds 3 GiB, and an automation file may hold at most 16 MiB"},
      {{"render", kTestBundle, in, out, "--preset", Path("huge.vstpreset")}, "a preset may hold at most 128 MiB"},
      {{"preset", "show", kTestBundle, Path("huge.vstpreset")}, "a preset may hold at most 128 MiB"},
      {{"render", kTestBundle, Path("missing.wav"), out}, "cannot open audio file"},
      {{"render", kTestBundle, Path("noise.wav"), out}, "cannot read audio file"},
      {{"render", kTestBundle, Path("rate0.wav"), out},
       "cannot read audio file \"" + Path("rate0.wav") + "\": its header gives a sample rate of 0 Hz"},
      {{"analyze", Path("rate4e9.wav")},
       "cannot read audio file \"" + Path("rate4e9.wav") + "\": its header gives a sample rate of 4000000000 Hz"},
      {{"render", kTestBundle, in, Path("out.mp3")}, "unsupported output file type \".mp3\""},
      {{"render", kTestBundle, in, in}, "would replace its input"},
      {{"render", kTestBundle, in, Path("nodir/out.wav")}, "cannot write"},
      {{"render", kTestBundle, in, Path("ro.wav")}, "ro.wav\": the file is write-protected (mode 0444)"},
      {{"render", kTestBundle, in, Path("full.wav")}, "full.wav\": " + std::string(std::strerror(ENOSPC))},
      {{"render", kTestBundle, in, out, "--param", "Fail=Initialize"}, "refuses to process at 48000 Hz"},
      {{"render", kTestBundle, in, out, "--param", "Fail=SetActive"}, "refused to activate"},
      {{"render", kTestBundle, in, out, "--preset", Path("broken.vstpreset")}, "not a valid .vstpreset file"},
      {{"render", kTestBundle, in, out, "--preset", Path("plain.vstpreset")}, "belongs to another plug-in"},
      {{"render", kTestBundle, in, out, "--class", "Nope"}, "has no class \"Nope\""},
      {{"info", kTestBundle, "--class", "Nope"}, "has no class \"Nope\""},
      {{"render", kTestBundle, "--out-dir", in, in}, "the output directory \"" + in + "\" is not a directory"},
      {{"preset", "save", kTestBundle, Path("warm.txt")}, "a preset is written as .vstpreset, not as .txt", 2},
      {{"preset", "save", kTestBundle, Path("warm")}, "a preset is written as .vstpreset, not without an extension",
       2},
      {{"render", kTestBundle, in, out, "--block", "0"}, "invalid --block \"0\"", 2},
      {{"render", kTestBundle, in}, "render takes a bundle, an input and an output", 2},
      {{"render", kTestBundle, in, out, "--volume", "11"}, "unknown option \"--volume\"", 2},
      {{"preset", "save", kTestBundle, Path("p.vstpreset"), "--param", "Fail=SaveState"}, "could not save its state"},
      {{"frobnicate"}, "unknown command \"frobnicate\"", 2},
      {{"screenshot", kTestBundle, Path("shot.jpg")},
       "cannot write \"" + Path("shot.jpg") + "\": a screenshot is written as .png, not as .jpg", 2},
      {{"screenshot", kTestBundle, Path("shot.png"), "--scale", "9"},
       "invalid --scale \"9\": want a number from 0.5 to 8",
       2},
      {{"analyze", in, "--plot", Path("plot.gif")}, "a plot is written as .png or .svg, not as .gif", 2},
  };
  for (const Case& c : cases) {
    Result r = host(c.args);
    std::string what = c.args[0] + " " + c.message;
    EXPECT_EQ(r.status, c.status) << what << "\n" << describe(r);
    EXPECT_THAT(r.err, HasSubstr(c.message)) << what;
    // Checked after each case rather than once at the end, so a leftover file is reported with the
    // command that caused it.
    EXPECT_EQ(Entries(), before) << what << ": a failed run must not leave files behind";
  }
  // The listing compares names only. These last checks make sure that the protected file still has
  // its contents and that the link is still a link and was not replaced by a regular file.
  EXPECT_EQ(tools::host::ReadWholeFile(Path("ro.wav")).value_or(""), "keep me");
  struct stat link {};
  EXPECT_TRUE(lstat(Path("full.wav").c_str(), &link) == 0 && S_ISLNK(link.st_mode));
}

TEST_F(CliTest, AFailedWriteRemovesThePartialOutput) {
  // Two seconds of stereo float are 768000 bytes, well past the limit. The test writes this file
  // itself, outside the limited shell.
  std::string in = Input("in.wav", 2.0);
  // Writes beyond 64 KiB fail (the signal is ignored, so write reports EFBIG).
  Result r = run({"/bin/sh", "-c", "ulimit -f 64; trap '' XFSZ; exec \"$0\" \"$@\"", kHost, "render", kTestBundle, in,
                  Path("out.wav")});
  // An ignored signal stays ignored across exec, so the host sees a failing write and has to
  // remove its partial file itself. Were the signal not ignored, it would end the process and the
  // status would be above 128.
  EXPECT_EQ(r.status, 1) << describe(r);
  EXPECT_THAT(r.err, HasSubstr("cannot write"));
  EXPECT_EQ(Entries(), std::vector<std::string>{"in.wav"});
}

#ifndef __SANITIZE_ADDRESS__
TEST_F(CliTest, RunningOutOfMemoryIsAFailureNotAnAbort) {
  // A long automation file in a process allowed 100 MB of address space.
  std::string in = Input("in.wav", 0.1);
  {
    std::ofstream f(Path("many.txt"));
    // 700000 entries that are each valid, so the run can fail only on memory and not on the
    // contents.
    for (int i = 0; i < 700000; ++i) f << i << " Gain=0.5\n";
  }
  Result r = run({"/bin/sh", "-c", "ulimit -v 100000; exec \"$0\" \"$@\"", kHost, "render", kTestBundle, in,
                  Path("out.wav"), "--automation", Path("many.txt")});
  // An uncaught allocation failure would abort, giving 134 (128 + SIGABRT) and a message with the
  // word terminate. An ordinary status 1 shows that the host caught it and could still report it.
  EXPECT_EQ(r.status, 1) << describe(r);
  EXPECT_THAT(r.err, HasSubstr("out of memory"));
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("terminate")));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"in.wav", "many.txt"}));
}
#endif

// The host writes to a name containing .tmp- while a render is in progress, so such a name means
// an output that is not finished.
bool hasTemporary(const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.find(".tmp-") != n.npos; });
}

// The children of a process, read from /proc.
std::vector<pid_t> childrenOf(pid_t parent, const std::string& name) {
  std::vector<pid_t> found;
  DIR* d = opendir("/proc");
  if (d == nullptr) return found;
  while (dirent* e = readdir(d)) {
    // atoi gives 0 for entries such as self or meminfo, which skips everything in /proc that is
    // not a process.
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string line;
    // The process may have ended since readdir listed it; the line is then empty and the check
    // below skips it.
    std::getline(stat, line);
    // pid (comm) state ppid ...
    const size_t close = line.rfind(')');
    if (close == std::string::npos || line.find('(') == std::string::npos) continue;
    const std::string comm = line.substr(line.find('(') + 1, close - line.find('(') - 1);
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    // A zombie still has an entry with its name and parent, but it is no longer running and does
    // not count as a child here.
    if (ppid == parent && comm == name && state != "Z") found.push_back(pid);
  }
  closedir(d);
  return found;
}

TEST_F(CliTest, AScreenshotsPrivateServerEndsWithTheHost) {
  // Without a display the host starts its own X server; killed outright while
  // that server runs, the host leaves no server behind.
  const char* display = std::getenv("DISPLAY");
  // Copied, because the pointer from getenv need not stay valid once the variable is removed.
  const std::string saved = display ? display : "";
  unsetenv("DISPLAY");
  // start hands over the environment as it is at this moment, so DISPLAY is removed just around
  // this call and put back right after, before any check can leave the test.
  pid_t pid = start({"screenshot", TARVIK_BASS_BUNDLE, Path("shot.png"), "--scale", "4"});
  if (display) setenv("DISPLAY", saved.c_str(), 1);
  ASSERT_GT(pid, 0);
  std::vector<pid_t> servers;
  // Polls every half millisecond, for 10 seconds or a little more, and stops as soon as the server
  // shows up. The short interval matters because the host has to be caught while it is still
  // working.
  for (int i = 0; i < 20000 && servers.empty(); ++i) {
    servers = childrenOf(pid, "Xvfb");
    if (servers.empty()) usleep(500);
  }
  ASSERT_EQ(servers.size(), 1u) << "the host never started its X server";
  // Once the host holds a socket, the server is up and the host connected to it.
  auto connected = [&] {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(fds.c_str());
    if (d == nullptr) return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
      // readlink does not terminate its result. The zeroed buffer with one byte held back keeps
      // the text a valid string; a socket reads as "socket:" followed by its number.
      char target[64] = {};
      if (readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1) > 0 &&
          std::string_view(target).starts_with("socket:")) {
        found = true;
      }
    }
    closedir(d);
    return found;
  };
  for (int i = 0; i < 20000 && !connected(); ++i) usleep(500);
  ASSERT_TRUE(connected()) << "the host never connected to its X server";
  // SIGKILL cannot be caught, so the host gets no chance to clean up. The server's end has to come
  // from something that works without the host.
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Gone, or a zombie nobody reaped (in a container without an init).
  auto gone = [&] {
    std::ifstream stat("/proc/" + std::to_string(servers[0]) + "/stat");
    std::string line;
    // No stat file means that the process is gone altogether.
    if (!std::getline(stat, line)) return true;
    const size_t close = line.rfind(')');
    // The state letter stands two characters after the closing parenthesis, behind a blank.
    return close != std::string::npos && line.compare(close + 2, 1, "Z") == 0;
  };
  for (int i = 0; i < 500 && !gone(); ++i) usleep(10000);
  const bool ended = gone();
  // Ends a server that outlived its host, so that a failing test does not leave a stray process on
  // the machine. The verdict was stored first, so this does not influence it.
  if (!ended) kill(servers[0], SIGKILL);
  EXPECT_TRUE(ended) << "Xvfb " << servers[0] << " outlived the host";
}

// Any signal that ends the host mid-render removes the outputs in progress
// (and only those), and ends it as that signal would.
TEST_F(CliTest, ATerminatingSignalLeavesNoHalfWrittenOutput) {
  // Twenty seconds rendered in blocks of 8 are 120000 calls into the plug-in, long enough to be
  // interrupted in the middle.
  std::string in = Input("in.wav", 20.0);
  ASSERT_EQ(mkdir(Path("many").c_str(), 0755), 0);
  std::vector<std::string> inputs;
  for (int i = 0; i < 24; ++i) {
    inputs.push_back(Path(base::Format("many/in%02d.wav", i)));
    // The 24 inputs are links to one file, which gives many jobs without writing the audio 24
    // times.
    ASSERT_EQ(symlink(in.c_str(), inputs.back().c_str()), 0);
  }
  ASSERT_EQ(mkdir(Path("out").c_str(), 0755), 0);
  // Waits until an unfinished output exists, for at least 10 seconds before giving up. Sending the
  // signal earlier could hit the host before it has anything to clean up, and the test would prove
  // nothing.
  auto waitForTemporary = [&](const std::string& sub) {
    for (int i = 0; i < 20000; ++i) {
      std::vector<std::string> names;
      if (DIR* d = opendir(Path(sub).c_str())) {
        while (dirent* e = readdir(d)) names.push_back(e->d_name);
        closedir(d);
      }
      if (hasTemporary(names)) return true;
      usleep(500);
    }
    return false;
  };
  auto listing = [&](const std::string& sub) {
    std::vector<std::string> names;
    DIR* d = opendir(Path(sub).c_str());
    while (dirent* e = readdir(d)) {
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  };
  // Signals whose default action is to end the process. SIGKILL is not among them, as no program
  // can react to it.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGPIPE, SIGXCPU}) {
    const std::string what = strsignal(sig);
    pid_t pid = start({"render", kTestBundle, in, Path("out.wav"), "--block", "8"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitForTemporary("")) << what << ": the render never started its output";
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The parent must see death by this very signal and not an exit code, so the host has to clean
    // up and then still let the signal end it.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << what << ": status " << status;
    // Neither out.wav nor a temporary may be there; the three names are what the test itself
    // created.
    EXPECT_EQ(listing(""), (std::vector<std::string>{"in.wav", "many", "out"})) << what;

    // Several renders at once: the finished outputs stay, complete.
    std::vector<std::string> args = {"render", kTestBundle, "--out-dir", Path("out"), "--jobs", "12", "--block", "8"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    pid = start(args);
    ASSERT_TRUE(waitForTemporary("out")) << what;
    // Gives the twelve jobs a moment, so that several outputs are open at once and some may be
    // finished by the time the signal arrives.
    usleep(50000);
    kill(pid, sig);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << what << ": status " << status;
    const std::vector<std::string> outs = listing("out");
    EXPECT_FALSE(hasTemporary(outs)) << what;
    for (const std::string& name : outs) {
      auto d = tools::host::ReadAudioFile(Path("out/" + name));
      // An output that kept its final name must be whole: 960000 input frames and the tail of 77,
      // so 960077.
      EXPECT_TRUE(d && d->info.frames == 20 * 48000 + 77) << what << ": " << name << " is not complete";
      // Clears the directory, so the next signal's round does not find the outputs of this one.
      unlink(Path("out/" + name).c_str());
    }
  }

  // A file size limit ends the render with SIGXFSZ once the output reaches it.
  Result r = run({"/bin/sh", "-c", "ulimit -f 64; exec \"$0\" \"$@\"", kHost, "render", kTestBundle, in,
                  Path("out.wav")});
  // run turns death by a signal into 128 plus its number. An exit code of 1 would mean that the
  // host had handled the limit as an ordinary write error, as in
  // AFailedWriteRemovesThePartialOutput, where the signal is ignored.
  EXPECT_EQ(r.status, 128 + SIGXFSZ) << describe(r);
  EXPECT_EQ(listing(""), (std::vector<std::string>{"in.wav", "many", "out"}));
}

// ---------------------------------------------------------------------------
// info and moduleinfo

TEST_F(CliTest, InfoListsWhatTheFactoryAndInstancesReport) {
  Result r = host({"info", kTestBundle});
  ASSERT_EQ(r.status, 0) << describe(r);
  th::Module m(kTestBundle);
  abi::IPluginFactory* f = m.Factory();
  abi::PFactoryInfo fi{};
  f->lpVtbl->getFactoryInfo(f, &fi);
  EXPECT_THAT(r.out, HasSubstr(th::FromChar8(fi.vendor, sizeof fi.vendor)));
  abi::PClassInfo ci{};
  f->lpVtbl->getClassInfo(f, 0, &ci);
  EXPECT_THAT(r.out, HasSubstr(th::HexID(ci.cid)));
  // Names and value texts are asked of an instance that is initialized in the same way as the
  // host's own, so the expectations follow the bundle and are not written out here.
  th::Instance inst(f, ci.cid);
  inst.component->lpVtbl->initialize(inst.component, nullptr);
  abi::IEditController* ctl = inst.controller;
  for (int32_t i = 0; i < ctl->lpVtbl->getParameterCount(ctl); ++i) {
    abi::ParameterInfo pi{};
    ctl->lpVtbl->getParameterInfo(ctl, i, &pi);
    std::string title = th::FromUTF16(pi.title);
    // A title of more than 40 bytes is compared by its first 30 only, which still matches if the
    // listing shortens it.
    EXPECT_THAT(r.out, HasSubstr(title.size() > 40 ? title.substr(0, 30) : title));
    abi::String128 text{};
    // The default is given as the text the plug-in makes of it, so the host must ask the plug-in
    // as well and not print the normalized number.
    ctl->lpVtbl->getParamStringByValue(ctl, pi.id, pi.defaultNormalizedValue, text);
    EXPECT_THAT(r.out, HasSubstr(th::FromUTF16(text))) << title;
  }
  for (const char* program : {"Init", "Half", "Quiet"}) EXPECT_THAT(r.out, HasSubstr(program));
  EXPECT_THAT(r.out, HasSubstr("tail          77 samples"));
  // The deliberately broken third class is reported, not fatal.
  EXPECT_THAT(r.out, HasSubstr("cannot be created"));
  inst.component->lpVtbl->terminate(inst.component);
}

// Compares a moduleinfo document with the factory as the harness sees it.
void expectModuleInfoMatchesFactory(const tools::host::JSONValue& doc, const std::string& bundle) {
  // Loads the module itself for comparison. An ASSERT that fails in here returns from this
  // function only; the calling test carries on.
  th::Module m(bundle);
  abi::IPluginFactory* f = m.Factory();
  abi::PFactoryInfo fi{};
  ASSERT_EQ(f->lpVtbl->getFactoryInfo(f, &fi), abi::kResultOk);
  std::string name = bundle.substr(bundle.rfind('/') + 1);
  // Drops the five characters of ".vst3", so "Tarvik Test.vst3" becomes "Tarvik Test". The bundle
  // path must end in that extension, without a slash after it.
  EXPECT_EQ(doc.Find("Name")->String(), name.substr(0, name.size() - 5));
  // The factory has no version for the module as a whole, so only the type is checked here and the
  // callers compare the value they expect.
  ASSERT_TRUE(doc.Find("Version") && doc.Find("Version")->IsString());
  const tools::host::JSONValue* info = doc.Find("Factory Info");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Find("Vendor")->String(), th::FromChar8(fi.vendor, sizeof fi.vendor));
  EXPECT_EQ(info->Find("URL")->String(), th::FromChar8(fi.url, sizeof fi.url));
  EXPECT_EQ(info->Find("E-Mail")->String(), th::FromChar8(fi.email, sizeof fi.email));
  const tools::host::JSONValue* flags = info->Find("Flags");
  EXPECT_EQ(flags->Find("Unicode")->Bool(), (fi.flags & abi::kUnicode) != 0);
  EXPECT_EQ(flags->Find("Classes Discardable")->Bool(), (fi.flags & abi::kClassesDiscardable) != 0);
  EXPECT_EQ(flags->Find("Component Non Discardable")->Bool(), (fi.flags & abi::kComponentNonDiscardable) != 0);
  // Together with the three lookups above, the count rules out a flag that the document has and
  // the factory does not.
  EXPECT_EQ(flags->Members().size(), 3u);
  const auto& classes = doc.Find("Classes")->Items();
  ASSERT_EQ(static_cast<int32_t>(classes.size()), f->lpVtbl->countClasses(f));
  // The full class record, which the module's factory offers.
  auto* f2 = static_cast<abi::IPluginFactory2*>(th::Query(f, abi::IPluginFactory2_iid));
  ASSERT_NE(f2, nullptr);
  for (size_t i = 0; i < classes.size(); ++i) {
    abi::PClassInfo ci{};
    // Id, category, name and cardinality come from the basic record; vendor, versions, class flags
    // and sub categories exist only in the second one, so both are read for the same index.
    ASSERT_EQ(f->lpVtbl->getClassInfo(f, static_cast<int32_t>(i), &ci), abi::kResultOk);
    abi::PClassInfo2 full{};
    ASSERT_EQ(f2->lpVtbl->getClassInfo2(f2, static_cast<int32_t>(i), &full), abi::kResultOk);
    const tools::host::JSONValue& c = classes[i];
    EXPECT_EQ(c.Find("CID")->String(), th::HexID(ci.cid));
    EXPECT_EQ(c.Find("Category")->String(), th::FromChar8(ci.category, sizeof ci.category));
    EXPECT_EQ(c.Find("Name")->String(), th::FromChar8(ci.name, sizeof ci.name));
    EXPECT_EQ(c.Find("Vendor")->String(), th::FromChar8(full.vendor, sizeof full.vendor));
    EXPECT_EQ(c.Find("Version")->String(), th::FromChar8(full.version, sizeof full.version));
    EXPECT_EQ(c.Find("SDKVersion")->String(), th::FromChar8(full.sdkVersion, sizeof full.sdkVersion));
    EXPECT_EQ(c.Find("Class Flags")->Number(), full.classFlags);
    EXPECT_EQ(c.Find("Cardinality")->Number(), ci.cardinality);
    std::string subs;
    // The document lists sub categories as an array while the factory has one string, so the items
    // are joined again with '|', as in "Fx|Dynamics". This checks their order too.
    for (const auto& sub : c.Find("Sub Categories")->Items()) subs += (subs.empty() ? "" : "|") + sub.String();
    EXPECT_EQ(subs, th::FromChar8(full.subCategories, sizeof full.subCategories));
    // Looks from the document's side for keys that do not belong there. Snapshots is allowed but
    // not compared.
    for (const auto& [key, value] : c.Members()) {
      EXPECT_THAT((std::vector<std::string>{"CID", "Category", "Name", "Vendor", "Version", "SDKVersion",
                                            "Sub Categories", "Class Flags", "Cardinality", "Snapshots"}),
                  ::testing::Contains(key));
    }
  }
  th::Release(f2);
}

TEST_F(CliTest, ModuleInfoDescribesTheFactoryExactly) {
  Result r = host({"moduleinfo", kTestBundle, "--version", "2.5.0", "-o", Path("moduleinfo.json")});
  ASSERT_EQ(r.status, 0) << describe(r);
  auto text = tools::host::ReadWholeFile(Path("moduleinfo.json"));
  ASSERT_TRUE(text);
  auto doc = tools::host::ParseJSON(*text);
  ASSERT_TRUE(doc) << doc.error().Text();
  // The version comes from the command line and not from the factory, so it is checked separately
  // from the comparison that follows.
  EXPECT_EQ(doc->Find("Version")->String(), "2.5.0");
  expectModuleInfoMatchesFactory(*doc, kTestBundle);

  // --check finds the file in order, and a tampered file out of order.
  Result ok = host({"moduleinfo", kTestBundle, "--check", "-o", Path("moduleinfo.json")});
  EXPECT_EQ(ok.status, 0) << describe(ok);
  std::string tampered = *text;
  // The text to replace has 14 characters with its quotes, and so has the new one. The file stays
  // valid JSON of the same length and differs from the module in a single name.
  tampered.replace(tampered.find("\"Tarvik Plain\""), 14, "\"Tarvik Fancy\"");
  Write("tampered.json", tampered);
  Result bad = host({"moduleinfo", kTestBundle, "--check", "-o", Path("tampered.json")});
  EXPECT_EQ(bad.status, 1);
  // The message has to lead to the exact place: index 1 is the second class, and both values are
  // shown.
  EXPECT_THAT(bad.err, HasSubstr("Classes[1].Name: file has \"Tarvik Fancy\", module reports \"Tarvik Plain\""));
}

TEST_F(CliTest, BuiltBundlesCarryAMatchingModuleInfo) {
  const std::string bundle = TARVIK_INFO_BUNDLE;
  auto text = tools::host::ReadWholeFile(bundle + "/Contents/Resources/moduleinfo.json");
  ASSERT_TRUE(text) << text.error().Text();
  auto doc = tools::host::ParseJSON(*text);
  ASSERT_TRUE(doc) << doc.error().Text();
  expectModuleInfoMatchesFactory(*doc, bundle);
  EXPECT_EQ(doc->Find("Version")->String(), TARVIK_PROJECT_VERSION);
  Result r = host({"info", bundle});
  // The host's own comparison must agree with the one made above.
  EXPECT_THAT(r.out, HasSubstr("moduleinfo  matches the module"));
}

TEST_F(CliTest, ScreenshotOfAPluginWithoutItsOwnWindowFailsClearly) {
  // The probe's editor attaches and ticks but never opens a window.
  Result r = host({"screenshot", kTestBundle, Path("probe.png"), "--timeout", "0.5"}, {"DISPLAY="});
  // The "DISPLAY=" entry makes run remove the variable, so the host uses a server of its own in
  // both runs. The timeout bounds how long the first one waits for a window that never comes.
  EXPECT_EQ(r.status, 1) << describe(r);
  EXPECT_THAT(r.err, HasSubstr("the editor opened no window inside the host's window"));
  Result none = host({"screenshot", kTestBundle, Path("none.png"), "--param", "Editor=None"}, {"DISPLAY="});
  EXPECT_EQ(none.status, 1) << describe(none);
  EXPECT_THAT(none.err, HasSubstr("has no editor"));
  // The test created no files itself, so the directory must be completely empty: neither picture
  // was begun.
  EXPECT_TRUE(Entries().empty());
}

#ifdef TARVIK_BASS_BUNDLE_BUILT
// ---------------------------------------------------------------------------
// The Bass Drune bundle itself.

const std::string kBassBundle = TARVIK_BASS_BUNDLE;

// The plug-in's own normalized value for a plain value.
double normalizedOf(const std::string& bundle, uint32_t id, double plain) {
  // Loads a fresh instance for each call, so no earlier setting can influence the conversion.
  th::Module m(bundle);
  abi::IPluginFactory* f = m.Factory();
  abi::PClassInfo ci{};
  f->lpVtbl->getClassInfo(f, 0, &ci);
  th::Instance inst(f, ci.cid);
  inst.component->lpVtbl->initialize(inst.component, nullptr);
  double n = inst.controller->lpVtbl->plainParamToNormalized(inst.controller, id, plain);
  inst.component->lpVtbl->terminate(inst.component);
  return n;
}


TEST_F(CliTest, BassDruneRendersLikeTheHarness) {
  // The automation lines below name parameters that contain blanks and an option whose text
  // contains a slash and parentheses, so the parser must split at the '=' and take the rest as it
  // stands.
  std::string in = Input("in.wav", 0.5);
  AudioData input = readAudio(in);
  Write("auto.txt",
        "0      Frequency=100\n"
        "3000   FilterType=30 dB/Oct (Butterworth)\n"
        "0.1s   Bass Mix=90\n"
        "9000   Algorithm Type=1\n"
        "12000  Lowcut=40\n");
  // The mapping from plain to normalized values belongs to the plug-in, so the expected changes
  // ask it instead of assuming a straight line.
  const double freq100 = normalizedOf(kBassBundle, 1, 100), mix90 = normalizedOf(kBassBundle, 7, 90);
  const double lowcut40 = normalizedOf(kBassBundle, 3, 40);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<uint32_t, double>> settings;
    std::vector<HarnessChange> changes;
    int program = -1;
  };
  // Each case says the same thing twice, as text for the host and as ids with plain values for the
  // harness. Lowcut=Disabled has to mean plain 4, for example, the Butterworth text plain 4 of the
  // filter list, and kloppelwind program 4.
  std::vector<Case> cases = {
      {"default", {}, {}, {}},
      {"settings", {"--param", "Bass Mix=75", "--param", "Frequency=120 Hz", "--param", "HF Level=-6"},
       {{7, 75}, {1, 120}, {6, -6}}, {}},
      {"program", {"--program", "2"}, {}, {}, 2},
      // What the plug-in shows can be typed back; names ignore case and accents.
      {"shown texts",
       {"--program", "kloppelwind", "--param", "Lowcut=Disabled", "--param", "Response=0.001 ms", "--param",
        "hf level=6.0 dB", "--param", "FILTERTYPE=30 db/oct (butterworth)", "--param", "Frequency=300"},
       {{3, 4}, {5, 0.001}, {6, 6}, {2, 4}, {1, 300}}, {}, 4},
      {"program by name", {"--param", "Program=classic"}, {}, {}, 3},
      // An "ö" written as "o" and a combining diaeresis.
      {"decomposed name", {"--param", "Program=Klo\u0308ppelwind"}, {}, {}, 4},
      {"automation", {"--automation", Path("auto.txt")}, {},
       {{0, 1, freq100}, {3000, 2, 1.0}, {4800, 7, mix90}, {9000, 4, 1.0}, {12000, 3, lowcut40}}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"render", kBassBundle, in, Path(std::string(c.name) + ".wav"), "--block", "128"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = host(args);
    ASSERT_EQ(r.status, 0) << c.name << ": " << describe(r);
    AudioData got = readAudio(Path(std::string(c.name) + ".wav"));
    std::vector<float> want = harnessRender(kBassBundle, input, 128, c.settings, c.changes, c.program);
    // No frames are added here, unlike with the test bundle, because this plug-in reports no tail.
    EXPECT_EQ(got.info.frames, input.info.frames) << c.name;
    EXPECT_TRUE(got.samples == want) << c.name << ": the host's render differs from the harness";
    // Guards the comparison above, which would also hold if both sides merely passed the input
    // through.
    EXPECT_FALSE(got.samples == input.samples) << c.name << ": the plug-in changed nothing";
  }
  Result refused = host({"render", kBassBundle, in, Path("slow.wav"), "--rate", "600"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("refuses to process at 600 Hz"));
  // The refusal must come before an output file is created.
  EXPECT_NE(access(Path("slow.wav").c_str(), F_OK), 0);
}

TEST_F(CliTest, BassDruneRefusesValuesOutsideItsRanges) {
  std::string in = Input("in.wav", 0.1);
  // The bad value stands at 1 s, far past the 0.1 s of input. It still has to be refused, so
  // values are checked when the file is read and not when they are applied.
  Write("moves.txt", "0 Bass Mix=40\n1s Bass Mix=400\n");
  // Numbers longer than a double holds are numbers too, not clamped.
  const std::string fours(400, '4'), nines(309, '9'), zeros(400, '0');
  // The numbers have 400 and 309 digits, or 400 zeros after the point. A double ends near 1.8e308
  // and would turn them into infinity or zero, but the messages must still show their true size.
  // The digits are cut and not rounded, hence 9.99999e+308.
  Write("long.txt", "0 Bass Mix=40\n0.5s Frequency=" + nines + "\n");
  const std::vector<std::string> before = Entries();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The cases lie on both sides of the ranges, some just beyond the edge: 1.05 against a limit of
  // 1, or 0 against 0.001. A value typed with sign or unit is shown back in the plug-in's own
  // form, so +3 dB reads as 3 dB.
  std::vector<Case> cases = {
      {{"--param", "Bass Mix=" + fours}, "Bass Mix: 4.44444e+399 % is outside 0 … 100 %"},
      {{"--param", "Input Level=-" + nines}, "Input Level: -9.99999e+308 dB is outside -24 … 1 dB"},
      {{"--param", "Frequency=0." + zeros + "1"}, "Frequency: 1e-401 Hz is outside 30 … 300 Hz"},
      {{"--automation", Path("long.txt")}, Path("long.txt") + ":2: Frequency: 9.99999e+308 Hz is outside 30 … 300 Hz"},
      // A two-valued parameter takes its two values, not what lies between.
      {{"--param", "Algorithm Type=0.5"}, "Algorithm Type takes 0 or 1, not 0.5"},
      {{"--param", "Algorithm Type=0.4"}, "Algorithm Type takes 0 or 1, not 0.4"},
      {{"--param", "Frequency=500"}, "Frequency: 500 Hz is outside 30 … 300 Hz"},
      {{"--param", "Input Level=+3 dB"}, "Input Level: 3 dB is outside -24 … 1 dB"},
      {{"--param", "HF Level=-60"}, "HF Level: -60 dB is outside -50 … 6 dB"},
      {{"--param", "Response=0"}, "Response: 0 ms is outside 0.001 … 1000 ms"},
      {{"--param", "Lowcut=2 Hz"}, "Lowcut: 2 Hz is outside 4 … 300 Hz"},
      {{"--param", "Algorithm Type=2"}, "Algorithm Type: 2 is outside 0 … 1"},
      {{"--param", "Output Level=1.05"}, "Output Level: 1.05 dB is outside -24 … 1 dB"},
      {{"--automation", Path("moves.txt")}, Path("moves.txt") + ":2: Bass Mix: 400 % is outside 0 … 100 %"},
      {{"--program", "Klöppelwinds"}, "there is no program \"Klöppelwinds\""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"render", kBassBundle, in, Path("out.wav")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = host(args);
    EXPECT_EQ(r.status, 1) << c.message << "\n" << describe(r);
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_EQ(Entries(), before) << c.message;
  }
}

TEST_F(CliTest, BassDrunePresetRestoresTheExactState) {
  // Starts from a named program and overrides two values, so the state must hold the mixture and
  // not just a program number.
  Result r = host({"preset", "save", kBassBundle, Path("p.vstpreset"), "--program", "3", "--param", "Lowcut=40",
                   "--param", "Algorithm Type=1"});
  ASSERT_EQ(r.status, 0) << describe(r);
  auto bytes = tools::host::ReadWholeFile(Path("p.vstpreset"));
  auto preset = tools::host::DecodePreset(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
  ASSERT_TRUE(preset);
  const std::vector<uint8_t>& comp = *preset->Find("Comp");
  th::Module m(kBassBundle);
  abi::IPluginFactory* f = m.Factory();
  abi::PClassInfo ci{};
  f->lpVtbl->getClassInfo(f, 0, &ci);
  th::Instance inst(f, ci.cid);
  inst.component->lpVtbl->initialize(inst.component, nullptr);
  th::HostStream in(comp);
  ASSERT_EQ(inst.component->lpVtbl->setState(inst.component, in.get()), abi::kResultOk);
  th::HostStream back;
  ASSERT_EQ(inst.component->lpVtbl->getState(inst.component, back.get()), abi::kResultOk);
  // Compares byte for byte after a trip through a second instance, so a value that is lost or
  // rounded on loading shows here even if its text would look the same.
  EXPECT_EQ(back.data, comp) << "the state read back differs from the preset";
  inst.component->lpVtbl->terminate(inst.component);

  // Shown with the plug-in's units where its text is a number.
  Result show = host({"preset", "show", kBassBundle, Path("p.vstpreset")});
  ASSERT_EQ(show.status, 0) << describe(show);
  // The blanks in each row are part of the check: they fix the column widths, and the one at the
  // end makes sure that nothing else follows the value or unit.
  for (const char* row : {"Frequency       85 Hz ", "Lowcut          40 Hz ", "Response        10 ms ", "Bass Mix        50.0 % ",
                          "Output Level    0.0 dB ", "Algorithm Type  1 ", "Program         Classic "}) {
    EXPECT_THAT(show.out, HasSubstr(row));
  }

  // -0 is 0, and shown so.
  ASSERT_EQ(host({"preset", "save", kBassBundle, Path("zero.vstpreset"), "-q", "--param", "Algorithm Type=-0"}).status,
            0);
  Result zero = host({"preset", "show", kBassBundle, Path("zero.vstpreset")});
  EXPECT_THAT(zero.out, ::testing::ContainsRegex("Algorithm Type +0 +0\n"));
}

// Tells whether the picture has a single colour, by comparing each pixel with the first. Only the
// three colour bytes count, not alpha; an empty or one-pixel image is flat as well.
bool flat(const tools::host::PNGImage& img) {
  for (size_t i = 4; i < img.rgba.size(); i += 4) {
    if (std::memcmp(&img.rgba[i], &img.rgba[0], 3) != 0) return false;
  }
  return true;
}

TEST_F(CliTest, BassDruneScreenshotsShowTheEditorAtItsScale) {
  // Without a display the host starts its own X server.
  struct Case {
    std::vector<std::string> args;
    int width, height;
  };
  // The editor measures 476 by 413 at its normal size, and the other sizes are multiples of that.
  // Half of 413 is 206.5, which has to be rounded up to 207 so that no row is lost.
  for (const Case& c : {Case{{}, 476, 413}, Case{{"--scale", "2"}, 952, 826}, Case{{"--scale", "0.5"}, 238, 207},
                        Case{{"--scale", "8"}, 3808, 3304}}) {
    std::vector<std::string> args = {"screenshot", kBassBundle, Path("editor.png")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = host(args, {"DISPLAY="});
    // Each round writes to the same file, so stopping at a failed run avoids judging the picture
    // of the round before.
    ASSERT_EQ(r.status, 0) << describe(r);
    auto img = tools::host::ReadPNG(Path("editor.png"));
    ASSERT_TRUE(img) << img.error().Text();
    EXPECT_EQ(img->width, c.width);
    EXPECT_EQ(img->height, c.height);
    EXPECT_FALSE(flat(*img)) << "the editor's frame is missing";
  }

  // In a running X server, with settings that the panel shows.
  auto server = tests::xvfb::Server::Must();
  Result plain = host({"screenshot", kBassBundle, Path("plain.png")}, {"DISPLAY=" + server->Display()});
  ASSERT_EQ(plain.status, 0) << describe(plain);
  Result set = host({"screenshot", kBassBundle, Path("set.png"), "--param", "Bass Mix=90", "--param", "Lowcut=40"},
                    {"DISPLAY=" + server->Display()});
  ASSERT_EQ(set.status, 0) << describe(set);
  auto a = tools::host::ReadPNG(Path("plain.png")), b = tools::host::ReadPNG(Path("set.png"));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->width, 476);
  // Same size but different pixels, so settings from the command line reach the editor before the
  // picture is taken.
  EXPECT_NE(a->rgba, b->rgba) << "the settings do not show in the editor";
}

TEST_F(CliTest, BassDruneBundleCarriesAMatchingModuleInfo) {
  const std::string path = TARVIK_BASS_MODULEINFO;
  if (path.empty()) GTEST_SKIP() << "the build does not call tarvik_moduleinfo(bassdrune_bundle) yet";
  auto text = tools::host::ReadWholeFile(path);
  ASSERT_TRUE(text) << text.error().Text();
  auto doc = tools::host::ParseJSON(*text);
  ASSERT_TRUE(doc) << doc.error().Text();
  expectModuleInfoMatchesFactory(*doc, kBassBundle);
  // Only checked for being present, as the bundle's version is not tied to the project's here.
  EXPECT_FALSE(doc->Find("Version")->String().empty());
  // What hosts file the plug-in under.
  const tools::host::JSONValue& c = doc->Find("Classes")->Items().at(0);
  EXPECT_EQ(c.Find("Version")->String(), "1.0.0");
  EXPECT_EQ(c.Find("Vendor")->String(), "Orvane");
  // Asserted before the two entries are read by index.
  ASSERT_EQ(c.Find("Sub Categories")->Items().size(), 2u);
  EXPECT_EQ(c.Find("Sub Categories")->Items()[0].String(), "Fx");
  EXPECT_EQ(c.Find("Sub Categories")->Items()[1].String(), "Dynamics");
}
#endif

}  // namespace
