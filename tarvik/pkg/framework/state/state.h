// The component state stream: every registered parameter's normalized value
// and an optional block of the plug-in's own.
//
// Layout (little-endian, no gaps): the magic "TARVIK"; the format version
// (u32, 2 when written, 1 or 2 read); the parameter count N (i32); N entries of
// ID (u32) and normalized value (double); the custom marker (u32, non-zero when
// a custom block follows); in version 2 the custom length (u64) and the
// payload; in version 1 the payload runs to the end of the stream.
//
// Loading validates everything it reads before it applies anything: the custom
// block is loaded first, and the parameter values are applied only when the
// whole stream was good.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "base/error.h"
#include "tarvik/pkg/framework/param/param.h"
#include "tarvik/pkg/framework/state/io.h"

namespace tarvik::state {

inline constexpr int magicHeaderSize = 6;
inline constexpr uint32_t FormatVersion = 2;
inline constexpr uint32_t customStateFramedVersion = 2;
inline constexpr uint64_t maxCustomStateSize = 67108864;  // 64 MiB

extern const base::Error ErrNilRegistry;         // "state manager requires a parameter registry"
extern const base::Error ErrInvalidFormat;       // "invalid state format"
extern const base::Error ErrUnsupportedVersion;  // "unsupported state version"
extern const base::Error ErrNoCustomLoader;      // "state contains custom data but no custom load function is registered"

// Writes the plug-in's block into the writer it is given.
using CustomSaveFunc = std::function<base::Error(Writer&)>;
// Reads the plug-in's block from a reader that ends where the block ends (a
// LimitedReader for version 2 streams; the rest of the stream for version 1).
using CustomLoadFunc = std::function<base::Error(Reader&)>;
// Runs once the parameter values of a loaded state have been applied, when the
// state carried a custom block that the custom loader took. A plug-in whose
// block holds state that depends on the restored parameter values finishes
// loading it here, so nothing can observe the block's values combined with
// the parameters' old ones.
using PostLoadFunc = std::function<void()>;

class Manager {
 public:
  explicit Manager(std::shared_ptr<param::Registry> registry) : registry_(std::move(registry)) {}

  void SetCustomSaveFunc(CustomSaveFunc f) { customSave_ = std::move(f); }
  void SetCustomLoadFunc(CustomLoadFunc f) { customLoad_ = std::move(f); }
  void SetPostLoadFunc(PostLoadFunc f) { postLoad_ = std::move(f); }

  // Writes a version 2 state, one write call per field.
  base::Error Save(Writer& w) const;
  // Reads a state and applies it. Every failure leaves the parameters as they
  // were, except ErrNoCustomLoader, which is answered after the values were
  // applied.
  base::Error Load(Reader& r) const;

 private:
  std::shared_ptr<param::Registry> registry_;
  CustomSaveFunc customSave_;
  CustomLoadFunc customLoad_;
  PostLoadFunc postLoad_;
};

Manager NewManager(std::shared_ptr<param::Registry> registry);

}  // namespace tarvik::state
