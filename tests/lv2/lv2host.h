// A small in-process LV2 host for the tests: loads a bundle's shared object
// through its export, maps URIDs, and drives one instance of a plug-in
// through its descriptor and state interface, as lilv-based hosts do.
#pragma once

#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lv2test {

class Module {
 public:
  // RTLD_NOW resolves every symbol during the load, so a missing one fails here and not in the
  // middle of a run. RTLD_LOCAL keeps the module's symbols from satisfying those of objects loaded
  // later. After a failed load handle_ stays null, which Find and Symbol answer with null.
  explicit Module(const std::string& path) { handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
  ~Module() {
    // Descriptors point into the loaded object, so neither they nor a Plugin made from one may
    // outlive the Module.
    if (handle_ != nullptr) dlclose(handle_);
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  std::string Error() const { return handle_ == nullptr ? dlerror() : ""; }
  // The descriptor with that URI, or null.
  const LV2_Descriptor* Find(const std::string& uri) const {
    if (handle_ == nullptr) return nullptr;
    auto get = reinterpret_cast<LV2_Descriptor_Function>(dlsym(handle_, "lv2_descriptor"));
    // LV2 numbers descriptors from 0 and ends the list with null. Without the entry point the loop
    // body never runs and the answer is null.
    for (uint32_t i = 0; get != nullptr; ++i) {
      const LV2_Descriptor* d = get(i);
      if (d == nullptr) break;
      if (uri == d->URI) return d;
    }
    return nullptr;
  }
  void* Symbol(const char* name) const { return handle_ == nullptr ? nullptr : dlsym(handle_, name); }

 private:
  void* handle_ = nullptr;
};

// URIDs from 1 in order of first use.
class URIDs {
 public:
  LV2_URID Map(const std::string& uri) {
    // The new number is worked out before the insertion: the first URI gets 1, the second 2. For a
    // known URI emplace inserts nothing and the old number is returned. 0 is never given out, as
    // LV2 reserves it for no URID.
    auto [it, fresh] = ids_.emplace(uri, static_cast<LV2_URID>(ids_.size() + 1));
    return it->second;
  }
  LV2_URID_Map* Feature() { return &map_; }

 private:
  static LV2_URID map(LV2_URID_Map_Handle h, const char* uri) { return static_cast<URIDs*>(h)->Map(uri); }
  std::map<std::string, LV2_URID> ids_;
  // Holds the address of this object, so a copied URIDs would still map through the original.
  LV2_URID_Map map_{this, map};
};

// One instance: control values by port index, stereo in and out.
class Plugin {
 public:
  // d must not be null. With withMap false the feature list is just its null terminator, so the
  // plug-in sees neither the URID map nor the options.
  Plugin(const LV2_Descriptor* d, double rate, int32_t maxBlock = 4096, bool withMap = true)
      : d_(d), maxBlock_(maxBlock) {
    // Points at the member, not the parameter, so the value stays readable as long as the instance
    // lives.
    options_[0] = {LV2_OPTIONS_INSTANCE, 0, urids_.Map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                   urids_.Map(LV2_ATOM__Int), &maxBlock_};
    // An entry with key 0 and a null value ends the options array.
    options_[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    mapFeature_ = {LV2_URID__map, urids_.Feature()};
    optionsFeature_ = {LV2_OPTIONS__options, options_};
    if (withMap) features_ = {&mapFeature_, &optionsFeature_, nullptr};
    handle_ = d->instantiate(d, rate, "", features_.data());
  }
  ~Plugin() {
    if (handle_ == nullptr) return;
    // LV2 pairs deactivate with an earlier activate, and cleanup must come last.
    if (active_) d_->deactivate(handle_);
    d_->cleanup(handle_);
  }
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  bool Ok() const { return handle_ != nullptr; }
  // Connects every port: audio ports 0..3 to the buffers, the others to
  // control cells starting at `defaults`.
  void Connect(float* inL, float* inR, float* outL, float* outR, const std::vector<float>& defaults) {
    // The plug-in gets the address of each element, so controls_ must not grow or be reassigned
    // without connecting again. Ten defaults land on ports 4 to 13.
    controls_ = defaults;
    ConnectAudio(inL, inR, outL, outR);
    for (uint32_t i = 0; i < controls_.size(); ++i) d_->connect_port(handle_, 4 + i, &controls_[i]);
  }
  // Touches the audio ports alone, so a caller can move the buffers between runs while the control
  // cells stay connected.
  void ConnectAudio(float* inL, float* inR, float* outL, float* outR) {
    float* audio[] = {inL, inR, outL, outR};
    for (uint32_t i = 0; i < 4; ++i) d_->connect_port(handle_, i, audio[i]);
  }
  // k counts from the first control port: k = 1 is port 5. Writing through the reference changes
  // the cell the plug-in is connected to; k is not range-checked.
  float& Control(uint32_t k) { return controls_[k]; }
  void Activate() {
    d_->activate(handle_);
    active_ = true;
  }
  void Run(uint32_t frames) { d_->run(handle_, frames); }

  const LV2_State_Interface* State() const {
    // A descriptor may leave extension_data null. Save and Restore use the answer unchecked, so
    // they need a plug-in with the state interface.
    return d_->extension_data ? static_cast<const LV2_State_Interface*>(d_->extension_data(LV2_STATE__interface))
                              : nullptr;
  }
  // The state the plug-in saves: key -> bytes (with type).
  struct Value {
    std::vector<uint8_t> bytes;
    uint32_t type = 0;
    uint32_t flags = 0;
  };
  std::map<uint32_t, Value> Save() {
    std::map<uint32_t, Value> out;
    State()->save(handle_, store, &out, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
    return out;
  }
  LV2_State_Status Restore(const std::map<uint32_t, Value>& state) {
    // The cast only fits the map through the untyped handle; retrieve does not modify it.
    return State()->restore(handle_, retrieve, const_cast<std::map<uint32_t, Value>*>(&state), 0, nullptr);
  }
  URIDs& Urids() { return urids_; }

 private:
  static LV2_State_Status store(LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type,
                                uint32_t flags) {
    auto& m = *static_cast<std::map<uint32_t, Value>*>(h);
    const auto* p = static_cast<const uint8_t*>(value);
    // The bytes are copied, since value need not outlive the callback. A key stored twice keeps
    // the later value.
    m[key] = Value{{p, p + size}, type, flags};
    return LV2_STATE_SUCCESS;
  }
  static const void* retrieve(LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) {
    auto& m = *static_cast<std::map<uint32_t, Value>*>(h);
    auto it = m.find(key);
    // A null answer means the key is absent; size, type and flags are then left untouched.
    if (it == m.end()) return nullptr;
    *size = it->second.bytes.size();
    *type = it->second.type;
    *flags = it->second.flags;
    return it->second.bytes.data();
  }

  const LV2_Descriptor* d_;
  int32_t maxBlock_;
  URIDs urids_;
  LV2_Options_Option options_[2]{};
  // Members rather than locals, because a plug-in may keep using the URID map after instantiate
  // returns.
  LV2_Feature mapFeature_{}, optionsFeature_{};
  std::vector<const LV2_Feature*> features_{nullptr};
  LV2_Handle handle_ = nullptr;
  std::vector<float> controls_;
  bool active_ = false;
};

}  // namespace lv2test
