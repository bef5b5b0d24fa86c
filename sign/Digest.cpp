#include "sign/Digest.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace sign {

std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  // Fails only when libcrypto cannot allocate: there is no digest to give.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 || size != 32)
    throw std::runtime_error("SHA-256 could not be computed");
  static constexpr char Digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * std::size_t{size});
  for (unsigned int i = 0; i < size; ++i) {
    hex += Digits[digest[i] >> 4];
    hex += Digits[digest[i] & 0xF];
  }
  return hex;
}

}  // namespace sign
