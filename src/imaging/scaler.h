// Scales a picture with the Catmull-Rom cubic onto a canvas of another size,
// fed a row at a time from the top, so that the picture itself is never
// held: each row is scaled horizontally as it arrives into a ring of the few
// rows that the vertical pass still needs, and each canvas row is made as
// soon as its last source row is in.
//
// The canvas is 8-bit RGBA with premultiplied alpha, transparent black
// where nothing was drawn; the scaled picture is composited onto it with
// source-over, which on transparent black is the scaled colour itself,
// clamped to 0..255 and to no more than its alpha.
//
// Not thread-safe.
#ifndef TOLVA_IMAGING_SCALER_H_
#define TOLVA_IMAGING_SCALER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/catmull_rom.h"

namespace tolva::imaging {

// Four floats in one register (R, G, B, A).
using Float4 = float __attribute__((vector_size(16)));

class PictureScaler {
 public:
  // REQUIRES: every size at least 1. `premultiply` when the rows carry
  // straight alpha, which the scaler then multiplies in.
  PictureScaler(uint32_t source_width, uint32_t source_height, uint32_t canvas_width,
                uint32_t canvas_height, bool premultiply);

  PictureScaler(const PictureScaler&) = delete;
  PictureScaler& operator=(const PictureScaler&) = delete;

  // Takes the next `count` source rows, consecutive in `rgba`, each
  // source_width RGBA pixels.
  // REQUIRES: no more than source_height rows taken in all.
  void AddRows(const uint8_t* rgba, uint32_t count);

  // True once every source row was taken, and so every canvas row made.
  bool done() const { return rows_in_ == source_height_; }

  // The canvas, rows top to bottom, canvas_width * 4 bytes each; whole once
  // done().
  const std::vector<uint8_t>& canvas() const { return canvas_; }
  std::vector<uint8_t> TakeCanvas() { return std::move(canvas_); }

 private:
  // Makes canvas row `y` from the ring.
  void EmitRow(uint32_t y);

  const uint32_t source_width_;
  const uint32_t source_height_;
  const uint32_t canvas_width_;
  const bool premultiply_;
  const AxisWeights horizontal_;
  const AxisWeights vertical_;
  // The two source rows being scaled, as floats interleaved pixel by pixel,
  // with horizontal_.taps zero pixels after them for the zero weights that
  // reach past their end.
  std::vector<Float4> rows_;
  // Horizontally scaled rows, source row r in slot r % ring_rows_.
  uint32_t ring_rows_;
  std::vector<Float4> ring_;
  std::vector<Float4> sum_;  // one canvas row being summed
  std::vector<uint8_t> canvas_;
  uint32_t rows_in_ = 0;
  uint32_t rows_out_ = 0;
};

// For tests: run the baseline (SSE2) loops even where the processor has
// AVX2, so that both builds of them are checked on one machine.
void UseBaselineScalerForTesting(bool baseline_only);

}  // namespace tolva::imaging

#endif  // TOLVA_IMAGING_SCALER_H_
