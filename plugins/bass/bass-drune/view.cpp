#include "plugins/bass/bass-drune/view.h"

#include <cmath>
#include <string>
#include <vector>

#include "plugins/bass/bass-drune/menus.h"
#include "plugins/bass/bass-drune/processor.h"
#include "tarvik/pkg/ui/native/native.h"
#include "tarvik/pkg/ui/pages/pages.h"

namespace bassdrune {

using tarvik::plugin::EditorSize;

const base::Error ErrInvalidAttachment = base::Error::New("invalid Bass Drune X11 attachment");
const base::Error ErrOpenEditor = base::Error::New("could not open Bass Drune X11 editor");
const base::Error ErrClosedDuringTimer = base::Error::New("Bass Drune X11 editor closed during timer registration");
const base::Error ErrClosedDuringAttachment = base::Error::New("Bass Drune X11 editor closed during attachment");
const base::Error ErrParentDestroyed = base::Error::New("Bass Drune X11 parent destroyed during attachment");
const base::Error ErrFixedSize = base::Error::New("Bass Drune editor has a fixed logical size");
const base::Error ErrResizeEditor = base::Error::New("could not resize Bass Drune X11 editor");
const base::Error ErrInvalidScale = base::Error::New("invalid Bass Drune editor scale");

namespace {

constexpr std::string_view windowName = "Bass Drune Editor";
constexpr std::string_view menuName = "Bass Drune Selector";

// The item texts of a selector as the popup menu takes them.
const std::vector<std::string>& itemTexts(const selectorSpec& s) {
  static const std::array<std::vector<std::string>, editorSelectors.size()> texts = [] {
    std::array<std::vector<std::string>, editorSelectors.size()> t;
    for (size_t i = 0; i < editorSelectors.size(); ++i) {
      for (std::string_view item : editorSelectors[i].items) t[i].emplace_back(item);
    }
    return t;
  }();
  return texts[static_cast<size_t>(&s - editorSelectors.data())];
}

orvpanel::Size panelSize(EditorSize s) { return {s.Width, s.Height}; }

}  // namespace

druneX11::druneX11(processor& p, tarvik::plugin::EditorContext context, std::unique_ptr<parameterEdits> edits)
    : controls(p, std::move(context), std::move(edits)) {}

druneX11::~druneX11() { Remove(); }

bool druneX11::SupportsPlatform(const tarvik::plugin::EditorPlatform& platform) {
  return platform == tarvik::native::X11EmbedWindowID;
}

uintptr_t druneX11::NativeWindow() const {
  if (!window_ || !window_->Native()) return 0;
  return window_->Native()->X11Window();
}

base::Error druneX11::Attach(const tarvik::plugin::EditorPlatform& platform, uintptr_t parent) {
  if (!SupportsPlatform(platform) || parent == 0 || window_) return ErrInvalidAttachment;
  const tarvik::pages::Scope pages;
  std::shared_ptr<orvpanel::Window> w = orvpanel::Window::OpenX11(parent, panelSize(controls.size), windowName);
  if (!w) return ErrOpenEditor;
  w->WatchInput();
  window_ = w;
  const uint64_t session = ++session_;
  clock_ = std::chrono::steady_clock::now();
  x_ = y_ = -1;
  controls.openControls();

  std::weak_ptr<druneX11> self = weak_from_this();
  auto timer = controls.context.StartTimer(editorTick, [self] {
    if (std::shared_ptr<druneX11> view = self.lock()) view->run();
  });
  if (!timer) {
    if (same(session)) Remove();
    return timer.error();
  }
  if (!same(session)) {
    // removed (or attached anew) while the timer was being registered
    (*timer)();
    return ErrClosedDuringTimer;
  }
  stop_ = std::move(*timer);

  // A scale factor set before attaching: ask the host for that size now. The
  // window opened at the current size, which stays when the host refuses.
  if (controls.target != controls.size) {
    if (controls.context.RequestResize(controls.target) && same(session)) controls.target = controls.size;
  }
  if (!same(session)) return ErrClosedDuringAttachment;
  if (!window_->Alive()) {
    Remove();
    return ErrParentDestroyed;
  }
  draw();
  return {};
}

void druneX11::Remove() {
  if (!window_) return;
  std::shared_ptr<orvpanel::Window> w = std::move(window_);
  tarvik::plugin::StopTimerFunc stop = std::move(stop_);
  window_ = nullptr;
  stop_ = nullptr;
  ++session_;
  menu_ = nullptr;
  captured_ = false;
  raster_.reset();
  pixels_ = {};
  hasPixels_ = false;
  if (stop) stop();
  w->Close();  // closes an open menu and ends a grab with the connection
  controls.closeControls();
}

base::Error druneX11::Resize(EditorSize size) {
  if (size != controls.target) return ErrFixedSize;
  if (window_ && !window_->Resize(panelSize(size))) return ErrResizeEditor;
  controls.size = size;  // the next tick renders at the new size
  return {};
}

base::Error druneX11::SetScaleFactor(float factor) {
  if (!(factor >= 0.5f && factor <= 8.0f)) return ErrInvalidScale;
  const EditorSize old = controls.target;
  const double f = factor;
  controls.target = {static_cast<int32_t>(std::round(editorWidth * f)),
                     static_cast<int32_t>(std::round(editorHeight * f))};
  if (window_ && controls.target != controls.size) {
    const uint64_t session = session_;
    if (base::Error err = controls.context.RequestResize(controls.target)) {
      if (same(session)) controls.target = old;
      return err;
    }
  }
  return {};
}

void druneX11::run() {
  if (!window_) return;
  const tarvik::pages::Scope pages;
  // Held for the whole tick: a removal during an event closes the window but
  // must not free it under us.
  const std::shared_ptr<orvpanel::Window> w = window_;
  const uint64_t session = session_;
  const auto elapsed = std::chrono::steady_clock::now() - clock_;
  const auto now = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  for (int i = 0; i < editorEventsPerTick && same(session); ++i) {
    auto [ev, ok] = w->Next();
    if (!ok) break;
    // While the host is being told of an edit, input that could start another
    // one waits for nothing: it is dropped.
    if (controls.notifying &&
        (ev.Kind == orvpanel::Press || ev.Kind == orvpanel::Motion || ev.Kind == orvpanel::Choice)) {
      continue;
    }
    const bool fine = (ev.Modifiers & orvpanel::ShiftMask) != 0;
    switch (ev.Kind) {
      case orvpanel::Expose:
        // The window has sent what the server lost again from its copy of
        // the frame; draw presents it anew only if it has none.
        break;
      case orvpanel::Press:
        x_ = ev.X;
        y_ = ev.Y;
        button(*w, ev, fine);
        break;
      case orvpanel::Release:
        if (captured_ && (ev.Button == orvpanel::Button1 || ev.Button == orvpanel::Button3)) endPointer();
        break;
      case orvpanel::Motion:
      case orvpanel::Enter:
        x_ = ev.X;
        y_ = ev.Y;
        controls.move(controls.layout(), ev.Kind == orvpanel::Motion && captured_, fine, now, x_, y_);
        break;
      case orvpanel::Leave:
        x_ = y_ = -1;
        controls.titleHovered = false;
        break;
      case orvpanel::Blur:
        OnFocus(false);
        break;
      case orvpanel::Destroy:
        Remove();
        break;
      case orvpanel::Choice: {
        const selectorSpec* s = menu_;
        menu_ = nullptr;
        // A choice counts only for the interaction that opened the menu.
        if (s != nullptr && menuGen_ == controls.generation && ev.Button >= 0 &&
            ev.Button < static_cast<int>(s->items.size())) {
          controls.choose(*s, ev.Button);
        }
        break;
      }
      default:
        break;
    }
  }
  if (!same(session)) return;
  stepGlow(now);
  draw();
}

void druneX11::button(orvpanel::Window& w, const orvpanel::Event& ev, bool fine) {
  const uint64_t session = session_;
  const druneLayout l = controls.layout();
  switch (ev.Button) {
    case orvpanel::Button1:
    case orvpanel::Button3: {
      const bool right = ev.Button == orvpanel::Button3;
      endPointer();
      if (!same(session)) return;
      if (const selectorSpec* s = l.selectorAt(x_, y_)) {
        const int index = controls.selection(s->id);
        if (right) {
          openMenu(w, *s, index);
        } else {
          controls.choose(*s, l.step(*s, index, x_));  // the arrow that was hit
        }
        return;
      }
      const bool control = (ev.Modifiers & orvpanel::ControlMask) != 0;
      if (controls.pressDial(l, right, control, x_, y_) == pointerTrack && same(session)) {
        captured_ = w.Capture();
        if (!captured_) controls.finish();
      }
      return;
    }
    case orvpanel::Button4:
      controls.wheel(l, fine, x_, y_, 1);
      return;
    case orvpanel::Button5:
      controls.wheel(l, fine, x_, y_, -1);
      return;
    default:
      return;  // the horizontal wheel and extra buttons
  }
}

void druneX11::openMenu(orvpanel::Window& w, const selectorSpec& s, int index) {
  menu_ = &s;
  menuGen_ = controls.generation;
  // drawn at the panel's scale
  const auto menus = druneMenusAt(controls.layout());
  w.OpenMenu(menuName, (*menus)[s.id == static_cast<int>(algorithmID) ? 1 : 0], index, itemTexts(s));
}

void druneX11::draw() {
  editorPanel model = controls.panel();
  const bool dirty = !hasPixels_ || model != painted_ || controls.size != paintSize_;
  if (dirty) {
    if (!raster_) raster_ = std::make_unique<druneRaster>();
    pixels_ = raster_->draw(controls.layout(), model);
    painted_ = std::move(model);
    paintSize_ = controls.size;
    hasPixels_ = true;
    ++renders_;
  }
  if (!window_) return;
  if (dirty) {
    // only what the raster repainted (the window takes a whole frame when
    // it holds none of its size)
    changed_.clear();
    for (const irect& r : raster_->changed()) changed_.push_back({r.Min.X, r.Min.Y, r.Max.X, r.Max.Y});
    window_->Draw(pixels_, changed_);
    ++presents_;
  } else if (!window_->HasFrame()) {
    // It lost its copy (it changed size and back, say): nothing else would
    // show the picture again.
    window_->Draw(pixels_);
    ++presents_;
  }
}

void druneX11::stepGlow(uint64_t now) {
  druneControls& c = controls;
  if (c.nextGlow == 0 || c.nextGlow > now) return;
  c.nextGlow = now + glowInterval;
  if (c.glowGrowing) {
    ++c.glow;
    if (c.glow > 100) c.glowGrowing = false;  // the peak is 101
    return;
  }
  --c.glow;
  if (c.glow > 30) return;
  if (c.titleHovered) {
    c.glowGrowing = true;
  } else {
    c.glow = 30;
    c.nextGlow = 0;  // at rest
  }
}

void druneX11::endPointer() {
  if (captured_) {
    captured_ = false;
    if (window_) window_->EndCapture();
  }
  controls.finish();
}

void druneX11::OnFocus(bool focused) {
  if (focused || !window_) return;
  menu_ = nullptr;
  window_->CloseMenu();
  endPointer();
}

bool druneX11::OnWheel(float distance) {
  if (!window_ || controls.notifying) return false;
  const tarvik::pages::Scope pages;
  const uint64_t session = session_;
  const bool fine = (window_->Modifiers() & orvpanel::ShiftMask) != 0;
  const bool changed = controls.wheel(controls.layout(), fine, x_, y_, distance);
  if (changed && same(session)) draw();
  return changed;
}

std::shared_ptr<tarvik::plugin::EditorView> newDruneX11(processor& p, tarvik::plugin::EditorContext context) {
  auto edits = contextEdits(context.Parameters);
  return std::make_shared<druneX11>(p, std::move(context), std::move(edits));
}

}  // namespace bassdrune
