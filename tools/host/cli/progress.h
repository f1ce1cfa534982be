// A progress bar on standard error for long renders. It draws only when
// standard error is a terminal, from its own thread, ten times a second, and
// clears its line when it stops.
#pragma once

#include <atomic>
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
  Progress& progress_;
  int rate_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace tools::host
