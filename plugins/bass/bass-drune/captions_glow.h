// The opacity maps a caption is blended with, made from its coverage samples:
// the ink's (the samples reduced 4 x 4) and the glow's for a blur radius (the
// samples blurred, saturated and reduced), one byte per pixel each. Blending
// the two maps gives the bytes of the reference compositor
// (captions_compositor.h); the glow is computed in bands of 16 rows with the
// kernels of captions_kernels.h, touching only what lies near the coverage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugins/bass/bass-drune/captions_kernels.h"
#include "plugins/bass/bass-drune/layout.h"

namespace bassdrune {

// One byte per pixel over a rectangle of a caption box (box pixels, zero
// outside it): the ink opacity (coverage / 16) or the glow opacity.
struct captionMap {
  irect area;
  std::vector<uint8_t> values;  // area.Dx() * area.Dy(), row-major
  uint8_t at(int x, int y) const;
};

// The coverage samples of a caption: 4 x 4 per box pixel, zero outside
// `area` (box samples), row after row, or in bands of 16 rows (the last
// filled up with zeros) each of which holds the 16 samples of one column
// after those of the next.
struct captionSamples {
  irect area;
  std::vector<uint8_t> values;
  bool bands = false;
};

// The same samples in bands.
captionSamples bandsOf(const captionSamples& rows);

// The ink opacities of a box of width x height pixels, from samples in rows.
captionMap inkMap(const captionSamples& samples, int width, int height);

// Work space of glowMap, kept between calls.
struct glowScratch {
  std::vector<uint8_t> across, rows, zero;
  std::vector<const uint8_t*> columns, lines;
  std::vector<uint32_t> total, back, ahead;  // the column sums
  size_t bytes() const;
};

// The glow opacities of a box of width x height pixels for the blur radius
// (> 0), from samples in bands: the samples blurred as
// captionCompositor::blur does, and reduced and saturated as it composites.
captionMap glowMap(const captionSamples& samples, int width, int height, int radius, glowScratch& scratch);

// The same map made a number of rows at a time, so that the work can be
// spread over several calls. The samples and the scratch must stay as
// they are until the job is done.
class glowJob {
 public:
  glowJob(const captionSamples& samples, int width, int height, int radius, glowScratch& scratch);
  glowJob(const glowJob&) = delete;
  glowJob& operator=(const glowJob&) = delete;

  // Works through `rows` more sample rows (rounded up to whole pixels);
  // true when the map is complete.
  bool advance(int rows);
  bool done() const { return next_ >= Y1_; }
  // At most the bytes a job for a box of width x height pixels holds in its
  // map and its scratch.
  static size_t bytesNeeded(int width, int height, int radius);
  // The sample rows a job for these samples and radius goes through in all.
  static int rowsFor(const captionSamples& samples, int width, int height, int radius);
  // The sample rows the map has still to go through.
  int rowsLeft() const { return Y1_ - next_; }
  int radius() const { return r_; }
  // The finished map (all zero where it was not made).
  captionMap take() { return std::move(m_); }
  const captionMap& map() const { return m_; }

 private:
  static constexpr int band = 16, block = 64;
  void make(int upto);
  const uint8_t* blurred(int y) const;

  const captionSamples& s_;
  glowScratch& g_;
  int r_;
  captionDivider d_;
  captionMap m_;
  int X0_ = 0, X1_ = 0, Y0_ = 0, Y1_ = 0, n_ = 0;
  int ring_ = 0;
  int made_ = 0;  // the next sample row to blur horizontally
  int next_ = 0;  // the next row of the vertical pass
};

}  // namespace bassdrune
