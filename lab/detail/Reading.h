#pragma once

// What the lab file's and the procedure file's readers share: where in the
// file an error is, the checked parse (nesting bound, keys given twice), an
// object's keys, texts and numbers. Internal to lab.

#include <cstddef>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace lab::detail {

using Json = nlohmann::json;

// The longest text a key takes: a long address or statement still fits, a
// file of garbage in one string does not.
inline constexpr std::size_t MaxTextBytes = 2000;
inline constexpr std::size_t MaxIdBytes = 64;

// Which file an error is of: its words and the error it raises.
enum class FileKind { Lab, Procedure };

// A value from the file as an error repeats it: quoted, shown by the one
// rule for outside text and cut to model::ExcerptBytes, so that neither an
// escape sequence nor a megabyte of text reaches the message.
std::string Echo(const std::string& text);

// Where the reader is: the file's name and the key's path, for the errors.
class Place {
 public:
  Place(FileKind kind, const std::string& name, std::string path = {})
      : kind_(kind), name_(name), path_(std::move(path)) {}
  Place Key(const std::string& key) const;
  Place Index(std::size_t i) const;
  // Throws the file's error: "lab file NAME: PATH: what".
  [[noreturn]] void Fail(const std::string& what) const;

 private:
  FileKind kind_;
  const std::string& name_;
  std::string path_;
};

// The text parsed, refused when it nests too deeply, is not JSON (or not
// UTF-8) or gives a key twice in one object.
Json ParseRefusingDuplicates(std::string_view text, const Place& top);

// The object at place, with only the keys allowed and every required one.
const Json& ObjectAt(const Json& value, const Place& place, std::initializer_list<const char*> required,
                     std::initializer_list<const char*> optional);

// A control character would hide or move text on the certificate; line
// breaks only where a text may have lines.
bool HasControl(const std::string& text, bool lines);

// The text at key: not blank, at most maxBytes, free of control characters
// (but line breaks where lines).
std::string TextAt(const Json& object, const char* key, const Place& parent, bool lines = false,
                   std::size_t maxBytes = MaxTextBytes);

// The number at key, from 0 to high, or above 0 up to high (a degrees of
// freedom, a repeatability, k); an error names unit unless it is empty.
double NumberAt(const Json& object, const char* key, const Place& parent, double high, const char* unit);
double PositiveAt(const Json& object, const char* key, const Place& parent, double high, const char* unit);

}  // namespace lab::detail
