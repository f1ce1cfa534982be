// The built bundle in Ardour 7, headless, as a user meets it: sessions that
// are saved and reopened in a new Ardour process, factory programs and
// presets chosen through Ardour's preset interface, exports of the master bus.
//
// Every Ardour process is ardour7-lua running session.lua with the dummy
// audio backend under a private HOME, so nothing reaches the user's Ardour
// configuration and no display is needed. The source signal is the Lua DSP
// generator tone.lua on the track, in front of the plug-in; the exports are
// 32-bit float WAV, compared sample by sample. References come from
// tarvik-host rendering the same tone, which Ardour's mix path passes
// through unchanged (the exports of the bare tone check that).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ardour/cpuflags.h"
#include "tools/host/media/audiofile.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tools::host::AudioData;

const std::string kArdourLua = TARVIK_ARDOUR_LUA;
const std::string kScanner = TARVIK_ARDOUR_VST3_SCANNER;
const std::string kScripts = TARVIK_ARDOUR_SCRIPTS;
const std::string kHost = TARVIK_HOST_PROGRAM;
const std::string kBundle = TARVIK_BASS_BUNDLE;

// What session.lua exports: 3 seconds of the stereo master bus at 48 kHz.
constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int64_t kFrames = 3 * kRate;
// The generator's default level.
constexpr double kToneLevel = 0.5;
// A process that hangs must not hold the test forever: it is ended when it
// has written nothing for kSilenceLimit (every step of session.lua prints a
// line, and none takes more than a few seconds), or after kProcessLimit in
// all.
constexpr auto kSilenceLimit = std::chrono::seconds(25);
constexpr auto kProcessLimit = std::chrono::seconds(180);

__attribute__((format(printf, 1, 2))) std::string fmt(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char buf[1024];
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

double dB(double v) { return 20 * std::log10(v); }

// ---------------------------------------------------------------------------
// Processes

struct Finished {
  int status = -1;  // exit code, 128 + signal, or -1 when it could not start
  bool timedOut = false;
  bool silent = false;  // ended because it wrote nothing for kSilenceLimit
  std::string output;  // standard output and error, interleaved
};

// Runs argv with the environment adjusted by env ("NAME=value" sets, "NAME="
// removes), its output going to logFile, in its own process group so that a
// run past the limit can be ended with everything it started.
Finished run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& logFile) {
  std::vector<std::string> envStore;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    bool replaced = false;
    for (const std::string& o : env) replaced |= kv.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0;
    if (!replaced) envStore.push_back(kv);
  }
  for (const std::string& o : env) {
    if (o.back() != '=') envStore.push_back(o);
  }
  std::vector<char*> envp, args;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStore = argv;
  for (std::string& a : argStore) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &fa, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  Finished r;
  if (rc != 0) {
    r.output = fmt("cannot start %s: %s", argv[0].c_str(), std::strerror(rc));
    return r;
  }
  const auto start = std::chrono::steady_clock::now();
  auto lastOutput = start;
  std::uintmax_t written = 0;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) {
      status = -1;
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    std::error_code ec;
    if (const std::uintmax_t size = fs::file_size(logFile, ec); !ec && size != written) {
      written = size;
      lastOutput = now;
    }
    r.silent = now - lastOutput > kSilenceLimit;
    if (r.silent || now - start > kProcessLimit) {
      r.timedOut = true;
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    const timespec pause{0, 20'000'000};
    nanosleep(&pause, nullptr);
  }
  // Threads or helpers the process left behind go with it.
  kill(-pid, SIGKILL);
  r.status = status < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.output = readFile(logFile);
  return r;
}

std::string describe(const Finished& r) {
  std::string s = r.silent     ? fmt("hung (nothing written for %lld s), killed",
                                     static_cast<long long>(kSilenceLimit.count()))
                  : r.timedOut ? "killed after the time limit"
                               : fmt("status %d", r.status);
  return s + ", output:\n" + r.output;
}

// ---------------------------------------------------------------------------
// Audio

// level * sin(2 pi f n / rate) on both channels, exactly as tone.lua computes
// it (in double, stored as float).
AudioData tone(double hz) {
  AudioData a;
  a.info.channels = kChannels;
  a.info.rate = kRate;
  a.info.frames = kFrames;
  a.samples.resize(static_cast<size_t>(kFrames * kChannels));
  const double w = 2 * std::numbers::pi * hz / kRate;
  for (int64_t n = 0; n < kFrames; ++n) {
    const auto v = static_cast<float>(kToneLevel * std::sin(w * static_cast<double>(n)));
    for (int c = 0; c < kChannels; ++c) a.samples[static_cast<size_t>(n * kChannels + c)] = v;
  }
  return a;
}

std::optional<AudioData> readAudio(const fs::path& path, std::string& error) {
  auto a = tools::host::ReadAudioFile(path.string());
  if (!a) {
    error = path.string() + ": " + a.error().Text();
    return std::nullopt;
  }
  if (a->info.channels != kChannels || a->info.rate != kRate || a->info.frames != kFrames) {
    error = fmt("%s: %d channels at %d Hz, %lld frames; expected %d at %d Hz, %lld", path.c_str(), a->info.channels,
                a->info.rate, static_cast<long long>(a->info.frames), kChannels, kRate,
                static_cast<long long>(kFrames));
    return std::nullopt;
  }
  return std::move(*a);
}

double rms(const AudioData& a) {
  double sum = 0;
  for (float v : a.samples) sum += static_cast<double>(v) * v;
  return std::sqrt(sum / static_cast<double>(a.samples.size()));
}

// How two exports differ, sample by sample.
struct Difference {
  size_t samples = 0, differing = 0;
  size_t first = 0;  // the first differing sample
  double maxAbs = 0, rms = 0;
  bool lengths = true;  // false: the two have different lengths

  bool none() const { return lengths && differing == 0; }
  std::string text() const {
    if (!lengths) return "the two have different lengths";
    if (differing == 0) return "none";
    const auto frame = static_cast<long long>(first / kChannels);
    return fmt("%zu of %zu samples differ: max |difference| %.3g (%.1f dB), RMS of the difference %.3g (%.1f dB), "
               "from frame %lld (%.3f s)",
               differing, samples, maxAbs, dB(maxAbs), rms, dB(rms), frame, static_cast<double>(frame) / kRate);
  }
};

Difference difference(const AudioData& a, const AudioData& b) {
  Difference d;
  if (a.samples.size() != b.samples.size()) {
    d.lengths = false;
    return d;
  }
  d.samples = a.samples.size();
  double sum = 0;
  for (size_t i = 0; i < d.samples; ++i) {
    const double x = static_cast<double>(a.samples[i]) - b.samples[i];
    if (x != 0 || std::isnan(x)) {
      if (d.differing++ == 0) d.first = i;
    }
    d.maxAbs = std::max(d.maxAbs, std::fabs(x));
    sum += x * x;
  }
  d.rms = std::sqrt(sum / static_cast<double>(d.samples));
  return d;
}

// Against a tarvik-host render, Ardour's own copies of the parameters are
// the limit: it keeps them as 32-bit floats and writes them back to the
// plug-in, which moves a value by a float's rounding and the output by
// about -100 dB at most. Every fault this test looks for is far louder.
bool sameSound(const Difference& d) { return d.lengths && d.maxAbs <= 1e-4; }

// ---------------------------------------------------------------------------
// What Ardour reads back and saves

using Values = std::map<std::string, double>;  // parameter name -> plain value

// The "value" lines of each "values" step, in order.
std::vector<Values> valueBlocks(const std::string& output) {
  std::vector<Values> blocks;
  std::istringstream in(output);
  std::string line;
  bool inBlock = false;
  while (std::getline(in, line)) {
    if (line.rfind("value\t", 0) == 0) {
      if (!inBlock) blocks.emplace_back();
      inBlock = true;
      const size_t tab = line.find('\t', 6);
      if (tab != std::string::npos) blocks.back()[line.substr(6, tab - 6)] = std::strtod(line.c_str() + tab + 1, nullptr);
    } else {
      inBlock = false;
    }
  }
  return blocks;
}

// What Ardour saved of Bass Drune, by parameter index: the values of its
// shadow copy, which it also hands to the plug-in (<Port>), and those of its
// control objects, which its mixer scenes and automation use (<Controllable>).
struct Saved {
  std::map<int, double> ports, controls;
};

Saved savedValues(const fs::path& sessionFile, std::string& error) {
  const std::string xml = readFile(sessionFile);
  Saved saved;
  const size_t name = xml.find("name=\"Bass Drune\"");
  const size_t begin = name == std::string::npos ? name : xml.rfind("<Processor ", name);
  const size_t end = begin == std::string::npos ? begin : xml.find("</Processor>", begin);
  if (end == std::string::npos) {
    error = sessionFile.string() + " holds no processor Bass Drune";
    return saved;
  }
  const std::string proc = xml.substr(begin, end - begin);
  static const std::regex port(R"re(<Port id="(\d+)" value="([^"]*)"/>)re");
  static const std::regex control(R"re(<Controllable [^>]*value="([^"]*)" parameter="(\d+)"/>)re");
  for (auto it = std::sregex_iterator(proc.begin(), proc.end(), port); it != std::sregex_iterator(); ++it)
    saved.ports[std::stoi((*it)[1])] = std::strtod((*it)[2].str().c_str(), nullptr);
  for (auto it = std::sregex_iterator(proc.begin(), proc.end(), control); it != std::sregex_iterator(); ++it)
    saved.controls[std::stoi((*it)[2])] = std::strtod((*it)[1].str().c_str(), nullptr);
  if (saved.ports.empty() || saved.controls.empty()) error = sessionFile.string() + " holds no values of Bass Drune";
  return saved;
}

// A parameter value Ardour keeps (as a 32-bit float) against the one meant.
bool sameValue(double got, double want) { return std::fabs(got - want) <= 1e-5 * std::max(1.0, std::fabs(want)); }

struct Expected {
  int id;
  const char* name;
  double value;
};

// The expected values against those Ardour reads back.
void expectReadBack(const std::vector<Expected>& want, const Values& readBack, const std::string& when) {
  for (const Expected& e : want) {
    auto r = readBack.find(e.name);
    if (r == readBack.end()) {
      ADD_FAILURE() << "Ardour reads back no " << e.name << " " << when;
    } else {
      EXPECT_TRUE(sameValue(r->second, e.value))
          << "Ardour reads back " << e.name << " = " << r->second << " " << when << ", not " << e.value;
    }
  }
}

// The expected values against the saved session: both Ardour's shadow copy
// (<Port>) and its control objects (<Controllable>) hold them.
void expectSaved(const std::vector<Expected>& want, const fs::path& sessionFile, const std::string& when) {
  std::string error;
  const Saved saved = savedValues(sessionFile, error);
  if (!error.empty()) {
    ADD_FAILURE() << error;
    return;
  }
  for (const Expected& e : want) {
    for (auto [what, values] : {std::pair{"<Port>", &saved.ports}, {"<Controllable>", &saved.controls}}) {
      auto v = values->find(e.id);
      if (v == values->end()) {
        ADD_FAILURE() << "the saved session has no " << what << " for " << e.name << " " << when;
      } else {
        EXPECT_TRUE(sameValue(v->second, e.value)) << "the saved session has " << e.name << " = " << v->second
                                                   << " in its " << what << " " << when << ", not " << e.value;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The private Ardour setup every test shares

class ArdourTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::error_code ec;
    std::string dir = (fs::temp_directory_path(ec) / "bass-drune-ardour-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) {
      setupError_ = "cannot create a temporary directory " + dir + ": " + std::strerror(errno);
      return;
    }
    root_ = dir;
    setupError_ = prepare();
  }

  // TARVIK_ARDOUR_KEEP=1 keeps the directory (sessions, exports, logs) for
  // a look at a failure.
  static void TearDownTestSuite() {
    if (root_.empty()) return;
    if (const char* keep = std::getenv("TARVIK_ARDOUR_KEEP"); keep != nullptr && std::string(keep) == "1") {
      std::printf("kept %s\n", root_.c_str());
      return;
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void SetUp() override { ASSERT_TRUE(setupError_.empty()) << setupError_; }

  static fs::path home() { return root_ / "home"; }

  // HOME and the XDG folders inside the test's directory, the VST 3 folder
  // holding only the copy of the bundle, no display, and Ardour's vector
  // kernels without AVX-512.
  static std::vector<std::string> environment() {
    const std::string h = home().string();
    return {tests::ardour::CpuFlagsEntry(),
            "HOME=" + h,
            "XDG_CONFIG_HOME=" + h + "/.config",
            "XDG_CACHE_HOME=" + h + "/.cache",
            "XDG_DATA_HOME=" + h + "/.local/share",
            "VST3_PATH=" + (root_ / "vst3").string(),
            "LD_LIBRARY_PATH=" + fs::path(kScanner).parent_path().string(),
            "DISPLAY=",
            "WAYLAND_DISPLAY=",
            "JACK_DEFAULT_SERVER="};
  }

  static std::string prepare() {
    std::error_code ec;
    // The generator and the export format go where Ardour looks for the
    // user's own scripts and export settings.
    const fs::path config = home() / ".config" / "ardour7";
    for (auto [from, to] : {std::pair{"tone.lua", "scripts"}, {"float.format", "export"}, {"float.preset", "export"}}) {
      fs::create_directories(config / to, ec);
      if (!ec) fs::copy_file(fs::path(kScripts) / from, config / to / from, ec);
      if (ec) return std::string("cannot put ") + from + " into " + (config / to).string() + ": " + ec.message();
    }

    // Ardour trusts a cache entry only when the entry is newer than the
    // module by whole seconds; a bundle copied in the second of its scan
    // would count as changed since, so the copy is dated a minute back.
    bundle_ = root_ / "vst3" / "Bass Drune.vst3";
    fs::create_directories(bundle_.parent_path(), ec);
    if (!ec) fs::copy(kBundle, bundle_, fs::copy_options::recursive, ec);
    if (ec) return "cannot copy " + kBundle + ": " + ec.message();
    const auto past = fs::file_time_type::clock::now() - std::chrono::minutes(1);
    fs::last_write_time(bundle_, past, ec);
    for (auto it = fs::recursive_directory_iterator(bundle_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      fs::last_write_time(it->path(), past, ec);
    if (ec) return "cannot date the copy of the bundle back: " + ec.message();

    Finished scan = run({kScanner, "-f", bundle_.string()}, environment(), root_ / "scan.log");
    if (scan.status != 0) return "ardour-vst3-scanner failed: " + describe(scan);
    for (const auto& entry : fs::recursive_directory_iterator(home() / ".cache", ec)) {
      if (entry.path().extension() == ".v3i") cacheEntry_ = readFile(entry.path());
    }
    if (cacheEntry_.find("name=\"Bass Drune\"") == std::string::npos)
      return "ardour-vst3-scanner left no cache entry for Bass Drune: " + describe(scan);
    return {};
  }

  // One ardour7-lua process over the session DIR/NAME with the given steps;
  // fails the test unless every step worked.
  static std::optional<std::string> ardour(const char* mode, const fs::path& dir, std::vector<std::string> steps) {
    std::vector<std::string> argv = {kArdourLua, kScripts + "/session.lua", mode, dir.string(), dir.filename().string()};
    argv.insert(argv.end(), steps.begin(), steps.end());
    Finished r = run(argv, environment(), root_ / (dir.filename().string() + "-" + mode + ".log"));
    const bool done = r.output.find("\ndone\n") != std::string::npos;
    if (r.status != 0 || !done) {
      ADD_FAILURE() << "ardour7-lua " << mode << " " << dir.filename().string() << ": " << describe(r);
      return std::nullopt;
    }
    return r.output;
  }

  // tarvik-host renders the tone through the bundle as Ardour feeds it
  // (blocks of the dummy backend's 1024 frames, 32-bit float).
  static std::optional<AudioData> reference(double hz, const std::vector<std::string>& options, const std::string& name) {
    const fs::path input = root_ / fmt("tone-%g.wav", hz);
    if (!fs::exists(input)) {
      if (base::Error err = tools::host::WriteAudioFile(input.string(), tone(hz), tools::host::SampleFormat::Float)) {
        ADD_FAILURE() << "cannot write " << input << ": " << err.Text();
        return std::nullopt;
      }
    }
    const fs::path output = root_ / (name + ".wav");
    std::vector<std::string> argv = {kHost,          "render",  kBundle, input.string(), output.string(),
                                     "--block",      "1024",    "--format", "float"};
    argv.insert(argv.end(), options.begin(), options.end());
    Finished r = run(argv, {}, root_ / (name + ".log"));
    if (r.status != 0) {
      ADD_FAILURE() << "tarvik-host render: " << describe(r);
      return std::nullopt;
    }
    return exported(root_ / name);
  }

  // An export (PATH.wav) with the length and layout session.lua writes.
  static std::optional<AudioData> exported(const fs::path& path) {
    std::string error;
    auto a = readAudio(fs::path(path.string() + ".wav"), error);
    if (!a) ADD_FAILURE() << error;
    return a;
  }

  static inline fs::path root_;
  static inline fs::path bundle_;
  static inline std::string setupError_;
  static inline std::string cacheEntry_;
};

// Hosts file the class from the scanner's cache: its category and version.
TEST_F(ArdourTest, ScannerCachesTheClassWithCategoryAndVersion) {
  static const std::regex info(R"re(<VST3Info ([^>]*)>)re");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(cacheEntry_, m, info)) << cacheEntry_;
  const std::string attrs = m[1];
  for (auto [name, want] : {std::pair{"name", "Bass Drune"}, {"vendor", "Orvane"}, {"category", "Fx|Dynamics"},
                            {"version", "1.0.0"}}) {
    std::smatch a;
    const std::regex attr(std::string(name) + R"re(="([^"]*)")re");
    ASSERT_TRUE(std::regex_search(attrs, a, attr)) << "no " << name << " in " << attrs;
    EXPECT_EQ(a[1].str(), want) << "Ardour's cache entry: " << attrs;
  }
}

// Save, reopen in a new Ardour process, export again: the same audio, bit
// for bit. The untouched Lowcut is the case a host's write-back of every
// saved value after the state load must not change.
TEST_F(ArdourTest, ReopenedSessionExportsTheSameAudio) {
  struct Case {
    const char* what;
    double hz;
    std::vector<std::string> settings;
  };
  const Case cases[] = {
      {"Frequency 120 Hz, Lowcut untouched, 100 Hz tone", 100, {"set=Frequency:120"}},
      {"Frequency 120 Hz, Lowcut untouched, 40 Hz tone", 40, {"set=Frequency:120"}},
      {"Frequency 120 Hz, Lowcut 30 Hz, Algorithm Type 1, 40 Hz tone",
       40,
       {"set=Frequency:120", "set=Lowcut:30", "set=Algorithm Type:1"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = root_ / fmt("reopen-%d", n++);
    std::vector<std::string> steps = {fmt("tone=%g", c.hz), "insert"};
    steps.insert(steps.end(), c.settings.begin(), c.settings.end());
    steps.insert(steps.end(), {"export=" + (dir / "saved").string(), "save"});
    if (!ardour("create", dir, steps)) continue;
    if (!ardour("open", dir, {"export=" + (root_ / (dir.filename().string() + "-reopened")).string()})) continue;

    auto saved = exported(dir / "saved");
    auto reopened = exported(root_ / (dir.filename().string() + "-reopened"));
    if (!saved || !reopened) continue;
    EXPECT_GT(rms(*saved), 0.01) << "the export before saving is silent: the tone did not reach the plug-in";
    EXPECT_FALSE(difference(*saved, tone(c.hz)).none()) << "the export is the bare tone: Bass Drune is not in its path";
    const Difference diff = difference(*saved, *reopened);
    EXPECT_TRUE(diff.none()) << "the reopened session exports other audio than the saved one: " << diff.text();
  }
}

// Factory programs chosen from Ardour's preset list while the plug-in is
// deactivated (which is also what Ardour's bypass does to it) and while it
// processes: Ardour reads back and saves the program's values in its shadow
// copy and in its controls, the audio is the program's once the plug-in runs
// again, and the saved session brings it back. Ardour 7 holds its process
// lock while it hands a choice to the plug-in and takes it again in
// restartComponent; a deactivated plug-in that answered there at once froze
// Ardour for good, after an export as after playing. One session takes both
// ways there, with a choice while the plug-in processes in between.
TEST_F(ArdourTest, FactoryProgramChosenInArdour) {
  constexpr double hz = 40;
  const fs::path dir = root_ / "program";
  const std::string prefix = (root_ / dir.filename()).string();
  auto chose = ardour("create", dir,
                      {fmt("tone=%g", hz), "export=" + prefix + "-dry", "insert", "set=Frequency:120",
                       "export=" + prefix + "-before", "deactivate", "preset=Classic", "values", "activate",
                       "export=" + prefix + "-exported", "preset=Big Drune", "values", "roll=500", "deactivate",
                       "preset=Classic", "values", "activate", "export=" + prefix + "-played", "save"});
  ASSERT_TRUE(chose);
  auto reopen = ardour("open", dir, {"values", "export=" + prefix + "-reopened"});
  ASSERT_TRUE(reopen);

  const std::vector<Expected> classic = {{1, "Frequency", 85}, {2, "FilterType", 1}};
  const std::vector<Expected> big = {{1, "Frequency", 80}, {2, "FilterType", 0}};
  const auto values = valueBlocks(*chose);
  const auto reopenedValues = valueBlocks(*reopen);
  ASSERT_EQ(values.size(), 3u) << *chose;
  ASSERT_EQ(reopenedValues.size(), 1u) << *reopen;
  expectReadBack(classic, values[0], "after choosing \"Classic\" deactivated after an export");
  expectReadBack(big, values[1], "after choosing \"Big Drune\" while the plug-in processes");
  expectReadBack(classic, values[2], "after choosing \"Classic\" deactivated after playing");
  expectSaved(classic, dir / "program.ardour", "after choosing \"Classic\"");
  expectReadBack(classic, reopenedValues[0], "in the reopened session");

  auto dry = exported(prefix + "-dry");
  auto before = exported(prefix + "-before");
  auto afterExport = exported(prefix + "-exported");
  auto afterPlaying = exported(prefix + "-played");
  auto reopened = exported(prefix + "-reopened");
  auto ref = reference(hz, {"--program", "3"}, "program-3-reference");
  ASSERT_TRUE(dry && before && afterExport && afterPlaying && reopened && ref);
  const Difference bare = difference(*dry, tone(hz));
  ASSERT_TRUE(bare.none()) << "Ardour does not pass the bare tone through unchanged, so no tarvik-host render can "
                              "serve as reference: "
                           << bare.text();
  for (auto [what, audio] : {std::pair{"deactivated after an export", &*afterExport},
                             {"deactivated after playing", &*afterPlaying}}) {
    const Difference d = difference(*audio, *ref);
    EXPECT_TRUE(sameSound(d)) << "after choosing \"Classic\" " << what << " the export is not the program's sound "
                              << "(tarvik-host render --program 3): " << d.text()
                              << (difference(*audio, *before).none() ? "; it is the sound before the choice" : "");
  }
  const Difference again = difference(*reopened, *afterPlaying);
  EXPECT_TRUE(again.none()) << "the reopened session exports other audio than after choosing the program: "
                            << again.text();
}

// A program chosen while the transport rolls is applied in a block and
// reported with its output parameter changes, which Ardour 7 takes into its
// shadow copy only; its controls follow when the plug-in tells it once more
// on the UI thread, here at the next value Ardour reads (as its mixer strip
// and plug-in windows do). A mixer scene stored then holds the program's
// values: after changing the sound, recalling the scene brings the program's
// sound back. Recalling writes every control to the plug-in in Ardour's
// single precision, so the bit-exact reference is the saved session reopened,
// which holds the same values. (Ardour resets a plug-in at the end of an
// export, not at its start, so an export right after playing starts from
// what playing left in the plug-in's filters; the exports compared here each
// follow another one.)
TEST_F(ArdourTest, ProgramChosenWhilePlayingIsWhatAMixerSceneRecalls) {
  constexpr double hz = 40;
  const fs::path dir = root_ / "scene";
  const std::string prefix = (root_ / dir.filename()).string();
  auto out = ardour("create", dir,
                    {fmt("tone=%g", hz), "insert", "set=Frequency:120", "play", "preset=Little Drune", "values", "stop",
                     "store=1", "set=Frequency:200", "set=FilterType:3", "export=" + prefix + "-changed", "recall=1",
                     "values", "export=" + prefix + "-recalled", "save"});
  ASSERT_TRUE(out);
  ASSERT_TRUE(ardour("open", dir, {"export=" + prefix + "-reopened"}));

  const std::vector<Expected> want = {{1, "Frequency", 85}, {2, "FilterType", 0}};
  const auto values = valueBlocks(*out);
  ASSERT_EQ(values.size(), 2u) << *out;
  expectReadBack(want, values[0], "after choosing \"Little Drune\" while playing");
  expectReadBack(want, values[1], "after recalling the mixer scene");
  expectSaved(want, dir / "scene.ardour", "after recalling the mixer scene");

  auto changed = exported(prefix + "-changed");
  auto recalled = exported(prefix + "-recalled");
  auto reopened = exported(prefix + "-reopened");
  auto ref = reference(hz, {"--program", "2"}, "program-2-reference");
  ASSERT_TRUE(changed && recalled && reopened && ref);
  EXPECT_FALSE(sameSound(difference(*changed, *ref))) << "changing Frequency and FilterType changed nothing";
  const Difference d = difference(*recalled, *ref);
  EXPECT_TRUE(sameSound(d)) << "after recalling the mixer scene the export is not the program's sound "
                               "(tarvik-host render --program 2): "
                            << d.text();
  const Difference again = difference(*reopened, *recalled);
  EXPECT_TRUE(again.none()) << "the reopened session exports other audio than after recalling the scene: "
                            << again.text();
}

// A .vstpreset written by tarvik-host, in Ardour's per-user preset folder,
// chosen by its name: the values and the sound are the preset's.
TEST_F(ArdourTest, PresetSavedByTarvikHostLoadsInArdour) {
  const fs::path preset = home() / ".vst3" / "presets" / "Orvane" / "Bass Drune" / "Warm Drune.vstpreset";
  fs::create_directories(preset.parent_path());
  const std::vector<std::string> options = {"--program", "3",          "--param", "Lowcut=35", "--param",
                                            "Response=25", "--param", "Bass Mix=75"};
  std::vector<std::string> save = {kHost, "preset", "save", kBundle, preset.string()};
  save.insert(save.end(), options.begin(), options.end());
  Finished saved = run(save, {}, root_ / "preset-save.log");
  ASSERT_EQ(saved.status, 0) << describe(saved);

  constexpr double hz = 40;
  const fs::path dir = root_ / "preset";
  auto out = ardour("create", dir,
                    {fmt("tone=%g", hz), "insert", "preset=Warm Drune", "values",
                     "export=" + (root_ / "preset-loaded").string(), "save"});
  ASSERT_TRUE(out);

  const std::vector<Expected> want = {{1, "Frequency", 85}, {2, "FilterType", 1}, {3, "Lowcut", 35},
                                      {5, "Response", 25},  {7, "Bass Mix", 75}};
  const auto values = valueBlocks(*out);
  ASSERT_EQ(values.size(), 1u) << *out;
  expectReadBack(want, values[0], "after loading the preset");
  expectSaved(want, dir / "preset.ardour", "after loading the preset");

  auto loaded = exported(root_ / "preset-loaded");
  auto ref = reference(hz, {"--preset", preset.string()}, "preset-reference");
  ASSERT_TRUE(loaded && ref);
  const Difference diff = difference(*loaded, *ref);
  EXPECT_TRUE(sameSound(diff)) << "the export with the preset is not its sound (tarvik-host render --preset): "
                               << diff.text();
}

}  // namespace
