// The LV2 bundle in Ardour 7, headless: sessions set up with the LV2
// plug-in, exported, saved and reopened in a new Ardour process, the same
// settings on the VST 3 module in Ardour, and factory presets chosen through
// Ardour's preset interface.
//
// Every Ardour process is ardour7-lua running ardour_session.lua with the
// dummy audio backend under a private HOME; LV2_PATH names a private folder
// holding a copy of the LV2 bundle, VST3_PATH one holding a copy of the
// VST 3 bundle. The source signal is the Lua DSP generator tone.lua of the
// VST 3 module's Ardour test, in front of the plug-in, and the exports are
// 32-bit float WAV (that test's export format), compared sample by sample.
//
// Ardour 7.3 overruns buffers of its own while it exports on a CPU with
// AVX-512, with or without a plug-in; its processes run without those
// kernels (see tests/support/ardour/cpuflags.h).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numbers>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/lv2/process.h"
#include "tests/support/ardour/cpuflags.h"
#include "tools/host/media/audiofile.h"

namespace {

namespace fs = std::filesystem;
using tools::host::AudioData;

const std::string kURI = "urn:example.orvane-audio:bass-drune";
const std::string kLV2 = "plugin=LV2:" + kURI;
const std::string kVST3 = "plugin=VST3:Bass Drune";

// What ardour_session.lua exports: 3 seconds of the stereo master bus at
// 48 kHz; the generator's default level.
constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int64_t kFrames = 3 * kRate;
constexpr double kToneLevel = 0.5;

// level * sin(2 pi f n / rate) on both channels, as tone.lua computes it.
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

double rms(const AudioData& a) {
  double sum = 0;
  for (float v : a.samples) sum += static_cast<double>(v) * v;
  return std::sqrt(sum / static_cast<double>(a.samples.size()));
}

// How two exports differ.
struct Difference {
  bool lengths = true;  // false: different lengths
  size_t differing = 0;
  double maxAbs = 0;
  bool none() const { return lengths && differing == 0; }
  std::string text() const {
    if (!lengths) return "the two have different lengths";
    char buf[128];
    std::snprintf(buf, sizeof buf, "%zu samples differ, by %.3g at most", differing, maxAbs);
    return buf;
  }
};

Difference difference(const AudioData& a, const AudioData& b) {
  Difference d;
  if (a.samples.size() != b.samples.size()) {
    d.lengths = false;
    return d;
  }
  for (size_t i = 0; i < a.samples.size(); ++i) {
    const double x = std::fabs(static_cast<double>(a.samples[i]) - b.samples[i]);
    if (x != 0 || std::isnan(x)) ++d.differing;
    d.maxAbs = std::max(d.maxAbs, x);
  }
  return d;
}

// Ardour keeps control values as 32-bit floats: a VST 3 module's normalized
// values round to a float, which moves a Frequency of 120 Hz by about a
// millionth, the output far less than this. Every fault looked for is far
// louder.
constexpr double kSameSound = 1e-5;

// The "value<TAB>NAME<TAB>PLAIN" lines of a run's "values" step.
std::map<std::string, double> readBack(const std::string& output) {
  std::map<std::string, double> out;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("value\t", 0) != 0) continue;
    const size_t tab = line.find('\t', 6);
    if (tab != std::string::npos) out[line.substr(6, tab - 6)] = std::strtod(line.c_str() + tab + 1, nullptr);
  }
  return out;
}

// The port values Ardour saved for the LV2 plug-in, by symbol.
std::map<std::string, double> savedPorts(const fs::path& sessionFile) {
  const std::string xml = lv2test::ReadFile(sessionFile);
  std::map<std::string, double> out;
  const size_t begin = xml.find("<lv2 ");
  const size_t end = begin == std::string::npos ? begin : xml.find("</lv2>", begin);
  if (end == std::string::npos) return out;
  static const std::regex port(R"re(<Port symbol="(\w+)" value="([^"]*)"/>)re");
  const std::string state = xml.substr(begin, end - begin);
  for (auto it = std::sregex_iterator(state.begin(), state.end(), port); it != std::sregex_iterator(); ++it)
    out[(*it)[1]] = std::strtod((*it)[2].str().c_str(), nullptr);
  return out;
}

class Lv2Ardour : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string dir = (fs::temp_directory_path() / "bass-drune-lv2-ardour-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) {
      setupError_ = "cannot create a temporary directory " + dir;
      return;
    }
    root_ = dir;
    setupError_ = prepare();
  }

  // TARVIK_ARDOUR_KEEP=1 keeps the directory (sessions, exports, logs).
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

  static std::vector<std::string> environment() {
    const std::string h = (root_ / "home").string();
    return {tests::ardour::CpuFlagsEntry(),
            "HOME=" + h,
            "XDG_CONFIG_HOME=" + h + "/.config",
            "XDG_CACHE_HOME=" + h + "/.cache",
            "XDG_DATA_HOME=" + h + "/.local/share",
            "LV2_PATH=" + (root_ / "lv2").string(),
            "VST3_PATH=" + (root_ / "vst3").string(),
            "LD_LIBRARY_PATH=" + fs::path(TESTS_ARDOUR_VST3_SCANNER).parent_path().string(),
            "DISPLAY=",
            "WAYLAND_DISPLAY=",
            "JACK_DEFAULT_SERVER="};
  }

  static std::string prepare() {
    std::error_code ec;
    // The generator and the export format go where Ardour looks for the
    // user's own scripts and export settings.
    const fs::path config = root_ / "home" / ".config" / "ardour7";
    for (auto [from, to] : {std::pair{"tone.lua", "scripts"}, {"float.format", "export"}, {"float.preset", "export"}}) {
      fs::create_directories(config / to, ec);
      if (!ec) fs::copy_file(fs::path(TESTS_ARDOUR_SCRIPTS) / from, config / to / from, ec);
      if (ec) return std::string("cannot put ") + from + " into " + (config / to).string() + ": " + ec.message();
    }
    fs::create_directories(root_ / "lv2", ec);
    if (!ec) fs::copy(BASS_DRUNE_LV2_BUNDLE, root_ / "lv2" / "Bass Drune.lv2", fs::copy_options::recursive, ec);
    if (ec) return std::string("cannot copy ") + BASS_DRUNE_LV2_BUNDLE + ": " + ec.message();

    // Ardour trusts its VST 3 scanner's cache entry only when the entry is
    // newer than the module by whole seconds, so the copy is dated back.
    const fs::path vst3 = root_ / "vst3" / "Bass Drune.vst3";
    fs::create_directories(vst3.parent_path(), ec);
    if (!ec) fs::copy(BASS_DRUNE_BUNDLE, vst3, fs::copy_options::recursive, ec);
    if (ec) return std::string("cannot copy ") + BASS_DRUNE_BUNDLE + ": " + ec.message();
    const auto past = fs::file_time_type::clock::now() - std::chrono::minutes(1);
    fs::last_write_time(vst3, past, ec);
    for (auto it = fs::recursive_directory_iterator(vst3, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      fs::last_write_time(it->path(), past, ec);
    if (ec) return "cannot date the copy of the VST 3 bundle back: " + ec.message();
    const lv2test::Finished scan =
        lv2test::Run({TESTS_ARDOUR_VST3_SCANNER, "-f", vst3.string()}, environment(), root_ / "scan.log");
    if (scan.status != 0) return "ardour-vst3-scanner failed: " + lv2test::Describe(scan);
    return {};
  }

  // One ardour7-lua process over the session DIR with the given steps;
  // fails the test unless every step worked and Ardour ended cleanly.
  static std::optional<std::string> ardour(const char* mode, const fs::path& dir, std::vector<std::string> steps) {
    std::vector<std::string> argv = {TESTS_ARDOUR_LUA, std::string(TESTS_LV2_SCRIPTS) + "/ardour_session.lua", mode,
                                     dir.string(), dir.filename().string()};
    argv.insert(argv.end(), steps.begin(), steps.end());
    const lv2test::Finished r = lv2test::Run(argv, environment(), root_ / (dir.filename().string() + "-" + mode + ".log"));
    if (r.status != 0 || r.output.find("\ndone\n") == std::string::npos) {
      ADD_FAILURE() << "ardour7-lua " << mode << " " << dir.filename().string() << ": " << lv2test::Describe(r);
      return std::nullopt;
    }
    return r.output;
  }

  // An export (PATH.wav) with the length and layout ardour_session.lua writes.
  static std::optional<AudioData> exported(const fs::path& path) {
    auto a = tools::host::ReadAudioFile(path.string() + ".wav");
    if (!a) {
      ADD_FAILURE() << path << ".wav: " << a.error().Text();
      return std::nullopt;
    }
    if (a->info.channels != kChannels || a->info.rate != kRate || a->info.frames != kFrames) {
      ADD_FAILURE() << path << ".wav: " << a->info.channels << " channels at " << a->info.rate << " Hz, "
                    << a->info.frames << " frames";
      return std::nullopt;
    }
    return std::move(*a);
  }

  // tarvik-host renders the tone through the VST 3 module as Ardour feeds
  // it (blocks of the dummy backend's 1024 frames, 32-bit float).
  static std::optional<AudioData> reference(double hz, const std::vector<std::string>& options,
                                            const std::string& name) {
    const fs::path input = root_ / ("tone-" + std::to_string(static_cast<int>(hz)) + ".wav");
    if (!fs::exists(input)) {
      if (base::Error err = tools::host::WriteAudioFile(input.string(), tone(hz), tools::host::SampleFormat::Float)) {
        ADD_FAILURE() << "cannot write " << input << ": " << err.Text();
        return std::nullopt;
      }
    }
    std::vector<std::string> argv = {TESTS_HOST,  "render", BASS_DRUNE_BUNDLE, input.string(),
                                     (root_ / (name + ".wav")).string(), "--block", "1024", "--format", "float"};
    argv.insert(argv.end(), options.begin(), options.end());
    const lv2test::Finished r = lv2test::Run(argv, {}, root_ / (name + ".log"));
    if (r.status != 0) {
      ADD_FAILURE() << "tarvik-host render: " << lv2test::Describe(r);
      return std::nullopt;
    }
    return exported(root_ / name);
  }

  static inline fs::path root_;
  static inline std::string setupError_;
};

// Set up with the LV2 plug-in, exported, saved, reopened in a new Ardour
// process and exported again: the same audio bit for bit; and the VST 3
// module with the same settings in Ardour exports the same audio.
//
// A program chosen through its port changes Frequency without Ardour's copy
// of that port following; Ardour saves its copies with the state and writes
// them back after restoring it, which must not undo the state. (The export
// in between lets the engine apply Frequency before the program changes.)
TEST_F(Lv2Ardour, ReopenedSessionAndVst3ModuleExportTheSameAudio) {
  struct Case {
    const char* what;
    double hz;
    std::vector<std::string> settings;  // "export=NAME" exports to a scratch file
    bool vst3;                          // compare with the VST 3 module too
  };
  const Case cases[] = {
      {"Frequency 120 Hz, Lowcut untouched, 40 Hz tone", 40, {"set=Frequency:120"}, true},
      {"Frequency 120 Hz, 24 dB/Oct, Lowcut 30 Hz, Algorithm Type 1, Response 25 ms, Bass Mix 75 %, 60 Hz tone",
       60,
       {"set=Frequency:120", "set=FilterType:3", "set=Lowcut:30", "set=Algorithm Type:1", "set=Response:25",
        "set=Bass Mix:75"},
       true},
      {"Frequency 120 Hz, then program 2 through its port, 40 Hz tone",
       40,
       {"set=Frequency:120", "export=first", "set=Program:2"},
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = root_ / ("reopen-" + std::to_string(n));
    const fs::path vst3Dir = root_ / ("vst3-" + std::to_string(n++));
    const std::string toneStep = "tone=" + std::to_string(c.hz);
    std::vector<std::string> lv2Steps = {toneStep, kLV2}, vst3Steps = {toneStep, kVST3};
    for (const std::string& s : c.settings) {
      const bool scratch = s.rfind("export=", 0) == 0;
      lv2Steps.push_back(scratch ? "export=" + (root_ / (dir.filename().string() + "-" + s.substr(7))).string() : s);
      vst3Steps.push_back(scratch ? "export=" + (root_ / (vst3Dir.filename().string() + "-" + s.substr(7))).string()
                                  : s);
    }
    lv2Steps.insert(lv2Steps.end(), {"export=" + (root_ / (dir.filename().string() + "-saved")).string(), "save"});
    vst3Steps.push_back("export=" + vst3Dir.string());
    if (!ardour("create", dir, lv2Steps)) continue;
    if (!ardour("open", dir, {"export=" + (root_ / (dir.filename().string() + "-reopened")).string()})) continue;
    if (c.vst3 && !ardour("create", vst3Dir, vst3Steps)) continue;

    auto saved = exported(root_ / (dir.filename().string() + "-saved"));
    auto reopened = exported(root_ / (dir.filename().string() + "-reopened"));
    if (!saved || !reopened) continue;
    EXPECT_GT(rms(*saved), 0.01) << "the export is silent: the tone did not reach the plug-in";
    EXPECT_FALSE(difference(*saved, tone(c.hz)).none()) << "the export is the bare tone: the plug-in is not in its path";
    const Difference again = difference(*saved, *reopened);
    EXPECT_TRUE(again.none()) << "the reopened session exports other audio than the saved one: " << again.text();
    if (!c.vst3) continue;
    auto vst3 = exported(vst3Dir);
    if (!vst3) continue;
    const Difference formats = difference(*saved, *vst3);
    EXPECT_TRUE(formats.lengths && formats.maxAbs <= kSameSound)
        << "the VST 3 module with the same settings exports other audio: " << formats.text();
    std::printf("%s: LV2 against VST 3 in Ardour: %s\n", c.what, formats.text().c_str());
  }
}

// A factory preset chosen from Ardour's preset list for the LV2 plug-in:
// Ardour reads back and saves the program's values, the export is the
// program's sound (tarvik-host rendering the VST 3 module at that program),
// and the reopened session brings it back.
TEST_F(Lv2Ardour, FactoryPresetChosenInArdour) {
  struct Case {
    const char* name;
    int program;
    double frequency, filterType;
  };
  const Case cases[] = {{"Big Drune", 1, 80, 0}, {"Classic", 3, 85, 1}};
  constexpr double hz = 40;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = root_ / ("preset-" + std::to_string(n++));
    const std::string prefix = (root_ / dir.filename()).string();
    auto chose = ardour("create", dir,
                        {"tone=40", "export=" + prefix + "-dry", kLV2, "set=Frequency:120",
                         "export=" + prefix + "-before", std::string("preset=") + c.name, "values",
                         "export=" + prefix + "-chosen", "save"});
    if (!chose) continue;
    auto reopen = ardour("open", dir, {"values", "export=" + prefix + "-reopened"});
    if (!reopen) continue;

    const std::map<std::string, double> want = {
        {"Frequency", c.frequency}, {"FilterType", c.filterType}, {"Program", c.program}};
    const std::map<std::string, const char*> symbols = {
        {"Frequency", "frequency"}, {"FilterType", "filter_type"}, {"Program", "program"}};
    const auto chosenValues = readBack(*chose), reopenedValues = readBack(*reopen);
    const auto saved = savedPorts(dir / (dir.filename().string() + ".ardour"));
    for (const auto& [name, value] : want) {
      EXPECT_EQ(chosenValues.count(name) ? chosenValues.at(name) : NAN, value) << name << " read back after the choice";
      EXPECT_EQ(reopenedValues.count(name) ? reopenedValues.at(name) : NAN, value) << name << " in the reopened session";
      const char* symbol = symbols.at(name);
      EXPECT_EQ(saved.count(symbol) ? saved.at(symbol) : NAN, value) << name << " as the saved session holds it";
    }

    auto dry = exported(prefix + "-dry");
    auto before = exported(prefix + "-before");
    auto chosen = exported(prefix + "-chosen");
    auto reopened = exported(prefix + "-reopened");
    auto ref = reference(hz, {"--program", std::to_string(c.program)}, "program-" + std::to_string(c.program));
    if (!dry || !before || !chosen || !reopened || !ref) continue;
    if (const Difference d = difference(*dry, tone(hz)); !d.none()) {
      ADD_FAILURE() << "Ardour does not pass the bare tone through unchanged, so no tarvik-host render can "
                       "serve as reference: "
                    << d.text();
      continue;
    }
    const Difference sound = difference(*chosen, *ref);
    EXPECT_TRUE(sound.lengths && sound.maxAbs <= kSameSound)
        << "after choosing \"" << c.name << "\" the export is not the program's sound: " << sound.text()
        << (difference(*chosen, *before).none() ? "; it is the sound before the choice" : "");
    std::printf("%s: against tarvik-host --program %d: %s\n", c.name, c.program, sound.text().c_str());
    const Difference again = difference(*reopened, *chosen);
    EXPECT_TRUE(again.none()) << "the reopened session exports other audio than after the choice: " << again.text();
  }
}

}  // namespace
