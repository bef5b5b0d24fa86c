#include "model/CalFile.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <system_error>

#include "model/Error.h"
#include "model/detail/Correction.h"

namespace model {
namespace {

#ifdef _WIN32
constexpr char PathSeparator = '\\';
#else
constexpr char PathSeparator = '/';
#endif

// printf's "%.<width>d": at least width digits, a minus sign in front.
std::string ZeroPadded(long long value, std::size_t width) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return value < 0 ? "-" + digits : digits;
}

// FIPS 180-4's SHA-256.
class Sha256 {
 public:
  void Add(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) {
      block_[used_++] = byte;
      if (used_ == block_.size()) Compress();
    }
    length_ += bytes.size();
  }

  std::array<std::uint8_t, 32> Finish() {
    const std::uint64_t bits = length_ * 8;
    block_[used_++] = 0x80;
    if (used_ > 56) {
      std::fill(block_.begin() + static_cast<std::ptrdiff_t>(used_), block_.end(), 0);
      Compress();
    }
    std::fill(block_.begin() + static_cast<std::ptrdiff_t>(used_), block_.begin() + 56, 0);
    for (int i = 0; i < 8; ++i) block_[56 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    Compress();
    std::array<std::uint8_t, 32> digest{};
    for (std::size_t i = 0; i < 32; ++i) digest[i] = static_cast<std::uint8_t>(state_[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
  }

 private:
  static std::uint32_t Rotate(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

  void Compress() {
    static constexpr std::uint32_t K[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    std::uint32_t w[64];
    for (std::size_t i = 0; i < 16; ++i)
      w[i] = static_cast<std::uint32_t>(block_[4 * i]) << 24 | static_cast<std::uint32_t>(block_[4 * i + 1]) << 16 |
             static_cast<std::uint32_t>(block_[4 * i + 2]) << 8 | block_[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
      const std::uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    const std::uint32_t next[8] = {a, b, c, d, e, f, g, h};
    for (int i = 0; i < 8; ++i) state_[i] += next[i];
    used_ = 0;
  }

  std::array<std::uint32_t, 8> state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<std::uint8_t, 64> block_{};
  std::size_t used_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace

std::uint16_t CalTableEntry(std::span<const std::uint8_t> bytes, std::size_t raw) {
  return static_cast<std::uint16_t>(bytes[2 * raw] | (bytes[2 * raw + 1] << 8));
}

std::string CalTableSha256(std::span<const std::uint8_t> bytes) {
  Sha256 hash;
  hash.Add(bytes);
  static constexpr char Digits[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t byte : hash.Finish()) {
    hex += Digits[byte >> 4];
    hex += Digits[byte & 0xF];
  }
  return hex;
}

std::vector<std::uint16_t> BuildCalTable(const CalState& state) {
  if (IsUnset(state.CalGain) || IsUnset(state.CalOffset)) {
    throw Error("Cannot build the calibration table: the offset or the gain is not computed");
  }
  if (!GainUsable(state.CalGain) || !OffsetUsable(state.CalOffset)) {
    throw Error("Cannot build the calibration table: the offset or the gain is out of range");
  }
  const Extended gain = state.CalGain;
  const Extended offset = state.CalOffset;
  std::vector<std::uint16_t> table(CalTableEntries);
  for (std::size_t raw = 0; raw < CalTableEntries; ++raw) {
    table[raw] = CorrectedCount(gain, offset, static_cast<std::uint16_t>(raw));
  }
  return table;
}

std::vector<std::uint8_t> SerializeCalTable(std::span<const std::uint16_t> table) {
  std::vector<std::uint8_t> bytes(table.size() * 2);
  for (std::size_t i = 0; i < table.size(); ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(table[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(table[i] >> 8);
  }
  return bytes;
}

std::string DefaultCalFileName(const std::string& currentDirectory, const std::tm& localTime) {
  std::string name = currentDirectory;
  if (!name.empty() && name.back() != PathSeparator) name += PathSeparator;
  name += ZeroPadded(localTime.tm_year + 1900LL, 4) + '-' + ZeroPadded(localTime.tm_mon + 1LL, 2) + '-' +
          ZeroPadded(localTime.tm_mday, 2) + ' ' + ZeroPadded(localTime.tm_hour, 2) + '-' +
          ZeroPadded(localTime.tm_min, 2) + ".bin";
  return name;
}

std::string DefaultCalFileNameNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // The reentrant forms: std::localtime shares one buffer with every thread.
#ifdef _WIN32
  const bool known = localtime_s(&local, &now) == 0;
#else
  const bool known = localtime_r(&now, &local) != nullptr;
#endif
  if (now == static_cast<std::time_t>(-1) || !known) throw Error("The local date and time cannot be read");
  std::error_code unnamed;
  const std::filesystem::path folder = std::filesystem::current_path(unnamed);
  return DefaultCalFileName(unnamed ? std::string() : folder.string(), local);
}

std::vector<std::uint8_t> CalFileBytes(const CalState& state) { return SerializeCalTable(BuildCalTable(state)); }

}  // namespace model
