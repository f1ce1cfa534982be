// The LV2 bundle through Debian's lilv tools: serdi parses its Turtle,
// lv2info lists the ports, presets and UI the parameters call for, and
// lv2apply renders every program and several settings at 44.1, 48 and
// 96 kHz bit-identical to tarvik-host rendering the VST 3 module.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/bass/bass-drune/processor.h"
#include "plugins/bass/bass-drune/testsignal.h"
#include "tools/host/media/audiofile.h"

namespace {

namespace fs = std::filesystem;
// Must equal the URI the bundle declares: both lv2info and lv2apply are given the plug-in by this
// name.
const std::string kURI = "urn:example.orvane-audio:bass-drune";

struct Output {
  // Stays -1 when the pipe could not be opened, and is also -1 when the shell did not exit
  // normally.
  int status = -1;
  std::string text;  // standard output and error
};

// Wraps an argument in single quotes, within which the shell treats every character but the quote
// itself literally. "Bass Mix=75" thus stays one word, and it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string q(1, '\'');
  for (char c : s) {
    if (c == '\'') {
      q.append("'\\''");
    } else {
      q.push_back(c);
    }
  }
  q.push_back('\'');
  return q;
}

Output run(const std::vector<std::string>& argv) {
  std::string cmd;
  for (const std::string& a : argv) cmd += quote(a) + " ";
  // Joins standard error to the pipe, as popen captures standard output alone.
  cmd += "2>&1";
  Output o;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return o;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) o.text.append(buf, n);
  // pclose waits for the command, so its output files are complete when run returns. A program the
  // shell cannot find shows up as status 127.
  const int st = pclose(p);
  o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return o;
}

// The tests share one temporary directory and one LV2_PATH, both set up once for the suite. The
// tools inherit the variable because run starts them as children of this process.
class Lv2Tools : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and dir holds the
    // real name afterwards.
    std::string dir = (fs::temp_directory_path() / "bass-drune-lv2-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    root_ = dir;
    // A search path that holds this bundle and the LV2 vocabulary only.
    fs::create_directories(root_ / "lv2");
    // A link, so the tools read the built bundle itself; remove_all at the end deletes the link
    // and not its target.
    fs::create_directory_symlink(BASS_DRUNE_LV2_BUNDLE, root_ / "lv2" / "Bass Drune.lv2");
    setenv("LV2_PATH", ((root_ / "lv2").string() + ":/usr/lib/lv2").c_str(), 1);
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }
  static inline fs::path root_;
};

TEST_F(Lv2Tools, SerdiParsesEveryTurtleFile) {
  // Counted so that a directory without Turtle files cannot pass by checking nothing.
  int files = 0;
  for (const auto& e : fs::directory_iterator(BASS_DRUNE_LV2_BUNDLE)) {
    if (e.path().extension() != ".ttl") continue;
    ++files;
    const Output o = run({TESTS_SERDI, "-i", "turtle", "-o", "ntriples", "-q", e.path().string()});
    EXPECT_EQ(o.status, 0) << e.path() << ":\n" << o.text.substr(0, 2000);
  }
  EXPECT_EQ(files, 4) << "manifest, plug-in, UI and presets";
}

// lv2info's description of each port, by index.
std::map<int, std::map<std::string, std::string>> ports(const std::string& info) {
  std::map<int, std::map<std::string, std::string>> out;
  std::istringstream in(info);
  std::string line, key;
  int port = -1;
  // head matches a port's heading, field a "Name: value" line exactly two tabs deep, and more a
  // line indented further, which continues the field before it. The word character that field
  // wants right after the tabs keeps it from taking continuation lines.
  static const std::regex head(R"(^\tPort (\d+):$)"), field(R"(^\t\t(\w[\w ]*):\s*(.*)$)"), more(R"(^\t\t\s+(\S.*)$)");
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, head)) {
      // Lines before the first heading are skipped, since port is still -1.
      port = std::stoi(m[1]);
    } else if (port >= 0 && std::regex_match(line, m, field)) {
      key = m[1];
      out[port][key] = m[2];
    } else if (port >= 0 && !key.empty() && std::regex_match(line, m, more)) {
      // Joins continuation lines with spaces, so that a value listed over several lines, such as
      // the scale points, can be searched as one string.
      out[port][key].append(" ").append(m[1].str());
    }
  }
  return out;
}

TEST_F(Lv2Tools, Lv2infoListsThePortsPresetsAndUIOfTheParameters) {
  const Output o = run({TESTS_LV2INFO, kURI});
  ASSERT_EQ(o.status, 0) << o.text;
  EXPECT_NE(o.text.find("Class:             Dynamics Plugin"), std::string::npos) << o.text;
  EXPECT_NE(o.text.find("Has latency:       no"), std::string::npos);
  EXPECT_NE(o.text.find(kURI + ":ui\n\t\t\tClass:  http://lv2plug.in/ns/extensions/ui#X11UI"), std::string::npos);
  // The indentation before the name and the newline after it make the match cover the end of a
  // whole line, so a name inside a longer one or in a quoted scale point does not count.
  for (const char* name : {"Bass Drune Empty", "Big Drune", "Little Drune", "Classic", "Klöppelwind"})
    EXPECT_NE(o.text.find(std::string("\t         ") + name + "\n"), std::string::npos) << "no preset " << name;

  const auto p = ports(o.text);
  // Four audio ports, nine parameters and the program port. Asserted, because the at() calls below
  // throw for a missing port.
  ASSERT_EQ(p.size(), 14u);
  const char* audio[] = {"input_l", "input_r", "output_l", "output_r"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p.at(i).at("Symbol"), audio[i]);
    EXPECT_NE(p.at(i).at("Type").find("AudioPort"), std::string::npos);
  }
  // The control ports are the VST 3 module's parameters in its order.
  bassdrune::processor proc;
  const char* symbols[] = {"input_level", "frequency", "filter_type", "lowcut", "algorithm_type",
                           "response",    "hf_level",  "bass_mix",    "output_level"};
  // Parameter id n sits at port 4 + n: input_level at 4, output_level at 12. Port 13 is the
  // program, checked separately below.
  for (uint32_t id = 0; id < 9; ++id) {
    SCOPED_TRACE(symbols[id]);
    const auto& port = p.at(static_cast<int>(4 + id));
    const auto& param = *proc.GetParameters()->Get(id);
    EXPECT_EQ(port.at("Symbol"), symbols[id]);
    EXPECT_EQ(port.at("Name"), param.Name);
    EXPECT_FLOAT_EQ(std::stof(port.at("Minimum")), static_cast<float>(param.Min));
    EXPECT_FLOAT_EQ(std::stof(port.at("Maximum")), static_cast<float>(param.Max));
    // DefaultValue is normalized while the port states plain units, so it is converted before the
    // comparison.
    EXPECT_FLOAT_EQ(std::stof(port.at("Default")), static_cast<float>(param.Denormalize(param.DefaultValue)));
    // A port without a Properties field counts as having none, so at() is not called on a missing
    // key.
    const std::string props = port.count("Properties") ? port.at("Properties") : "";
    EXPECT_EQ(props.find("logarithmic") != std::string::npos, param.LogarithmicFactor() > 0) << props;
    // Checks both ways: filter_type (id 2) must be an enumeration and the other eight must not.
    // The next line does the same for algorithm_type (id 4) as the toggled port.
    EXPECT_EQ(props.find("enumeration") != std::string::npos, id == 2) << props;
    EXPECT_EQ(props.find("toggled") != std::string::npos, id == 4) << props;
  }
  const auto& prog = p.at(13);
  EXPECT_EQ(prog.at("Symbol"), "program");
  EXPECT_NE(prog.at("Properties").find("enumeration"), std::string::npos);
  EXPECT_NE(prog.at("Scale Points").find("4.0 = \"Klöppelwind\""), std::string::npos) << prog.at("Scale Points");
}

// The two lists must describe the same plain values, one by port symbol for lv2apply and one by
// parameter name for the VST 3 host; a mismatch would look like a difference in sound.
struct Setting {
  const char* what;
  std::vector<std::pair<std::string, std::string>> lv2;  // symbol, value
  std::vector<std::string> vst3;                         // tarvik-host --param values
};

TEST_F(Lv2Tools, Lv2applyRendersBitIdenticalToTheVst3Module) {
  const Setting settings[] = {
      {"defaults", {}, {}},
      {"Frequency 120, Bass Mix 75, 24 dB/Oct, Algorithm Type 1",
       {{"frequency", "120"}, {"bass_mix", "75"}, {"filter_type", "3"}, {"algorithm_type", "1"}},
       {"Frequency=120", "Bass Mix=75", "FilterType=3", "Algorithm Type=1"}},
      {"Lowcut 30, Response 25, levels -6/-3/-1 dB, 30 dB/Oct",
       {{"lowcut", "30"}, {"response", "25"}, {"input_level", "-6"}, {"hf_level", "-3"}, {"output_level", "-1"},
        {"filter_type", "4"}},
       {"Lowcut=30", "Response=25", "Input Level=-6", "HF Level=-3", "Output Level=-1", "FilterType=4"}},
  };
  // Three rates, five programs and three settings make 45 pairs of renders; the input is written
  // once per rate.
  for (int rate : {44100, 48000, 96000}) {
    const fs::path input = root_ / ("in-" + std::to_string(rate) + ".wav");
    // Half a second of signal: 22050 frames at 44.1 kHz.
    const auto sig = bassdrune::testsignal::Generate(rate, rate / 2);
    tools::host::AudioData a;
    a.info.channels = 2;
    a.info.rate = rate;
    a.info.frames = static_cast<int64_t>(sig.left.size());
    for (size_t i = 0; i < sig.left.size(); ++i) {
      // Samples are interleaved, left before right.
      a.samples.push_back(sig.left[i]);
      a.samples.push_back(sig.right[i]);
    }
    // A result that converts to true means the write failed, hence ASSERT_FALSE. Float samples
    // keep the input from being rounded to integers.
    ASSERT_FALSE(tools::host::WriteAudioFile(input.string(), a, tools::host::SampleFormat::Float));
    for (int program = 0; program < 5; ++program) {
      for (const Setting& s : settings) {
        SCOPED_TRACE(std::to_string(rate) + " Hz, program " + std::to_string(program) + ", " + s.what);
        // The same two files are reused in every round; the status checks stop the test before
        // output left from an earlier round could be compared.
        const fs::path lv2 = root_ / "lv2.wav", vst3 = root_ / "vst3.wav";
        std::vector<std::string> apply = {TESTS_LV2APPLY, "-i", input.string(), "-o", lv2.string(),
                                          "-c", "program", std::to_string(program)};
        // The host's own leaks are not the module's.
        if (std::string(TESTS_LV2_PRELOAD) != "")
          apply.insert(apply.begin(), {"env", "LD_PRELOAD=" TESTS_LV2_PRELOAD, "ASAN_OPTIONS=detect_leaks=0"});
        // Added at the end, so it works whether or not the env prefix was put in front.
        for (const auto& [sym, v] : s.lv2) apply.insert(apply.end(), {"-c", sym, v});
        apply.push_back(kURI);
        const Output la = run(apply);
        ASSERT_EQ(la.status, 0) << la.text;
        std::vector<std::string> render = {TESTS_HOST, "render", BASS_DRUNE_BUNDLE, input.string(), vst3.string(),
                                           "--format", "float", "--quiet", "--program", std::to_string(program)};
        for (const std::string& p : s.vst3) render.insert(render.end(), {"--param", p});
        const Output tr = run(render);
        ASSERT_EQ(tr.status, 0) << tr.text;
        auto x = tools::host::ReadAudioFile(lv2.string());
        auto y = tools::host::ReadAudioFile(vst3.string());
        ASSERT_TRUE(x && y);
        EXPECT_EQ(x->info.rate, rate);
        // The loop below indexes y by the length of x, so unequal sizes must end the test here.
        ASSERT_EQ(x->samples.size(), y->samples.size());
        size_t differ = 0;
        // Compares bit patterns, not values: 0.0 and -0.0 are equal as floats but count as
        // different here, while identical NaNs count as the same.
        for (size_t i = 0; i < x->samples.size(); ++i) differ += std::bit_cast<uint32_t>(x->samples[i]) !=
                                                                  std::bit_cast<uint32_t>(y->samples[i]);
        EXPECT_EQ(differ, 0u) << "of " << x->samples.size() << " samples";
        // Two hosts that both passed the input through untouched would also agree bit for bit;
        // this rules that out.
        EXPECT_NE(x->samples, a.samples) << "the output is the input";
      }
    }
  }
}

}  // namespace
