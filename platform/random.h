// The random source seam. The game seeds it once from the time of day and
// then draws uniform integers from 0 to n-1.
#pragma once

#include <cstdint>
#include <random>

class Random {
 public:
  virtual ~Random() = default;
  virtual void Seed(uint32_t seed) = 0;
  // A uniform integer from 0 to n-1; 0 when n <= 0.
  virtual int32_t Below(int32_t n) = 0;
};

class StdRandom : public Random {
 public:
  void Seed(uint32_t seed) override { engine_.seed(seed); }
  int32_t Below(int32_t n) override {
    if (n <= 0) return 0;
    return std::uniform_int_distribution<int32_t>(0, n - 1)(engine_);
  }

 private:
  std::mt19937 engine_{12345};
};
