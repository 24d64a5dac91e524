// xorshift128 seeded through splitmix-style mixing: fast, small, and equal seeds repeat exactly.
#include "engine/Random.h"

#include <array>
#include <random>

namespace engine {
namespace {

// Draws its first seed from std::random_device; a call to Seed replaces all four words, so what
// follows depends on that seed alone.
struct State {
  std::array<std::uint32_t, 4> s{};
  State() { Seed(std::random_device{}()); }
  void Seed(std::uint32_t seed) {
    std::uint64_t z = seed;
    for (auto& word : s) {
      z += 0x9E3779B97F4A7C15ull;
      std::uint64_t m = z;
      m = (m ^ (m >> 30)) * 0xBF58476D1CE4E5B9ull;
      m = (m ^ (m >> 27)) * 0x94D049BB133111EBull;
      word = static_cast<std::uint32_t>(m ^ (m >> 31));
    }
    if ((s[0] | s[1] | s[2] | s[3]) == 0) s[0] = 1;  // the all-zero state never leaves zero
  }
  std::uint32_t Next() {
    std::uint32_t t = s[0] ^ (s[0] << 11);
    // The words move down one place and the new one enters at the end, so a word leaves the state
    // after four draws.
    s[0] = s[1];
    s[1] = s[2];
    s[2] = s[3];
    s[3] = s[3] ^ (s[3] >> 19) ^ t ^ (t >> 8);
    return s[3];
  }
};

State& Generator() {
  static State state;
  return state;
}

}  // namespace

void Random::InitState(std::uint32_t seed) { Generator().Seed(seed); }

std::uint32_t Random::NextUInt() { return Generator().Next(); }

int Random::Range(int min, int max) {
  // An empty or reversed range gives min without drawing, so the sequence does not advance.
  if (max <= min) return min;
  // The maximum is exclusive: Range(3, 7) has span 4 and gives 3 to 6. The subtraction is done in
  // 64 bits because the full int range has a span of 4294967295, which an int cannot hold.
  const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(max) - min);
  return static_cast<int>(min + static_cast<std::int64_t>(NextUInt() % span));
}

// The low 23 bits run from 0 to 8388607, so both 0 and 1 can come out, and a float holds every
// such integer exactly.
float Random::Value() { return static_cast<float>(NextUInt() & 0x7FFFFFu) / 8388607.0f; }

float Random::Range(float min, float max) { return min + (max - min) * Value(); }

Color Random::ColorHSV(float hueMin, float hueMax, float saturationMin, float saturationMax, float valueMin,
                       float valueMax, float alphaMin, float alphaMax) {
  // Takes four draws in the order hue, saturation, value, alpha, even where a minimum equals its
  // maximum; changing the order changes the colours a seed gives.
  const float h = Mathf::Lerp(hueMin, hueMax, Value());
  const float s = Mathf::Lerp(saturationMin, saturationMax, Value());
  const float v = Mathf::Lerp(valueMin, valueMax, Value());
  Color color = Color::HSVToRGB(h, s, v);
  color.a = Mathf::Lerp(alphaMin, alphaMax, Value());
  return color;
}

}  // namespace engine
