/*
 * Composes, inverts and builds affine matrices. Maps between shapes rest on one construction:
 * three points give a matrix from the unit square, the source's is inverted, and the destination's
 * is applied after it. Multiply and Invert work in place, so the order of their assignments
 * matters.
 */
#include "gfx/internal/transform/transform.h"

#include <cmath>

namespace gfx::internal::transform {

TransAffine& TransAffine::Multiply(const TransAffine& m) {
  const double t0 = SX * m.SX + SHY * m.SHX;
  const double t2 = SHX * m.SX + SY * m.SHX;
  const double t4 = TX * m.SX + TY * m.SHX + m.TX;
  SHY = SX * m.SHY + SHY * m.SY;
  SY = SHX * m.SHY + SY * m.SY;
  TY = TX * m.SHY + TY * m.SY + m.TY;
  // Stored last, because the lines above still read the old SX, SHX and TX.
  SX = t0;
  SHX = t2;
  TX = t4;
  return *this;
}

TransAffine& TransAffine::Invert() {
  const double d = 1.0 / (SX * SY - SHY * SHX);
  const double t0 = SY * d;
  SY = SX * d;
  SHY = -SHY * d;
  SHX = -SHX * d;
  // SHX, SHY and SY already hold inverse entries here. The result waits in t4 because TY still
  // needs the old TX.
  const double t4 = -TX * t0 - TY * SHX;
  TY = -TX * SHY - TY * SY;
  SX = t0;
  TX = t4;
  return *this;
}

void TransAffine::ScalingAbs(double* x, double* y) const {
  *x = std::sqrt(SX * SX + SHX * SHX);
  *y = std::sqrt(SHY * SHY + SY * SY);
}

TransAffine ParlToUnit(const std::array<double, 6>& p) {
  TransAffine m;
  m.SX = p[2] - p[0];
  m.SHY = p[3] - p[1];
  m.SHX = p[4] - p[0];
  m.SY = p[5] - p[1];
  m.TX = p[0];
  m.TY = p[1];
  return m;
}

TransAffine NewTransAffineParlToParl(const std::array<double, 6>& src, const std::array<double, 6>& dst) {
  TransAffine m = ParlToUnit(src);
  m.Invert();
  m.Multiply(ParlToUnit(dst));
  return m;
}

TransAffine NewTransAffineRectToParl(double x1, double y1, double x2, double y2,
                                     const std::array<double, 6>& parl) {
  return NewTransAffineParlToParl({x1, y1, x2, y1, x2, y2}, parl);
}

TransAffine NewTransAffineTranslation(double tx, double ty) {
  TransAffine m;
  m.TX = tx;
  m.TY = ty;
  return m;
}

TransAffine NewTransAffineScaling(double sx, double sy) {
  TransAffine m;
  m.SX = sx;
  m.SY = sy;
  return m;
}

}  // namespace gfx::internal::transform
