/*
 * Shows how far a render has come, by reading counters that the rendering side updates. The
 * constructor starts a thread that waits for a total, then redraws until told to stop. The
 * destructor raises the stop flag and joins before it draws or writes anything itself, so two
 * threads never draw at once.
 */
#include "tools/host/cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>

#include "base/format.h"
#include "base/log.h"

namespace tools::host {

bool ProgressBar::IsTerminal() { return isatty(STDERR_FILENO) == 1; }

// A rate of 0, as when no input could be opened, becomes 1 because draw divides by it.
ProgressBar::ProgressBar(Progress& progress, int rate, bool enabled)
    : progress_(progress), rate_(rate > 0 ? rate : 1), terminal_(IsTerminal()) {
  // Without a thread the destructor finds nothing to join and prints nothing.
  if (!enabled) return;
  try {
    thread_ = std::thread([this] {
      // The bar is a courtesy: a failure to draw it ends the drawing, not
      // the program.
      try {
        run();
      } catch (...) {
      }
    });
  } catch (const std::system_error&) {
  }
}

ProgressBar::~ProgressBar() {
  // Must be set before the join, which would otherwise wait forever.
  stop_ = true;
  if (thread_.joinable()) {
    thread_.join();
    // A log keeps the bar's last state, the work done.
    if (!terminal_ && progress_.total > 0) draw();
    if (drawn_) base::WriteStderr(terminal_ ? "\r\033[K" : "\n");
  }
}

void ProgressBar::draw() {
  int64_t done = progress_.done, total = progress_.total;
  // Callers see to it that total is above 0. The clamp keeps filled within the width; a larger
  // value would make the count of dots negative and, as a size_t, enormous.
  double fraction = std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  std::string tail = base::Format(" %3d%%  %.1f of %.1f s", static_cast<int>(fraction * 100),
                                  static_cast<double>(done) / rate_, static_cast<double>(total) / rate_);
  // Too early on, the speed would be a wild guess.
  if (elapsed > 0.5 && fraction > 0.01) {
    tail += base::Format("  %.0fx real time", (static_cast<double>(done) / rate_) / elapsed);
  }
  // The 4 covers the two brackets and two spare columns: 80 columns and a tail of 24 leave 52
  // cells.
  int width = std::max(10, columns_ - static_cast<int>(tail.size()) - 4);
  int filled = static_cast<int>(fraction * width);
  std::string bar = "\r[" + std::string(static_cast<size_t>(filled), '#') +
                    std::string(static_cast<size_t>(width - filled), '.') + "]" + tail;
  base::WriteStderr(bar);
  drawn_ = true;
}

void ProgressBar::run() {
  winsize ws{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20) columns_ = ws.ws_col;
  while (!stop_) {
    // Nothing to show until the first render has said how long it is.
    if (progress_.total <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    draw();
    // Sleeps in slices of 10 ms so that the destructor need not wait out a whole tenth of a
    // second.
    for (int i = 0; i < 10 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace tools::host
