// The LV2 editor in a real LV2 host: jalv.gtk3 on a JACK server of the
// test's own (the dummy driver) in a private X server opens it embedded in
// its window, and real pointer input (XTEST) on the embedded editor drags a
// dial and steps a selector.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/xvfb/host.h"
#include "tests/support/xvfb/xvfb.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

pid_t spawn(const std::vector<std::string>& argv, const fs::path& log) {
  std::vector<std::string> a = argv;
  std::vector<char*> args;
  for (std::string& s : a) args.push_back(s.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

bool alive(pid_t pid) { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100 && alive(pid); ++i) std::this_thread::sleep_for(20ms);
  if (alive(pid)) kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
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

// The pixels of a rectangle of a window's image (4 bytes per pixel).
std::vector<uint8_t> cut(const std::vector<uint8_t>& img, int width, int x0, int y0, int x1, int y1) {
  std::vector<uint8_t> out;
  for (int y = y0; y < y1; ++y) {
    const size_t row = static_cast<size_t>(y * width + x0) * 4;
    out.insert(out.end(), img.begin() + static_cast<std::ptrdiff_t>(row),
               img.begin() + static_cast<std::ptrdiff_t>(row + static_cast<size_t>(x1 - x0) * 4));
  }
  return out;
}

TEST(Lv2Jalv, EditorOpensEmbeddedAndFollowsRealInput) {
  auto server = tests::xvfb::Server::Must({1280, 1024, 24});
  setenv("DISPLAY", server->Display().c_str(), 1);
  std::string dir = (fs::temp_directory_path() / "bass-drune-jalv-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const fs::path root = dir;
  fs::create_directories(root / "lv2");
  fs::create_directories(root / "home");
  fs::create_directory_symlink(BASS_DRUNE_LV2_BUNDLE, root / "lv2" / "Bass Drune.lv2");
  setenv("LV2_PATH", ((root / "lv2").string() + ":/usr/lib/lv2").c_str(), 1);
  setenv("HOME", (root / "home").c_str(), 1);
  const std::string jackName = "bass-drune-lv2-" + std::to_string(getpid());
  setenv("JACK_DEFAULT_SERVER", jackName.c_str(), 1);
  setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);

  const pid_t jack = spawn({TESTS_JACKD, "-n", jackName, "-d", "dummy", "-r", "48000", "-p", "256"}, root / "jackd.log");
  ASSERT_GT(jack, 0);
  // jalv gives up when the server is not up yet; it is started again until
  // the editor shows (or the time is up).
  pid_t jalv = 0;
  xcb_window_t editor = 0, top = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (editor == 0 && std::chrono::steady_clock::now() < deadline) {
    if (!alive(jalv)) jalv = spawn({TESTS_JALV, "urn:example.orvane-audio:bass-drune"}, root / "jalv.log");
    std::this_thread::sleep_for(100ms);
    auto e = windowsNamed("^Bass Drune Editor$");
    auto t = windowsNamed("^Bass Drune$");
    if (!e.empty() && !t.empty()) {
      editor = e.front();
      top = t.front();
    }
  }
  ASSERT_NE(editor, 0u) << "jalv showed no Bass Drune editor";
  tests::xvfb::Host x(server->Display());
  EXPECT_TRUE(descends(x, top, editor)) << "the editor is not embedded in jalv's window";
  auto geo = x.RootGeometry(editor);
  ASSERT_TRUE(geo);
  EXPECT_EQ(geo->w, 476);
  EXPECT_EQ(geo->h, 413);

  // Waits until the rectangle of the editor's picture differs from before.
  auto changes = [&](int x0, int y0, int x1, int y1, auto&& act) {
    const auto before = cut(x.GetImage(editor, 476, 413), 476, x0, y0, x1, y1);
    act();
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
      if (cut(x.GetImage(editor, 476, 413), 476, x0, y0, x1, y1) != before) return true;
      std::this_thread::sleep_for(40ms);
    }
    return false;
  };
  // The Frequency dial (112, 175, 50 x 50): a drag upwards.
  EXPECT_TRUE(changes(112, 175, 162, 240, [&] {
    x.MovePointer(geo->x + 137, geo->y + 200);
    x.Button(1, true);
    for (int i = 1; i <= 10; ++i) {
      x.MovePointer(geo->x + 137, geo->y + 200 - 4 * i);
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
  EXPECT_TRUE(alive(jalv)) << "jalv ended";

  stop(jalv);
  stop(jack);
  fs::remove_all(root);
}

}  // namespace
