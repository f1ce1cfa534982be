/*
 * Turns native window callbacks into a queue of plain event records that the caller polls, and
 * passes frames, resizes and pointer capture the other way. Next pumps the native window when
 * queue_ is empty; handle, the callback installed by OpenX11, appends records, and Next takes them
 * from the front. Draw measures frames against width_ and height_, which Resize updates.
 */
#include "internal/orvpanel/window.h"

#include <cmath>

namespace orvpanel {

namespace native = tarvik::native;

namespace {
Event record(int kind) {
  Event e;
  e.Kind = kind;
  return e;
}
}  // namespace

std::unique_ptr<Window> Window::OpenX11(uintptr_t parent, Size size, std::string_view name) {
  std::unique_ptr<Window> w(new Window(size));
  // The callback keeps this raw pointer, so the Window must stay at one address; holding it by
  // unique_ptr and deleting its copies ensures that.
  Window* self = w.get();
  auto n = native::Open(native::X11EmbedWindowID, parent,
                        native::Options{native::Size{size.Width, size.Height}, std::string(name), 0,
                                        [self](native::Window&, const native::Event& ev) { return self->handle(ev); },
                                        false});
  if (!n) return nullptr;
  w->native_ = std::move(*n);
  return w;
}

Window::~Window() { Close(); }

void Window::WatchInput() {
  if (native_) native_->SetInput(native::InputHover | native::InputKeyboard);
}

bool Window::handle(const native::Event& ev) {
  Event e;
  // Truncation goes toward zero: 12.9 gives 12, and -0.5 gives 0, not -1.
  e.X = static_cast<int>(std::trunc(ev.X));
  e.Y = static_cast<int>(std::trunc(ev.Y));
  e.Button = static_cast<int>(ev.RawButton);
  e.Modifiers = ev.RawState;
  switch (ev.Kind) {
    case native::EventExpose:
      queue_.push_back(record(Expose));
      return true;
    case native::EventPointerDown:
      e.Kind = Press;
      break;
    case native::EventPointerUp:
      e.Kind = Release;
      break;
    case native::EventWheel:
      e.Kind = Press;
      // One wheel event becomes a Press and a Release with the same button and position; this push
      // copies e, so the shared push at the end can send the Release.
      queue_.push_back(e);
      e.Kind = Release;
      break;
    case native::EventPointerMove:
      e.Kind = Motion;
      e.Button = 0;
      break;
    case native::EventPointerEnter:
      e.Kind = Enter;
      e.Button = 0;
      break;
    case native::EventPointerLeave:
      e.Kind = Leave;
      e.Button = 0;
      break;
    case native::EventKeyDown:
      // Not consumed: every key typed into the panel also reaches the host.
      e = record(KeyDown);
      e.Modifiers = ev.RawState;
      e.Key = ev.RawKey;
      queue_.push_back(std::move(e));
      return false;
    case native::EventFocusIn:
      queue_.push_back(record(FocusIn));
      return true;
    case native::EventFocusOut:
      queue_.push_back(record(Blur));
      return true;
    case native::EventDestroyed:
      queue_.push_back(record(Destroy));
      return true;
    case native::EventClipboard:
      e = record(Clipboard);
      e.Text = ev.Text;
      // Tells an empty clipboard text from a request that yielded none.
      e.HasText = ev.Ok;
      queue_.push_back(std::move(e));
      return true;
    default:
      return false;
  }
  queue_.push_back(std::move(e));
  return true;
}

std::pair<Event, bool> Window::Next() {
  // Queued events come out even after the native window has closed, so a final Destroy can still
  // be read.
  if (queue_.empty()) {
    if (!native_ || native_->Closed()) return {Event{}, false};
    if (native_->Pump(1) == 0) return {Event{}, false};
  }
  // A record was taken but queued nothing: Kind stays -1 and true tells the caller to go on
  // polling.
  if (queue_.empty()) return {Event{}, true};
  Event e = std::move(queue_.front());
  queue_.pop_front();
  return {std::move(e), true};
}

void Window::Draw(std::span<const uint8_t> rgba) {
  // Four bytes per pixel: 100 x 50 needs 20000. Bytes beyond that are cut off by first(need).
  const size_t need = static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4;
  if (width_ <= 0 || height_ <= 0 || rgba.size() < need) return;
  if (!native_ || native_->Closed()) return;
  native_->Present(native::Image{rgba.first(need), width_ * 4, native::Rect{0, 0, width_, height_}});
}

void Window::Draw(std::span<const uint8_t> rgba, std::span<const native::Rect> changed) {
  const size_t need = static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4;
  if (width_ <= 0 || height_ <= 0 || rgba.size() < need) return;
  if (!native_ || native_->Closed()) return;
  native_->PresentRects(native::Image{rgba.first(need), width_ * 4, native::Rect{0, 0, width_, height_}}, changed);
}

bool Window::Resize(Size size) {
  // Native Resize returns a true value on failure; the old size then stays in force for Draw.
  if (!native_ || native_->Resize(native::Size{size.Width, size.Height})) return false;
  width_ = size.Width;
  height_ = size.Height;
  return true;
}

void Window::Close() {
  // The destructor calls this too, so it can run twice on one window.
  CloseMenu();
  if (native_) native_->Close();
}

bool Window::Alive() { return native_ && native_->Alive(); }

bool Window::Capture() { return native_ && native_->Capture(); }

void Window::EndCapture() {
  if (native_) native_->ReleaseCapture();
}

uint32_t Window::Modifiers() { return native_ ? native_->RawModifiers() : 0; }

std::shared_ptr<tarvik::native::Window> Window::MenuPopup() const { return menu_ ? menu_->popup : nullptr; }

}  // namespace orvpanel
