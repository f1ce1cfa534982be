// screenshot: a picture of the plug-in's editor.
#include "tools/host/cli/options.h"

#include "base/format.h"
#include "tools/host/media/image.h"
#include "tools/host/vst/screenshot.h"

namespace tools::host {

namespace {

int runScreenshot(const std::vector<std::string>& argv) {
  // The setup options are appended to the command's own, so one ParseArgs call accepts both groups
  // and SetupFrom can later read its part from the same result.
  auto a = ParseArgs(argv,
                     WithOptions({{"scale", true, 0}, {"timeout", true, 0}, {"quiet", false, 'q'}}, SetupOptions()));
  if (!a) return Fail(a.error(), "screenshot");
  constexpr const char* usage = "screenshot takes a bundle and an output file";
  // Comes before the plain count check so that, with more than two positional arguments, its more
  // specific error is shown instead of the general one. The next check catches too few arguments
  // and whatever passes here.
  if (base::Error err = SplitSettingError(argv, a->Positional().size() > 2, usage)) return Fail(err, "screenshot");
  if (a->Positional().size() != 2) return Fail(base::Error::Wrap(usage, ErrUsage), "screenshot");
  const std::string& path = a->Positional()[1];
  // The type error is wrapped again as ErrUsage, and the test stands before OpenInstance, so a
  // wrong output name is reported without loading the bundle.
  if (auto type = PictureTypeOf(path, {PictureType::PNG}, "a screenshot"); !type) {
    return Fail(base::Error::Wrap(type.error().Text(), ErrUsage), "screenshot");
  }
  ScreenshotOptions opts;
  if (auto v = a->Value("scale")) {
    // The content scale factors hosts offer, and the range the editors on
    // this framework accept.
    auto s = ParseDoubleOption("scale", *v, 0.5, 8);
    if (!s) return Fail(s.error(), "screenshot");
    opts.scale = *s;
  }
  if (auto v = a->Value("timeout")) {
    auto s = ParseDoubleOption("timeout", *v, 0.1, 600);
    if (!s) return Fail(s.error(), "screenshot");
    opts.timeoutSeconds = *s;
  }
  // Parsing the setup is kept apart from applying it: a malformed setting ends the command here,
  // before an instance exists.
  auto setup = SetupFrom(*a);
  if (!setup) return Fail(setup.error(), "screenshot");
  auto inst = OpenInstance(a->Positional()[0], *a);
  if (!inst) return Fail(inst.error(), "screenshot");
  // Must precede TakeScreenshot, which works on this same instance, so that the editor is opened
  // on the configured plug-in.
  if (auto r = ApplySetup(*inst->second, *setup); !r) return Fail(r.error(), "screenshot");
  if (base::Error err = TakeScreenshot(*inst->second, path, opts)) return Fail(err, "screenshot");
  if (!a->Has("quiet")) Out(base::Format("saved %s\n", path));
  return 0;
}

}  // namespace

// A const object at namespace scope has internal linkage by default; extern lets other source
// files refer to this entry.
extern const Command ScreenshotCommand = {
    "screenshot", "save a picture of the plug-in's editor",
    "usage: tarvik-host screenshot BUNDLE OUT.png [--scale F] [--timeout S] [--quiet]\n"
    "                              [--preset FILE] [--program N|NAME] [--param NAME=VALUE ...]\n"
    "                              [--class NAME]\n\n"
    "Opens the editor in an X11 window as a host does and saves its first frame as\n"
    "a PNG picture (OUT must end in .png). Uses the running X server, or a private\n"
    "Xvfb when DISPLAY is not set. --scale offers a content scale factor from 0.5\n"
    "to 8 to the editor (default 1); --timeout is how long to wait for the first\n"
    "complete frame (default 10 s). --preset, --program and --param set the\n"
    "instance up as for render; --quiet (-q) prints nothing but errors.\n",
    runScreenshot};

}  // namespace tools::host
