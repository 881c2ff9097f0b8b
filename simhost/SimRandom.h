#pragma once
// Deterministic random numbers for the stand-in: the same seed gives the same
// numbers on every platform (the generator's sequence is fixed by the standard
// and the conversions below are our own). One instance per car, so what one
// car draws never depends on what the others did.
#include <cstdint>
#include <random>

namespace circuitcast {

class SimRandom {
 public:
  explicit SimRandom(std::uint64_t seed = 1) : engine_(seed) {}

  /// Uniform in [0, 1).
  double Uniform();
  /// Uniform in [low, high).
  double Between(double low, double high) { return low + (high - low) * Uniform(); }
  /// Normally distributed with mean 0 and standard deviation 1.
  double Normal();
  /// True with probability `p`.
  bool Chance(double p) { return Uniform() < p; }
  /// Uniform integer in [low, high].
  int Integer(int low, int high);

 private:
  std::mt19937_64 engine_;
};

/// Mixes a seed with a stream number into a seed for another generator.
std::uint64_t MixSeed(std::uint64_t seed, std::uint64_t stream);

}  // namespace circuitcast
