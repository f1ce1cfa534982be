#include "plugins/bass/bass-drune/controls.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "plugins/bass/bass-drune/processor.h"

namespace bassdrune {

namespace {

float asFloat(double v) { return static_cast<float>(v); }

int truncated(double v) { return static_cast<int>(std::trunc(v)); }

class editorParameterEdits final : public parameterEdits {
 public:
  explicit editorParameterEdits(tarvik::plugin::EditorParameters p) : p_(std::move(p)) {}
  std::pair<double, bool> Normalized(uint32_t id) override { return p_.Normalized(id); }
  base::Error BeginEdit(uint32_t id) override { return p_.BeginEdit(id); }
  base::Error PerformEdit(uint32_t id, double normalized) override { return p_.PerformEdit(id, normalized); }
  base::Error EndEdit(uint32_t id) override { return p_.EndEdit(id); }

 private:
  tarvik::plugin::EditorParameters p_;
};

}  // namespace

std::unique_ptr<parameterEdits> contextEdits(tarvik::plugin::EditorParameters parameters) {
  return std::make_unique<editorParameterEdits>(std::move(parameters));
}

double clampDialResponse(double value) {
  const dialSpec& d = editorDials[responseID];
  return std::clamp(value, d.minimum, d.maximum);
}

druneControls::druneControls(processor& p, tarvik::plugin::EditorContext ctx, std::unique_ptr<parameterEdits> edits)
    : proc(p), context(std::move(ctx)), edits_(std::move(edits)) {}

const tarvik::param::Parameter& druneControls::param(int id) const {
  return *proc.Controls().at(static_cast<size_t>(id));
}

void druneControls::openControls() {
  attached = true;
  lastAlgorithm = algorithmItem = truncated(param(algorithmID).GetPlain());
  dialOverflow.fill(0);
  responseOnOpen = 0;
  responseWritesOnOpen = proc.ResponseWrites();
  // A Response outside the dial's range is shown at the nearer end of the
  // dial, without changing the parameter, until something writes Response.
  const double r = param(responseID).GetPlain();
  if (r != clampDialResponse(r)) responseOnOpen = r;
  titleHovered = glowGrowing = false;
  glow = 30;
  nextGlow = 0;
}

void druneControls::closeControls() {
  attached = false;
  finish();
}

double druneControls::dialPlain(int id) {
  const tarvik::param::Parameter& p = param(id);
  const double plain = p.GetPlain();
  if (id == static_cast<int>(responseID) && responseOnOpen != 0) {
    if (plain == responseOnOpen && proc.ResponseWrites() == responseWritesOnOpen) return clampDialResponse(plain);
    responseOnOpen = 0;  // for good: the clamped display ends with the first write
  }
  double& overflow = dialOverflow[static_cast<size_t>(id)];
  if (plain == p.Max && overflow > plain) return overflow;
  overflow = 0;
  return plain;
}

void druneControls::setDial(int id, bool force, bool discrete, double plain) {
  const dialSpec& d = editorDials.at(static_cast<size_t>(id));
  const tarvik::param::Parameter& p = param(id);
  const double current = dialPlain(id);
  bool editForce = true;
  if (!force) {
    if (asFloat(current) == asFloat(plain)) return;
    if (asFloat(plain) == asFloat(std::clamp(current, d.minimum, d.maximum))) return;
    // Beyond the parameter's maximum every value normalizes to 1, which would
    // look like no change at all.
    editForce = plain > p.Max || current > p.Max;
  }
  const uint64_t gen = generation;
  edit(id, editForce, p.Normalize(plain));
  if (!attached || generation != gen) return;
  // The dial keeps showing a value beyond the parameter's range only while the
  // parameter really sits at its maximum.
  dialOverflow[static_cast<size_t>(id)] = (plain > p.Max && p.GetPlain() == p.Max) ? plain : 0;
  if (discrete) finish();
}

void druneControls::edit(int id, bool force, double normalized) {
  if (notifying || !attached) return;
  const auto uid = static_cast<uint32_t>(id);
  if (!force) {
    auto [current, found] = edits_->Normalized(uid);
    if (!found) current = 0;
    if (asFloat(normalized) == asFloat(current)) return;
  }
  notifying = true;
  try {
    const uint64_t gen = generation;
    if (id != editID) {
      if (edits_->BeginEdit(uid)) {
        leaveNotify();
        return;
      }
      if (generation != gen) {
        // The gesture was ended while the host was being told of its start.
        endEdit(id);
        leaveNotify();
        return;
      }
      editID = id;
    }
    (void)edits_->PerformEdit(uid, normalized);
  } catch (...) {
    notifying = false;
    throw;
  }
  leaveNotify();
}

void druneControls::leaveNotify() {
  notifying = false;
  if (pendingEnd >= 0) {
    const int id = pendingEnd;
    pendingEnd = -1;
    endEdit(id);
  }
}

void druneControls::finish() {
  ++generation;
  dragID = -1;
  if (editID >= 0) {
    const int id = editID;
    editID = -1;
    endEdit(id);
  }
}

void druneControls::endEdit(int id) {
  if (notifying) {
    pendingEnd = id;
    return;
  }
  notifying = true;
  try {
    (void)edits_->EndEdit(static_cast<uint32_t>(id));
  } catch (...) {
    notifying = false;
    throw;
  }
  // An end asked for while this one was being sent goes out right after it.
  leaveNotify();
}

int druneControls::pressDial(const druneLayout& l, bool right, bool control, double x, double y) {
  const int id = l.dialAt(x, y);
  if (id < 0) return pointerIgnored;
  if (!right) {
    dragID = id;
    lastY = y;
    return pointerTrack;
  }
  if (!control) return pointerHandled;
  // Reset. The dial may already show the reset value while the value in
  // effect differs (the startup cut of an untouched Lowcut, or a Response held
  // at its dial's end); the reset must reach the parameter then too.
  bool force = false;
  if (id == static_cast<int>(lowcutID)) {
    const int32_t s = proc.slot();
    force = s >= 0 && s < 32 && (proc.CutoffStates() & (1u << s)) != 0;
  } else if (id == static_cast<int>(responseID)) {
    force = dialPlain(id) != param(id).GetPlain();
  }
  setDial(id, force, true, editorDials[static_cast<size_t>(id)].reset);
  return pointerHandled;
}

void druneControls::move(const druneLayout& l, bool left, bool fine, uint64_t now, double x, double y) {
  const bool hovered = insideDruneRect(l.rect(druneTitle), x, y);
  if (hovered != titleHovered) {
    titleHovered = hovered;
    if (hovered && nextGlow == 0) nextGlow = now + glowInterval;
  }
  if (dragID < 0 || !left) return;
  const double dy = lastY - y;
  lastY = y;
  if (dy == 0) return;
  const dialSpec& d = editorDials[static_cast<size_t>(dragID)];
  setDial(dragID, false, false, d.shift(fine, dialPlain(dragID), dy));
}

bool druneControls::wheel(const druneLayout& l, bool fine, double x, double y, double distance) {
  if (distance == 0 || !std::isfinite(distance)) return false;
  const int id = l.dialAt(x, y);
  if (id < 0) return false;
  if (dragID >= 0 && dragID != id) return false;
  const dialSpec& d = editorDials[static_cast<size_t>(id)];
  double plain = dialPlain(id);
  for (int i = 0; i < d.wheelRoutes; ++i) plain = d.shift(fine && i == 0, plain, distance);
  setDial(id, false, dragID < 0, plain);
  return true;
}

int druneControls::selection(int id) {
  const int v = truncated(param(id).GetPlain());
  if (id != static_cast<int>(algorithmID)) return v;
  // Items 1 to 3 all mean type 1; which one was picked is remembered only
  // while the parameter keeps its value.
  if (v != lastAlgorithm) lastAlgorithm = algorithmItem = v;
  return algorithmItem;
}

void druneControls::choose(const selectorSpec& selector, int index) {
  if (index == selection(selector.id)) return;
  const tarvik::param::Parameter& p = param(selector.id);
  const double normalized = p.Normalize(index);
  const uint64_t gen = generation;
  edit(selector.id, true, normalized);
  if (!attached || generation != gen) return;
  if (selector.id == static_cast<int>(algorithmID)) {
    const double sent = p.Denormalize(normalized);
    if (p.GetPlain() == sent) {
      lastAlgorithm = truncated(sent);
      algorithmItem = index;
    }
  }
  finish();
}

editorPanel druneControls::panel() {
  editorPanel m;
  m.glow = glow;
  for (int id = 0; id < controlsCount; ++id) {
    const dialSpec& d = editorDials[static_cast<size_t>(id)];
    if (d.exponent == 0) continue;
    const double plain = dialPlain(id);
    m.glyphs[static_cast<size_t>(id)] = d.glyph(plain);
    m.captions[static_cast<size_t>(id)] = d.caption(param(id), plain);
  }
  for (const selectorSpec& s : editorSelectors) {
    const int n = static_cast<int>(s.items.size());
    const int i = std::clamp(selection(s.id), 0, n - 1);
    m.captions[static_cast<size_t>(s.id)] = std::string(s.items[static_cast<size_t>(i)]);
  }
  return m;
}

}  // namespace bassdrune
