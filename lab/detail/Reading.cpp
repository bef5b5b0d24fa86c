/*
 * Supplies the pieces that readers of lab JSON files are built from: a parse that refuses repeated
 * keys, a check of an object's key set, and readers of texts and bounded numbers. A Place carries
 * the file's kind, its name and the path to a value, and its Fail turns a message into the
 * exception for that kind. ObjectAt has to run before the readers that take a key, since they
 * fetch it without testing that it is there.
 */
#include "lab/detail/Reading.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <vector>

#include "files/JsonNesting.h"
#include "lab/Lab.h"
#include "lab/ProcedureFile.h"
#include "model/ShownText.h"

namespace lab::detail {

std::string Echo(const std::string& text) { return "'" + model::ShownExcerpt(text) + "'"; }

// Gives a new Place and leaves this one as it was, so one parent serves for several keys. A
// top-level key gets no leading dot: Key("checks"), Index(0) and Key("samples") give
// checks[0].samples.
Place Place::Key(const std::string& key) const {
  const std::string shown = model::ShownExcerpt(key);  // an unknown key is the file's text
  return {kind_, name_, path_.empty() ? shown : path_ + '.' + shown};
}

Place Place::Index(std::size_t i) const { return {kind_, name_, path_ + '[' + std::to_string(i) + ']'}; }

// Throws for either kind and so never returns; callers rely on this and go straight on to use the
// value they have just tested.
void Place::Fail(const std::string& what) const {
  const std::string where = name_ + ": " + (path_.empty() ? std::string() : path_ + ": ") + what;
  if (kind_ == FileKind::Lab) throw LabError("lab file " + where);
  throw ProcedureError("procedure file " + where);
}

// nlohmann keeps the last of two equal keys without a word; the first one
// met is refused here instead, with its path as far as it is known.
Json ParseRefusingDuplicates(std::string_view text, const Place& top) {
  // Holds one set of keys for an object still open, the innermost last, so the same key in two
  // different objects is no repeat.
  std::vector<std::set<std::string>> open;
  std::optional<std::string> duplicate;
  const Json::parser_callback_t seen = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) open.emplace_back();
    if (event == Json::parse_event_t::object_end && !open.empty()) open.pop_back();
    if (event == Json::parse_event_t::key && !open.empty() && !open.back().insert(parsed.get<std::string>()).second &&
        !duplicate)
      duplicate = parsed.get<std::string>();
    // True keeps the parsed value: the callback only watches, and a repeat is reported once the
    // parse is over.
    return true;
  };
  if (const std::optional<std::string> tooDeep = files::JsonNestingError(text))
    top.Fail("not JSON we read: " + *tooDeep);
  Json json;
  try {
    json = Json::parse(text.begin(), text.end(), seen);
  } catch (const Json::exception& e) {
    // nlohmann's text: "[json.exception.parse_error.101] parse error at line 3, ...".
    std::string what = e.what();
    // Drops nlohmann's bracketed tag with its closing bracket and space, and leaves the readable
    // part.
    if (const auto close = what.find("] "); what.starts_with("[json.exception") && close != std::string::npos)
      what.erase(0, close + 2);
    top.Fail("not JSON: " + what);
  }
  if (duplicate) top.Key(*duplicate).Fail("given twice (which one is meant?)");
  return json;
}

const Json& ObjectAt(const Json& value, const Place& place, std::initializer_list<const char*> required,
                     std::initializer_list<const char*> optional) {
  if (!value.is_object()) place.Fail("not an object");
  for (auto item = value.begin(); item != value.end(); ++item) {
    const std::string& key = item.key();
    const auto is = [&key](const char* k) { return key == k; };
    // Unknown keys are looked for before missing ones, so a misspelt required key is reported as
    // the file spells it.
    if (std::none_of(required.begin(), required.end(), is) && std::none_of(optional.begin(), optional.end(), is))
      place.Key(key).Fail("unknown key (a misspelt key would be lost)");
  }
  for (const char* key : required)
    if (!value.contains(key)) place.Key(key).Fail("missing");
  return value;
}

bool HasControl(const std::string& text, bool lines) {
  for (const char c : text) {
    // Without the cast a UTF-8 byte above 0x7f would be negative where char is signed, and would
    // pass for a control character.
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && !(lines && c == '\n')) || u == 0x7f) return true;
  }
  return false;
}

std::string TextAt(const Json& object, const char* key, const Place& parent, bool lines, std::size_t maxBytes) {
  const Place place = parent.Key(key);
  const Json& value = object.at(key);
  if (!value.is_string()) place.Fail("not a text");
  const auto& text = value.get_ref<const std::string&>();
  // npos comes back for a text of no characters as well as for one of blanks alone.
  if (text.find_first_not_of(" \t\n") == std::string::npos) place.Fail("empty");
  if (text.size() > maxBytes) place.Fail("longer than " + std::to_string(maxBytes) + " bytes");
  if (HasControl(text, lines))
    place.Fail(lines ? "holds a control character" : "holds a line break or control character");
  return text;
}

namespace {

// A finite number from 0 (or, unless zero is allowed, above it) to high.
double BoundedAt(const Json& object, const char* key, const Place& parent, double high, const char* unit,
                 bool zeroAllowed) {
  const Place place = parent.Key(key);
  const Json& value = object.at(key);
  if (!value.is_number()) place.Fail("not a number");
  const double number = value.get<double>();
  // The upper bound itself is allowed; whether 0 is depends on zeroAllowed, and a negative number
  // is refused either way.
  if (!std::isfinite(number) || number < 0 || (!zeroAllowed && !(number > 0)) || number > high)
    place.Fail(value.dump() + " is not a number" + (*unit ? std::string(" of ") + unit : std::string()) +
               (zeroAllowed ? " from 0 to " : " above 0 up to ") + Json(high).dump());
  return number;
}

}  // namespace

double NumberAt(const Json& object, const char* key, const Place& parent, double high, const char* unit) {
  return BoundedAt(object, key, parent, high, unit, true);
}

double PositiveAt(const Json& object, const char* key, const Place& parent, double high, const char* unit) {
  return BoundedAt(object, key, parent, high, unit, false);
}

}  // namespace lab::detail
