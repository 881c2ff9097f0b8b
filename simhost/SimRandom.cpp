/*
 * Turns the 64-bit engine's output into uniform, normal and integer draws, and mixes a seed with a
 * stream number into a new seed.
 */
#include "SimRandom.h"

#include <cmath>
#include <numbers>

namespace circuitcast {

// The top 53 bits, scaled by 2^-53, give multiples of 2^-53 from 0 up to just under 1.
double SimRandom::Uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

double SimRandom::Normal() {
  // Box-Muller; 1 - u keeps the logarithm's argument above zero.
  const double u = 1.0 - Uniform();
  const double v = Uniform();
  return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * v);
}

int SimRandom::Integer(int low, int high) {
  // An empty or reversed range gives `low`.
  if (high <= low) return low;
  const auto span = static_cast<std::uint64_t>(high - low) + 1;
  return low + static_cast<int>(engine_() % span);
}

std::uint64_t MixSeed(std::uint64_t seed, std::uint64_t stream) {
  // splitmix64 finaliser over both values.
  std::uint64_t z = seed + 0x9E3779B97F4A7C15ull * (stream + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace circuitcast
