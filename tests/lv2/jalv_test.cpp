// The LV2 editor in a real LV2 host: jalv.gtk3 on a JACK server of the
// test's own (the dummy driver) in a private X server opens it embedded in
// its window, and real pointer input (XTEST) on the embedded editor drags a
// dial and steps a selector.
//
// What jalv then holds is read back from a preset that jalv itself saves,
// through its Presets menu driven with real keys: its value of every control
// port, and the plug-in's own state, which the VST 3 module reads. The
// preset is then opened again in two new jalv processes: once with the
// editor, which learns the values only from the host's port events and must
// show the very picture the edited editor showed, and once with jalv's
// generic control view, which must hold the same values in its own widgets
// (saved again through its menu).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "plugins/bass/bass-drune/layout.h"
#include "plugins/bass/bass-drune/processor.h"
#include "tests/bass/support.h"
#include "tests/lv2/process.h"
#include "tests/support/xvfb/host.h"
#include "tests/support/xvfb/xvfb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kURI = "urn:example.orvane-audio:bass-drune";
constexpr int kWidth = 476, kHeight = 413;

// Polls cond every 40 ms until it holds or the time is up.
bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (cond()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(40ms);
  }
}

// The X window ids whose name matches (xdotool's search).
std::vector<xcb_window_t> windowsNamed(const std::string& regex) {
  std::vector<xcb_window_t> out;
  FILE* p = popen(("xdotool search --name '" + regex + "' 2>/dev/null").c_str(), "r");
  if (p == nullptr) return out;
  unsigned long id;
  while (std::fscanf(p, "%lu", &id) == 1) out.push_back(static_cast<xcb_window_t>(id));
  pclose(p);
  return out;
}

bool descends(tests::xvfb::Host& x, xcb_window_t top, xcb_window_t w) {
  for (xcb_window_t c : x.Children(top)) {
    if (c == w || descends(x, c, w)) return true;
  }
  return false;
}

// The pixels of a rectangle of the editor's image (4 bytes per pixel).
std::vector<uint8_t> cut(const std::vector<uint8_t>& img, int x0, int y0, int x1, int y1) {
  std::vector<uint8_t> out;
  if (img.size() != static_cast<size_t>(kWidth * kHeight * 4)) return out;
  for (int y = y0; y < y1; ++y) {
    const size_t row = static_cast<size_t>(y * kWidth + x0) * 4;
    out.insert(out.end(), img.begin() + static_cast<std::ptrdiff_t>(row),
               img.begin() + static_cast<std::ptrdiff_t>(row + static_cast<size_t>(x1 - x0) * 4));
  }
  return out;
}

// Where two editor pictures differ: the number of pixels and their bounds.
std::string pixelDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return "pictures of different sizes";
  int n = 0, x0 = kWidth, y0 = kHeight, x1 = -1, y1 = -1;
  for (size_t i = 0; i < a.size(); i += 4) {
    if (a[i] == b[i] && a[i + 1] == b[i + 1] && a[i + 2] == b[i + 2]) continue;
    const int x = static_cast<int>(i / 4) % kWidth, y = static_cast<int>(i / 4) / kWidth;
    ++n;
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  return std::to_string(n) + " pixels differ, within (" + std::to_string(x0) + ", " + std::to_string(y0) + ")-(" +
         std::to_string(x1) + ", " + std::to_string(y1) + ")";
}

std::vector<uint8_t> base64(const std::string& text) {
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int have = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') {
      v = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      v = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      v = c - '0' + 52;
    } else if (c == '+') {
      v = 62;
    } else if (c == '/') {
      v = 63;
    } else {
      continue;  // line breaks and padding
    }
    bits = bits << 6 | static_cast<uint32_t>(v);
    if ((have += 6) >= 8) {
      have -= 8;
      out.push_back(static_cast<uint8_t>(bits >> have));
    }
  }
  return out;
}

// A preset as jalv writes it: the value of every control port by symbol and
// the plug-in's state.
struct Preset {
  std::map<std::string, double> ports;
  std::vector<uint8_t> state;
};

Preset parsePreset(const std::string& ttl) {
  Preset p;
  static const std::regex port(R"re(lv2:symbol "(\w+)" ;\s*pset:value ([-+0-9.eE]+))re");
  for (auto it = std::sregex_iterator(ttl.begin(), ttl.end(), port); it != std::sregex_iterator(); ++it)
    p.ports[(*it)[1]] = std::strtod((*it)[2].str().c_str(), nullptr);
  static const std::regex state(R"re(:state> """([^"]*)""")re");
  std::smatch m;
  if (std::regex_search(ttl, m, state)) p.state = base64(m[1]);
  return p;
}

class Lv2Jalv : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = tests::xvfb::Server::Must({1280, 1024, 24});
    // For xdotool, which the test runs itself.
    setenv("DISPLAY", server_->Display().c_str(), 1);
    std::string dir = (fs::temp_directory_path() / "bass-drune-jalv-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    root_ = dir;
    home_ = root_ / "home";
    fs::create_directories(root_ / "lv2");
    // jalv saves presets into ~/.lv2.
    fs::create_directories(home_ / ".lv2");
    fs::create_directory_symlink(BASS_DRUNE_LV2_BUNDLE, root_ / "lv2" / "Bass Drune.lv2");
    const std::string jackName = "bass-drune-lv2-" + std::to_string(getpid());
    env_ = {"DISPLAY=" + server_->Display(),
            "LV2_PATH=" + (root_ / "lv2").string() + ":/usr/lib/lv2",
            "HOME=" + home_.string(),
            "XDG_CONFIG_HOME=" + (home_ / ".config").string(),
            "XDG_CACHE_HOME=" + (home_ / ".cache").string(),
            "XDG_DATA_HOME=" + (home_ / ".local/share").string(),
            "JACK_DEFAULT_SERVER=" + jackName,
            "JACK_NO_AUDIO_RESERVATION=1",
            // jalv retries until the test's server is up rather than start one.
            "JACK_NO_START_SERVER=1"};
    jack_ = lv2test::Spawn({TESTS_JACKD, "-n", jackName, "-d", "dummy", "-r", "48000", "-p", "256"}, env_,
                           root_ / "jackd.log");
    ASSERT_GT(jack_, 0);
    x_ = std::make_unique<tests::xvfb::Host>(server_->Display());
  }

  void TearDown() override {
    lv2test::Stop(jalv_);
    lv2test::Stop(jack_);
    x_.reset();
    if (!root_.empty()) fs::remove_all(root_);
  }

  // Starts jalv.gtk3 with these options and waits until its window shows,
  // with the editor embedded when withEditor. jalv gives up when the JACK
  // server is not up yet; it is started again until the window shows.
  void open(const std::vector<std::string>& options, bool withEditor) {
    std::vector<std::string> argv = {TESTS_JALV};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(kURI);
    top_ = editor_ = 0;
    const bool shown = waitFor(
        [&] {
          if (!lv2test::Alive(jalv_)) jalv_ = lv2test::Spawn(argv, env_, root_ / "jalv.log");
          const auto t = windowsNamed("^Bass Drune$");
          const auto e = windowsNamed("^Bass Drune Editor$");
          if (t.empty() || (withEditor && e.empty())) return false;
          top_ = t.front();
          editor_ = withEditor ? e.front() : 0;
          return true;
        },
        60s);
    ASSERT_TRUE(shown) << "jalv showed no " << (withEditor ? "Bass Drune editor" : "window") << ":\n"
                       << lv2test::ReadFile(root_ / "jalv.log");
  }

  // Ends jalv and waits until its windows are gone.
  void close() {
    lv2test::Stop(jalv_);
    jalv_ = 0;
    EXPECT_TRUE(waitFor([] { return windowsNamed("^Bass Drune").empty(); }, 10s)) << "jalv's windows stay";
  }

  std::vector<uint8_t> editorPicture() { return x_->GetImage(editor_, kWidth, kHeight); }

  void key(uint32_t keysym, bool press) {
    x_->Key(x_->Keycode(keysym), press);
    x_->Sync();
  }
  void tap(uint32_t keysym) {
    key(keysym, true);
    key(keysym, false);
  }

  // Saves a preset through jalv's menu with real keys (Alt+P, S, the name,
  // Enter in the file dialog) and answers what jalv wrote.
  std::optional<Preset> savePreset(const std::string& name) {
    auto geo = x_->RootGeometry(top_);
    if (!geo) return std::nullopt;
    // Keys go to the window under the pointer: the menu bar, right of its
    // two menus.
    x_->MovePointer(geo->x + 300, geo->y + 5);
    x_->Sync();
    constexpr uint32_t altL = 0xffe9, kpEnter = 0xff8d;
    key(altL, true);
    tap('p');
    key(altL, false);
    if (!waitFor([&] { return !x_->MappedPopups().empty(); }, 5s)) {
      ADD_FAILURE() << "jalv's Presets menu did not open";
      return std::nullopt;
    }
    tap('s');
    if (!waitFor([] { return !windowsNamed("^Save Preset$").empty(); }, 10s)) {
      ADD_FAILURE() << "jalv's Save Preset dialog did not open";
      return std::nullopt;
    }
    for (char c : name) tap(static_cast<uint32_t>(c));
    // jalv writes the preset's file, then the bundle's manifest naming it.
    // The dialog may still be reading its folder when Enter comes and let it
    // pass; Enter is pressed again until the preset is there.
    const fs::path bundle = home_ / ".lv2" / ("Bass_Drune_" + name + ".preset.lv2");
    const bool written = waitFor(
        [&] {
          if (!windowsNamed("^Save Preset$").empty()) tap(kpEnter);
          return waitFor(
              [&] {
                return lv2test::ReadFile(bundle / "manifest.ttl").find("<" + name + ".ttl>") != std::string::npos;
              },
              1s);
        },
        10s);
    if (!written) {
      ADD_FAILURE() << "jalv wrote no preset " << bundle << ":\n" << lv2test::ReadFile(root_ / "jalv.log");
      return std::nullopt;
    }
    EXPECT_TRUE(waitFor([] { return windowsNamed("^Save Preset$").empty(); }, 10s)) << "the dialog stays open";
    presetFile_ = bundle / (name + ".ttl");
    return parsePreset(lv2test::ReadFile(presetFile_));
  }

  std::unique_ptr<tests::xvfb::Server> server_;
  std::unique_ptr<tests::xvfb::Host> x_;
  fs::path root_, home_, presetFile_;
  std::vector<std::string> env_;
  pid_t jack_ = 0, jalv_ = 0;
  xcb_window_t top_ = 0, editor_ = 0;
};

TEST_F(Lv2Jalv, EditsThroughRealInputReachTheHostAndItsGenericView) {
  open({}, true);
  ASSERT_FALSE(HasFatalFailure());
  tests::xvfb::Host& x = *x_;
  EXPECT_TRUE(descends(x, top_, editor_)) << "the editor is not embedded in jalv's window";
  auto geo = x.RootGeometry(editor_);
  ASSERT_TRUE(geo);
  EXPECT_EQ(geo->w, kWidth);
  EXPECT_EQ(geo->h, kHeight);

  // Waits until the rectangle of the editor's picture differs from before.
  auto changes = [&](int x0, int y0, int x1, int y1, auto&& act) {
    const auto before = cut(editorPicture(), x0, y0, x1, y1);
    act();
    return waitFor([&] { return cut(editorPicture(), x0, y0, x1, y1) != before; }, 5s);
  };
  // The Frequency dial (112, 175, 50 x 50): a drag 40 pixels upwards in
  // steps of 4.
  constexpr int steps = 10, step = 4;
  EXPECT_TRUE(changes(112, 175, 162, 240, [&] {
    x.MovePointer(geo->x + 137, geo->y + 200);
    x.Button(1, true);
    for (int i = 1; i <= steps; ++i) {
      x.MovePointer(geo->x + 137, geo->y + 200 - step * i);
      x.Sync();
      std::this_thread::sleep_for(45ms);
    }
    x.Button(1, false);
    x.Sync();
  })) << "the Frequency dial did not follow the drag";
  // The FilterType selector (24..177, 257..278): its right arrow.
  EXPECT_TRUE(changes(24, 257, 177, 278, [&] {
    x.MovePointer(geo->x + 168, geo->y + 267);
    x.Sync();
    std::this_thread::sleep_for(100ms);
    x.Button(1, true);
    x.Sync();
    std::this_thread::sleep_for(100ms);
    x.Button(1, false);
    x.Sync();
  })) << "the FilterType selector did not step";
  ASSERT_TRUE(lv2test::Alive(jalv_)) << "jalv ended:\n" << lv2test::ReadFile(root_ / "jalv.log");

  // The editor's picture once the pointer has left it (it never crossed the
  // title, whose glow is the only thing that moves on its own): two
  // pictures a few ticks apart agree.
  x.MovePointer(1200, 1000);
  x.Sync();
  std::vector<uint8_t> edited = editorPicture();
  ASSERT_TRUE(waitFor(
      [&] {
        std::this_thread::sleep_for(120ms);
        auto now = editorPicture();
        std::swap(now, edited);
        return now == edited;
      },
      5s))
      << "the editor's picture does not settle";

  // What jalv holds: the drag's value for Frequency (the dial moves 1/200
  // of its travel per pixel), the next FilterType, every other control at
  // its default.
  auto saved = savePreset("edited");
  ASSERT_TRUE(saved);
  float frequency = 80;
  for (int i = 0; i < steps; ++i) frequency = bassdrune::editorDials[1].shift(false, frequency, step);
  const std::map<std::string, double> others = {
      {"input_level", 0}, {"filter_type", 2}, {"lowcut", 4},    {"algorithm_type", 0}, {"response", 10},
      {"hf_level", 0},    {"bass_mix", 50},   {"output_level", 0}, {"program", 0}};
  ASSERT_EQ(saved->ports.size(), 10u) << lv2test::ReadFile(presetFile_);
  for (const auto& [symbol, want] : others) EXPECT_EQ(saved->ports[symbol], want) << symbol;
  EXPECT_NEAR(saved->ports["frequency"], frequency, 1e-3) << "jalv's Frequency is not the drag's value";

  // The plug-in in jalv has the values of the host's ports: the VST 3 module
  // loads its state and reads them back.
  bassdrune::processor params;
  auto normalized = [&](uint32_t id, double plain) {
    return params.GetParameters()->Get(id)->Normalize(static_cast<float>(plain));
  };
  ASSERT_EQ(saved->state.size(), 516u) << "the preset holds no state of the plug-in";
  basstest::BassInstance vst3;
  ASSERT_EQ(basstest::SetState(vst3, saved->state), 0);
  EXPECT_EQ(basstest::Get(vst3, 1), normalized(1, saved->ports["frequency"])) << "Frequency";
  EXPECT_EQ(basstest::Get(vst3, 2), normalized(2, 2)) << "FilterType";
  close();

  // The editor opened on the saved values, which reach it only as the
  // host's port events, shows what the edited editor showed.
  open({"-l", presetFile_.string()}, true);
  ASSERT_FALSE(HasFatalFailure());
  x.MovePointer(1200, 1000);
  x.Sync();
  std::vector<uint8_t> reopened;
  EXPECT_TRUE(waitFor([&] { return (reopened = editorPicture()) == edited; }, 10s))
      << "the editor on the host's values shows another picture than the edited one: "
      << pixelDifference(edited, reopened);
  close();

  // jalv's generic view built from the plug-in's port descriptions takes the
  // same values into its widgets and keeps them: saved again from it, they
  // come back (Frequency through its logarithmic slider, to a float's
  // precision).
  open({"-g", "-l", presetFile_.string()}, false);
  ASSERT_FALSE(HasFatalFailure());
  auto generic = savePreset("generic");
  ASSERT_TRUE(generic);
  ASSERT_EQ(generic->ports.size(), saved->ports.size());
  for (const auto& [symbol, want] : saved->ports) {
    if (symbol == "frequency") {
      EXPECT_NEAR(generic->ports[symbol], want, want * 1e-6) << symbol;
    } else {
      EXPECT_EQ(generic->ports[symbol], want) << symbol;
    }
  }
  close();
}

}  // namespace
