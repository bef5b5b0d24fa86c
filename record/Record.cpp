#include "record/Record.h"

#include "model/Calibration.h"
#include "model/HexFloat.h"
#include "record/Keys.h"

namespace record {
namespace {

// The length of the well-formed UTF-8 sequence at i (RFC 3629: no overlong
// form, no surrogate, nothing beyond U+10FFFF), 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = at(i);
  if (b < 0x80) return 1;
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's bounds
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (at(i + 1) < low || at(i + 1) > high) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  return n;
}

std::string HexByte(unsigned char byte) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  return std::string("\\x") + Digits[byte >> 4] + Digits[byte & 0xF];
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

model::CalState RangeState(int range) {
  model::CalState state;
  if (!model::SetRangeScale(state, range))
    throw RecordError(std::string(key::Range) + "." + key::Index + ": not 0 to 7");
  return state;
}

}  // namespace

Readings ReadingsOf(const std::vector<std::uint16_t>& counts) {
  Readings r;
  r.count = counts.size();
  for (const std::uint16_t c : counts) {
    r.sum += c;
    r.sumOfSquares += static_cast<std::uint64_t>(c) * c;
  }
  if (counts.size() <= ReadingsKept) r.counts = counts;
  return r;
}

bool IsUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = Utf8SequenceLength(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string EscapedPath(std::string_view bytes) {
  std::string escaped;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = bytes[i] == '\\' ? 0 : Utf8SequenceLength(bytes, i);
    if (n == 0) {
      escaped += HexByte(static_cast<unsigned char>(bytes[i]));
      ++i;
    } else {
      escaped.append(bytes.substr(i, n));
      i += n;
    }
  }
  return escaped;
}

std::optional<std::string> UnescapedPath(std::string_view escaped) {
  std::string bytes;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '\\') {
      bytes += escaped[i];
      continue;
    }
    if (i + 3 >= escaped.size()) return std::nullopt;
    const int high = HexDigitValue(escaped[i + 2]);
    const int low = HexDigitValue(escaped[i + 3]);
    if (escaped[i + 1] != 'x' || high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
    i += 3;
  }
  return bytes;
}

Correction CorrectionOf(double gain, double offset, std::string functionText) {
  return {gain, offset, model::HexFloatText(gain), model::HexFloatText(offset), std::move(functionText)};
}

bool Record::IsCalibration() const { return command == key::CommandCalibrate; }

double Record::VoltsPerCount() const { return RangeState(range).VoltsPerCount; }

double Record::LowVolts() const { return RangeState(range).Bipolar ? -model::RangeSpanVolts(range) / 2.0 : 0.0; }

double Record::HighVolts() const {
  const double span = model::RangeSpanVolts(range);
  return RangeState(range).Bipolar ? span / 2 : span;
}

std::vector<KindSeries> SeriesOf(const Record& record) {
  std::vector<KindSeries> shown;
  if (record.asFound) shown.push_back({SeriesKind::AsFound, &*record.asFound});
  if (record.asLeft) shown.push_back({SeriesKind::AsLeft, &*record.asLeft});
  if (record.checks) shown.push_back({SeriesKind::Verification, &*record.checks});
  return shown;
}

}  // namespace record
