// The caption painter: captions drawn from per-size caches.
//
// For each caption (box, face and text) of the current size the painter keeps
// its ink opacities, and its glow opacities for each blur radius it was drawn
// with, so that a frame only blends them. The coverage samples are stamped
// from the masks at the design size and resampled bilinearly at any other,
// from the caption set of the smallest resolution at or above the size's
// scale (which the painter holds while it draws at that size).
// The caches hold one layout's captions and stay within a budget of bytes
// counted by capacity; least recently used captions and glows go first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "plugins/bass/bass-drune/captions.h"
#include "plugins/bass/bass-drune/captions_glow.h"
#include "plugins/bass/bass-drune/layout.h"

namespace bassdrune {

class captionPainter {
 public:
  // Draws the caption into the canvas, only within clip (pixels).
  void draw(std::span<uint8_t> canvas, const druneLayout& layout, const captionRequest& request, irect clip);
  void draw(std::span<uint8_t> canvas, const druneLayout& layout, const captionRequest& request) {
    draw(canvas, layout, request, {{0, 0}, {layout.width, layout.height}});
  }
  // Adds the canvas rectangles outside which drawing `after` gives the same
  // pixels as drawing `before`, the same caption (box, face and text) with
  // another ink or glow, over the same canvas: the whole box when the
  // painter cannot tell.
  void changes(const druneLayout& layout, const captionRequest& before, const captionRequest& after,
               std::vector<irect>& out);
  // A glow a caption is to be drawn with, `frames` frames from now.
  struct glowAhead {
    int radius = 0;
    int frames = 1;
  };
  // Works ahead on glows of a caption that keeps its samples (an animated
  // one drawn at this layout), in order, so that drawing them then only
  // blends: each call does as little as lets every one be done by its frame
  // when the calls before share the work evenly.
  void prepareGlow(const druneLayout& layout, const captionRequest& request, std::span<const glowAhead> ahead);
  // Starts a frame: what the frame draws is kept over what earlier ones drew.
  void nextFrame() { ++frame_; }
  // Bytes held, by capacity.
  size_t bytes() const;
  // The budget for a layout.
  static size_t budget(const druneLayout& layout);
  // How many captions and glows were made from their coverage so far.
  uint64_t fills() const { return fills_; }
  uint64_t blurs() const { return blurs_; }

 private:
  struct glowEntry {
    int radius = 0;
    captionMap map;
    uint64_t used = 0;  // the frame that last drew it
  };
  struct entry {
    captionBox box;
    int face = 0;
    std::string text;
    captionMap ink;
    std::shared_ptr<const captionSamples> samples;  // kept for animated captions
    std::vector<glowEntry> glows;
    uint64_t used = 0;
    size_t bytes() const;
  };

  // A glow being made ahead (in the painter's scratch, so that a glow made
  // at once replaces it), with what it is made of.
  struct pendingGlow {
    pendingGlow(const captionRequest& request, std::shared_ptr<const captionSamples> samples, int radius,
                glowScratch& scratch);
    bool of(const captionRequest& request) const;
    int radius() const { return job.radius(); }
    size_t bytes() const;

    captionBox box;
    int face = 0;
    std::string text;
    std::shared_ptr<const captionSamples> samples;
    glowJob job;
  };

  entry& find(const druneLayout& layout, const captionRequest& request);
  // The entry's samples in bands, made anew if it kept none.
  void bands(entry& e, const druneLayout& layout, const captionRequest& request);
  entry* cached(const captionRequest& request);
  // The caption's coverage samples for its box at the layout's size.
  captionSamples fill(const druneLayout& layout, const captionRequest& request);
  const captionMap& glow(entry& e, const druneLayout& layout, const captionRequest& request, int radius);
  void trim();
  // Scales the mask into the samples over the destination rectangle
  // (x0, y0)-(x1, y1) of a bufferWidth x bufferHeight box, which it clips to.
  void resample(captionSamples& samples, const maskView& mask, int bufferWidth, int bufferHeight, int x0, int y0,
                int x1, int y1);

  druneLayout layout_{0, 0, 0, 0};
  std::shared_ptr<const druneText> text_;  // the set the layout's captions come from
  std::vector<entry> entries_;
  uint64_t frame_ = 1;
  uint64_t fills_ = 0, blurs_ = 0;
  std::vector<uint8_t> glyphRun_;
  std::vector<float> between_;  // a ring of horizontally scaled rows
  std::vector<int> ringRows_;   // the mask row in each, -1 for none
  struct columnTaps {
    int first = 0;  // coverage column of the first tap
    const float* weights = nullptr;
    int count = 0;
  };
  std::vector<columnTaps> across_;
  std::vector<const float*> rowsOf_;
  std::vector<int> tapStart_, tapCount_;
  std::vector<float> taps_;
  glowScratch scratch_;
  std::unique_ptr<pendingGlow> pending_;
};

}  // namespace bassdrune
