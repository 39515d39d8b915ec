#pragma once
// Least-squares fit of sinusoids of known frequencies to a stretch of samples, as a measuring
// instrument's tone analysis does it: the amplitude and phase of each frequency, and what is
// left over (the residual). No transform: the normal equations of the model
//   x[t] = sum_k a_k cos(w_k t) + b_k sin(w_k t)   (t counted from the stretch's middle)
// solved in double. Exact for a stretch that holds nothing else, whatever its length: no window,
// no whole number of periods needed.

#include <cstddef>
#include <vector>

namespace analyzer {

struct fitted_tone {
  double cycles_per_sample = 0.0;
  double amplitude = 0.0;  // the peak of the fitted sinusoid
  double radians = 0.0;    // its phase at the stretch's middle: amplitude cos(w t + radians)
};

struct sine_fit {
  std::vector<fitted_tone> tones;  // in the order the frequencies were given
  double mean_square = 0.0;        // of the samples
  double residual_mean_square = 0.0;  // of the samples less every fitted tone
};

// Frequencies in cycles per sample, each strictly between 0 and 0.5 and apart from the others;
// `n` samples, at least 2 per frequency.
sine_fit fit_sines(const float* x, std::size_t n, const std::vector<double>& cycles_per_sample);

// The residual: x less the fitted tones (for a look at what the fit leaves, and tests).
std::vector<double> residual_of(const float* x, std::size_t n, const sine_fit& fit);

}  // namespace analyzer
