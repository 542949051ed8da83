// Stored reference results: the numbers the heavy operations give today on small inputs, kept in
// tests/data/reference/<library>/ and compared within a stated tolerance, so that a drift of the
// numerics fails a test even when every property test still holds.
//
// A file is the values alone, float32 little-endian, in the order the test lists them. The inputs are
// not stored: each test builds its own from SeededNoise, which is the same on every platform (the
// standard library's distributions are not). With KELVIX_UPDATE_REFERENCES=1 the tests write the
// files instead of comparing (the only time a test writes into the source tree); a deliberate change
// of the numerics rewrites them in the same commit and says why.
#ifndef KELVIX_TESTS_TESTING_REFERENCERESULTS_H
#define KELVIX_TESTS_TESTING_REFERENCERESULTS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef KELVIX_REFERENCE_DIR
#  error "KELVIX_REFERENCE_DIR names tests/data/reference; the test CMake passes it"
#endif

namespace kelvixtest
{
// splitmix64: a small generator whose stream is fixed by its seed on every platform; uniform and
// normal values are derived by formulas of our own, not by the standard library's distributions.
class SeededNoise
{
public:
  explicit SeededNoise(std::uint64_t seed)
      : m_State(seed)
  {}
  // Uniform in (0, 1), never 0 or 1.
  double
  Uniform()
  {
    std::uint64_t z = (m_State += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return (static_cast<double>(z >> 11) + 0.5) / 9007199254740992.0;
  }
  // Standard normal (Box-Muller, one value per pair of uniforms).
  double
  Normal()
  {
    const double r = std::sqrt(-2.0 * std::log(Uniform()));
    return r * std::cos(6.283185307179586 * Uniform());
  }
  // Rayleigh of unit mean: fully developed speckle.
  double
  Speckle()
  {
    return std::sqrt(2.0 / 3.141592653589793) * std::sqrt(-2.0 * std::log(Uniform()));
  }

private:
  std::uint64_t m_State;
};

inline bool
UpdatingReferences()
{
  const char * value = std::getenv("KELVIX_UPDATE_REFERENCES");
  return value != nullptr && std::string(value) == "1";
}

inline std::filesystem::path
ReferencePath(const std::string & name)
{
  return std::filesystem::path(KELVIX_REFERENCE_DIR) / name;
}

// Compares `values` with the reference `name` ("<library>/<operation>.f32"): the largest difference
// must stay within relativeTolerance times the largest magnitude of the reference (a tolerance on the
// scale of the result, not per value, so that values near zero do not count for more). Under
// KELVIX_UPDATE_REFERENCES=1 it writes the reference instead.
inline void
ExpectMatchesReference(const std::string & name, const std::vector<float> & values, double relativeTolerance)
{
  const std::filesystem::path path = ReferencePath(name);
  if (UpdatingReferences())
  {
    std::filesystem::create_directories(path.parent_path());
    std::string bytes(values.size() * 4, '\0');
    for (std::size_t i = 0; i < values.size(); ++i)
    {
      std::uint32_t bits;
      std::memcpy(&bits, &values[i], 4);
      for (int b = 0; b < 4; ++b)
        bytes[4 * i + b] = static_cast<char>((bits >> (8 * b)) & 0xFFu);
    }
    std::ofstream os(path, std::ios::binary | std::ios::trunc);
    os.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(os.good()) << "cannot write the reference " << path;
    std::cout << "wrote the reference " << path << " (" << values.size() << " values)" << std::endl;
    return;
  }
  std::ifstream is(path, std::ios::binary);
  ASSERT_TRUE(is.good()) << "no reference " << path << ": run the test with KELVIX_UPDATE_REFERENCES=1 to make it";
  const std::string bytes((std::istreambuf_iterator<char>(is)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), values.size() * 4)
    << path << " holds " << bytes.size() / 4 << " values, the result " << values.size();
  std::vector<float> reference(values.size());
  double             scale = 0.0;
  for (std::size_t i = 0; i < values.size(); ++i)
  {
    std::uint32_t bits = 0;
    for (int b = 0; b < 4; ++b)
      bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[4 * i + b])) << (8 * b);
    std::memcpy(&reference[i], &bits, 4);
    scale = std::max(scale, std::fabs(static_cast<double>(reference[i])));
  }
  ASSERT_TRUE(std::isfinite(scale)) << path << " holds a value that is not finite";
  double      worst = 0.0;
  std::size_t where = 0;
  for (std::size_t i = 0; i < values.size(); ++i)
  {
    const double d = std::fabs(static_cast<double>(values[i]) - reference[i]);
    if (!(d <= worst)) // NaN counts as the worst
    {
      worst = std::isnan(d) ? INFINITY : d;
      where = i;
    }
  }
  EXPECT_LE(worst, relativeTolerance * scale)
    << name << ": value " << where << " is " << values[where] << ", the reference " << reference[where]
    << " (tolerance " << relativeTolerance << " x " << scale << ")";
}
} // namespace kelvixtest

#endif
