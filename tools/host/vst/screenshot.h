// Pictures of a plug-in's editor, taken the way a host shows the editor:
// createView("editor"), a top-level X11 window of the view's size, setFrame
// with the host's frame and run loop, attached() with the window's id, then the
// run loop's timers until the editor has drawn, and the pixels of the
// editor's own child window read back with GetImage.
//
// Without a DISPLAY the picture is taken on a private Xvfb server started for
// the purpose.
#pragma once

#include <string>

#include "base/error.h"
#include "tools/host/vst/plugin.h"

namespace tools::host {

struct ScreenshotOptions {
  double scale = 1;          // content scale factor offered to the view
  double timeoutSeconds = 10;
};

base::Error TakeScreenshot(Plugin& plugin, const std::string& pngPath, const ScreenshotOptions& opts);

}  // namespace tools::host
