#pragma once

// The SHA-256 that records name their files by, from libcrypto.

#include <cstdint>
#include <span>
#include <string>

namespace sign {

// The SHA-256 of bytes as 64 lower-case hex digits, as sha256sum prints it.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace sign
