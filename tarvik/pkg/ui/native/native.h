// A real window of the editor's own inside the window a host hands over.
//
// On Linux the host passes an X11 window identifier under the platform name
// "X11EmbedWindowID". Open makes a private connection to the X server, creates
// an XEmbed client child of that window and returns a Window through which
// frames are presented and input is pumped. Popups (menus) hang off a child
// and share its connection; their events arrive through the child's Pump.
//
// Everything here is called from one thread (the host's UI thread). Nothing
// blocks waiting for input: Pump makes one round trip and then only drains
// what the server has already sent.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "tarvik/pkg/ui/native/internal/pixfmt/pixfmt.h"

namespace tarvik::native {

// The only embedding kind there is.
inline constexpr std::string_view X11EmbedWindowID = "X11EmbedWindowID";
using Platform = std::string_view;

extern const base::Error ErrClosed;      // "native: window closed"
extern const base::Error ErrParentGone;  // "native: parent window is gone"
extern const base::Error ErrUnsupported; // "native: unsupported"

// RGBA8 frames, as the rendering side produces them.
using Image = internal::pixfmt::Image;
using Rect = internal::pixfmt::Rect;

struct Size {
  int32_t Width = 0;
  int32_t Height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Point {
  int32_t X = 0;
  int32_t Y = 0;
};

using InputMask = uint8_t;
inline constexpr InputMask InputHover = 1;
inline constexpr InputMask InputKeyboard = 2;
inline constexpr InputMask InputKeyEquivalents = 4;

enum EventKind : uint8_t {
  EventNone = 0,
  EventExpose = 1,
  EventPointerDown = 2,
  EventPointerUp = 3,
  EventPointerMove = 4,
  EventPointerEnter = 5,
  EventPointerLeave = 6,
  EventWheel = 7,
  EventKeyDown = 8,
  EventKeyUp = 9,
  EventFocusIn = 10,
  EventFocusOut = 11,
  EventCaptureLost = 12,
  EventDestroyed = 13,
  EventClipboard = 14,
  EventBackingChanged = 15,
  EventKeyEquivalent = 16,
};

enum Button : uint8_t {
  ButtonNone = 0,
  ButtonLeft = 1,
  ButtonMiddle = 2,
  ButtonRight = 3,
  ButtonX1 = 4,
  ButtonX2 = 5,
};

// Bit b is set for Button value b.
using ButtonMask = uint8_t;

using Modifiers = uint8_t;
inline constexpr Modifiers ModShift = 1;
inline constexpr Modifiers ModControl = 2;
inline constexpr Modifiers ModAlt = 4;
inline constexpr Modifiers ModMeta = 8;
inline constexpr Modifiers ModCapsLock = 16;

enum Key : uint8_t {
  KeyNone = 0,
  KeyLeft,
  KeyRight,
  KeyUp,
  KeyDown,
  KeyHome,
  KeyEnd,
  KeyPageUp,
  KeyPageDown,
  KeyTab,
  KeyBackTab,
  KeyEnter,
  KeyEscape,
  KeyBackspace,
  KeyDelete,
  KeyInsert,
  KeySpace,
  KeyF1,
  KeyF2,
  KeyF3,
  KeyF4,
  KeyF5,
  KeyF6,
  KeyF7,
  KeyF8,
  KeyF9,
  KeyF10,
  KeyF11,
  KeyF12,
};

struct Event {
  EventKind Kind = EventNone;
  double X = 0, Y = 0;  // pointer position in window pixels
  native::Button Button = ButtonNone;
  ButtonMask Buttons = 0;  // held before the event
  Modifiers Mods = 0;
  int Clicks = 0;  // 1 for button and wheel events
  double WheelX = 0, WheelY = 0;
  bool Precise = false;
  native::Key Key = KeyNone;
  int32_t Rune = 0;  // character of a key, 0 if none
  bool Repeat = false;
  uint32_t RawButton = 0;  // X11 button number
  uint32_t RawKey = 0;     // X11 keysym
  uint32_t RawState = 0;   // X11 state mask
  std::string Text;        // clipboard text
  bool Ok = false;         // clipboard text valid
  uint32_t x11Keycode = 0;

  uint32_t X11Keycode() const { return x11Keycode; }
};

class Window;

// Receives the events of a window; answers true when it consumed the event.
// Only key events look at the answer: an unconsumed key goes on to the host.
using Handler = std::function<bool(Window&, const Event&)>;

struct Options {
  native::Size Size;
  std::string Title;  // WM_NAME; empty writes none
  InputMask Input = 0;
  native::Handler Handler;
  // The window selects no input and is never pumped; each frame becomes the
  // window's background so the server repaints it by itself.
  bool X11Passive = false;
};

struct PopupOptions {
  Point At;  // top-left corner in the opener's coordinates
  bool AtPointer = false;
  native::Size Size;
  std::string Title;
  native::Handler Handler;
};

// The operations a platform backend provides for one window.
class backend {
 public:
  virtual ~backend() = default;
  virtual bool alive() = 0;
  virtual bool capture() = 0;
  virtual void close() = 0;
  virtual std::pair<Modifiers, uint32_t> modifiers() = 0;
  virtual std::expected<std::shared_ptr<Window>, base::Error> openPopup(Window& opener, const PopupOptions& opts) = 0;
  // Presents the given rectangles of img (the whole frame when they cover it).
  virtual base::Error present(const Image& img, std::span<const Rect> rects) = 0;
  virtual int pump(int limit) = 0;
  virtual void releaseCapture() = 0;
  virtual base::Error resize(Size s) = 0;
  virtual void setInput(InputMask mask) = 0;
  // The window holds a whole frame of its size, from which it repaints by
  // itself whatever the platform loses of its picture.
  virtual bool hasFrame() const = 0;
  // Identifier of the platform window (X11 window id), for diagnostics.
  virtual uint32_t id() const = 0;
  // Requests whose answer was awaited on this window's connection so far.
  virtual uint64_t roundTrips() const = 0;
};

class Window : public std::enable_shared_from_this<Window> {
 public:
  // A window that is dropped without Close is closed.
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  base::Error Resize(Size s);
  std::expected<std::shared_ptr<Window>, base::Error> OpenPopup(const PopupOptions& opts);
  // Presents the whole image, scaled to the window when its size differs.
  base::Error Present(const Image& img);
  // Presents img with only the rows of r changed since the last frame; a
  // frame of another size or a first frame is presented whole.
  base::Error PresentRect(const Image& img, Rect r);
  // Presents img with only the pixels inside rects (in img's coordinates)
  // changed since the last frame: only those pixels are converted and sent.
  // A frame of another size than the window, or the first frame after a
  // size change, is presented whole. Rectangles may overlap; parts outside
  // the image are ignored, and with no rectangle left over a valid frame
  // nothing is sent.
  base::Error PresentRects(const Image& img, std::span<const Rect> rects);
  // Takes at most limit events and hands them to the handler; returns how
  // many records it took.
  int Pump(int limit);
  void SetInput(InputMask mask);
  // Holds the pointer for this window (a drag): pointer events go to it
  // wherever the pointer is. Called while a button that was pressed in the
  // window is still down, it holds the pointer exactly until the last button
  // is released, as the platform's own hold of a press does, so that nothing
  // pressed after the release is taken from where it belongs. Called with no
  // button down, it grabs the pointer (presses included) until
  // ReleaseCapture. False when the grab is refused.
  bool Capture();
  // Ends a grab that Capture made; a hold that ends with its button needs
  // nothing.
  void ReleaseCapture();
  // The X11 state mask of the pointer right now (0 on failure).
  uint32_t RawModifiers();
  // True while the window is open and its X11 window exists.
  bool Alive();
  // True while the window holds a whole frame of its current size: what the
  // X server loses of the window's picture (an exposure) the window sends
  // again from that frame by itself, so nobody needs to present for it.
  bool HasFrame() const { return !closed_ && backend_ && backend_->hasFrame(); }
  void Close();
  bool Closed() const { return closed_; }

  // The X11 window identifier, 0 before Open succeeded.
  uint32_t X11Window() const;
  // How many requests this window's connection has waited on. Tests and
  // benchmarks use it to check the cost of Pump.
  uint64_t X11RoundTrips() const;

  // For backends: delivers ev to the handler; false when the window is closed
  // or has no handler.
  bool dispatch(const Event& ev);

 private:
  friend std::expected<std::shared_ptr<Window>, base::Error> Open(Platform, uintptr_t, Options);
  friend class x11Window;
  explicit Window(Handler h) : handler_(std::move(h)) {}

  std::unique_ptr<backend> backend_;
  Handler handler_;
  std::weak_ptr<Window> owner_;  // for a popup, the window that opened it
  bool closed_ = false;
};

// Creates the child window inside parent.
std::expected<std::shared_ptr<Window>, base::Error> Open(Platform platform, uintptr_t parent, Options opts);

}  // namespace tarvik::native
