/*
 * Converts bytes to text and back, one UTF-8 sequence or one stray byte at a time. Both directions
 * rest on KeptByteBase, so a change to the mapping must be made in TextOf and BytesOf together.
 * For display, text goes back to bytes first, and model::ShownText then works on those.
 */
#include "cli/Bytes.h"

#include "model/ShownText.h"
#include "model/Utf8.h"

namespace cli {

namespace {

constexpr char16_t KeptByteBase = 0xDC00;  // + the byte, for 0x80-0xFF
constexpr char32_t Replacement = 0xFFFD;

}  // namespace

QString TextOf(std::string_view bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  while (!bytes.empty()) {
    const std::size_t length = model::Utf8SequenceLength(bytes, 0);
    // No valid sequence starts here: only this one byte is kept, 0xE9 as U+DCE9, and decoding
    // tries again at the next.
    if (length == 0) {
      text += QChar(static_cast<char16_t>(KeptByteBase + static_cast<unsigned char>(bytes.front())));
      bytes.remove_prefix(1);
    } else {
      text += QString::fromUtf8(bytes.data(), static_cast<qsizetype>(length));
      bytes.remove_prefix(length);
    }
  }
  return text;
}

std::string BytesOf(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i].unicode();
    // Pairs are tested before kept bytes, since a real character's low half can lie in the same
    // range: U+1F480 is D83D DC80.
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
      model::AppendUtf8(bytes, QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
      ++i;
    } else if (unit >= KeptByteBase + 0x80 && unit <= KeptByteBase + 0xFF) {
      bytes += static_cast<char>(unit - KeptByteBase);
    } else if (QChar::isSurrogate(unit)) {
      model::AppendUtf8(bytes, Replacement);
    } else {
      model::AppendUtf8(bytes, unit);
    }
  }
  return bytes;
}

QString ShownBytes(std::string_view bytes) { return QString::fromStdString(model::ShownText(bytes)); }

QString ShownText(const QString& text) { return ShownBytes(BytesOf(text)); }

QStringList ArgumentsOf(int argc, const char* const* argv) {
  QStringList arguments;
  arguments.reserve(argc);
  for (int i = 0; i < argc; ++i) arguments << TextOf(argv[i]);
  return arguments;
}

}  // namespace cli
