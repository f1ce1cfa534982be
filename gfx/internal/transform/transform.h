// Affine matrices in double precision.
#pragma once

#include <array>

namespace gfx::internal::transform {

// TransAffine maps (x, y) to (SX*x + SHX*y + TX, SHY*x + SY*y + TY). The field
// order and the order of every operation are fixed so that results are the
// same bit for bit everywhere.
struct TransAffine {
  double SX = 1;
  double SHY = 0;
  double SHX = 0;
  double SY = 1;
  double TX = 0;
  double TY = 0;

  // Applies this matrix to the point in place.
  void Transform(double* x, double* y) const {
    const double tmp = *x;
    *x = SX * tmp + SHX * *y + TX;
    *y = SHY * tmp + SY * *y + TY;
  }

  // this = this followed by m (a point goes through this first, then m).
  TransAffine& Multiply(const TransAffine& m);
  // Replaces this matrix by its inverse. A singular matrix gives non-finite
  // entries.
  TransAffine& Invert();

  // The lengths of the images of the unit vectors: sqrt(SX^2 + SHX^2) along x
  // and sqrt(SHY^2 + SY^2) along y.
  void ScalingAbs(double* x, double* y) const;

  friend bool operator==(const TransAffine&, const TransAffine&) = default;
};

// The matrix whose columns are the parallelogram's sides: it maps (0, 0),
// (1, 0) and (0, 1) to its three points (x1, y1), (x2, y2), (x3, y3).
TransAffine ParlToUnit(const std::array<double, 6>& parl);

// The matrix that maps the parallelogram src onto dst (three points each:
// x1, y1, x2, y2, x3, y3; the fourth corner follows).
TransAffine NewTransAffineParlToParl(const std::array<double, 6>& src, const std::array<double, 6>& dst);

// The matrix that maps the rectangle (x1, y1)-(x2, y2) onto the parallelogram.
TransAffine NewTransAffineRectToParl(double x1, double y1, double x2, double y2,
                                     const std::array<double, 6>& parl);

TransAffine NewTransAffineTranslation(double tx, double ty);
TransAffine NewTransAffineScaling(double sx, double sy);

}  // namespace gfx::internal::transform
