// A progress bar on standard error for long renders, drawn from its own
// thread ten times a second once the length of the work is known. On a
// terminal it clears its line when it stops; elsewhere (a log file, when the
// bar is asked for) it ends its last frame with a new line.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "tools/host/vst/render.h"

namespace tools::host {

class ProgressBar {
 public:
  // rate converts frames to seconds for the display.
  ProgressBar(Progress& progress, int rate, bool enabled);
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  ~ProgressBar();

  static bool IsTerminal();

 private:
  void run();
  void draw();
  Progress& progress_;
  int rate_;
  bool terminal_;
  int columns_ = 80;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::atomic<bool> stop_{false};
  std::atomic<bool> drawn_{false};
  std::thread thread_;
};

}  // namespace tools::host
