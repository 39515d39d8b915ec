// The normal equations of sine_fit.h, solved by Cholesky decomposition: the matrix is symmetric
// and positive definite for distinct frequencies over a stretch long enough to tell them apart.

#include "player/analyzer/sine_fit.h"

#include <cmath>
#include <stdexcept>

namespace analyzer {

namespace {

constexpr double two_pi = 6.283185307179586476925;

// The model's basis at sample i: cos and sin of every frequency, t from the stretch's middle.
void basis_at(std::size_t i, std::size_t n, const std::vector<double>& cycles, std::vector<double>& row) {
  const double t = static_cast<double>(i) - 0.5 * static_cast<double>(n - 1);
  for (std::size_t k = 0; k < cycles.size(); ++k) {
    const double phase = two_pi * cycles[k] * t;
    row[2 * k] = std::cos(phase);
    row[2 * k + 1] = std::sin(phase);
  }
}

// Solves m x = v in place (m symmetric positive definite, size d, row-major); false if m is not.
bool cholesky_solve(std::vector<double>& m, std::vector<double>& v, std::size_t d) {
  for (std::size_t j = 0; j < d; ++j) {
    double diagonal = m[j * d + j];
    for (std::size_t k = 0; k < j; ++k) diagonal -= m[j * d + k] * m[j * d + k];
    if (!(diagonal > 0.0)) return false;
    const double root = std::sqrt(diagonal);
    m[j * d + j] = root;
    for (std::size_t i = j + 1; i < d; ++i) {
      double s = m[i * d + j];
      for (std::size_t k = 0; k < j; ++k) s -= m[i * d + k] * m[j * d + k];
      m[i * d + j] = s / root;
    }
  }
  for (std::size_t i = 0; i < d; ++i) {  // L y = v
    double s = v[i];
    for (std::size_t k = 0; k < i; ++k) s -= m[i * d + k] * v[k];
    v[i] = s / m[i * d + i];
  }
  for (std::size_t i = d; i-- > 0;) {  // L^T x = y
    double s = v[i];
    for (std::size_t k = i + 1; k < d; ++k) s -= m[k * d + i] * v[k];
    v[i] = s / m[i * d + i];
  }
  return true;
}

}  // namespace

sine_fit fit_sines(const float* x, std::size_t n, const std::vector<double>& cycles_per_sample) {
  const std::size_t d = 2 * cycles_per_sample.size();
  for (const double c : cycles_per_sample)
    if (!(c > 0.0 && c < 0.5)) throw std::invalid_argument("fit_sines: a frequency outside (0, 0.5) cycles per sample");
  if (n < 2 * d + 1) throw std::invalid_argument("fit_sines: too few samples for the frequencies");
  std::vector<double> gram(d * d, 0.0), projection(d, 0.0), row(d);
  double energy = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    basis_at(i, n, cycles_per_sample, row);
    const double xi = x[i];
    energy += xi * xi;
    for (std::size_t a = 0; a < d; ++a) {
      projection[a] += row[a] * xi;
      for (std::size_t b = 0; b <= a; ++b) gram[a * d + b] += row[a] * row[b];
    }
  }
  for (std::size_t a = 0; a < d; ++a)
    for (std::size_t b = a + 1; b < d; ++b) gram[a * d + b] = gram[b * d + a];
  std::vector<double> coefficients = projection;
  if (!cholesky_solve(gram, coefficients, d))
    throw std::invalid_argument("fit_sines: frequencies too close to tell apart over the stretch");

  sine_fit fit;
  fit.mean_square = energy / static_cast<double>(n);
  for (std::size_t k = 0; k < cycles_per_sample.size(); ++k) {
    const double a = coefficients[2 * k], b = coefficients[2 * k + 1];
    // a cos(wt) + b sin(wt) = A cos(wt + phi) with A cos(phi) = a, A sin(phi) = -b.
    fit.tones.push_back({cycles_per_sample[k], std::hypot(a, b), std::atan2(-b, a)});
  }
  // The residual's energy from the samples themselves, not from the projection: the difference
  // of two near-equal sums would lose the small residuals that distortion measurements need.
  double left = 0.0;
  for (const double r : residual_of(x, n, fit)) left += r * r;
  fit.residual_mean_square = left / static_cast<double>(n);
  return fit;
}

std::vector<double> residual_of(const float* x, std::size_t n, const sine_fit& fit) {
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) - 0.5 * static_cast<double>(n - 1);
    double model = 0.0;
    for (const fitted_tone& tone : fit.tones)
      model += tone.amplitude * std::cos(two_pi * tone.cycles_per_sample * t + tone.radians);
    out[i] = x[i] - model;
  }
  return out;
}

}  // namespace analyzer
