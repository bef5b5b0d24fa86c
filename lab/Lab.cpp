#include "lab/Lab.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <set>

#include "files/JsonNesting.h"
#include "files/SmallFiles.h"
#include "model/ShownText.h"

namespace lab {

namespace {

using Json = nlohmann::json;

// The longest text a key takes: a long address or statement still fits, a
// file of garbage in one string does not.
constexpr std::size_t MaxTextBytes = 2000;
constexpr std::size_t MaxIdBytes = 64;

// A value from the file as an error repeats it: quoted, shown by the one
// rule for outside text and cut to model::ExcerptBytes, so that neither an
// escape sequence nor a megabyte of text reaches the message.
std::string Echo(const std::string& text) { return "'" + model::ShownExcerpt(text) + "'"; }

// Where the reader is: the file's name and the key's path, for the errors.
class Place {
 public:
  Place(const std::string& name, std::string path) : name_(name), path_(std::move(path)) {}
  Place Key(const std::string& key) const {
    const std::string shown = model::ShownExcerpt(key);  // an unknown key is the file's text
    return {name_, path_.empty() ? shown : path_ + '.' + shown};
  }
  Place Index(std::size_t i) const { return {name_, path_ + '[' + std::to_string(i) + ']'}; }
  [[noreturn]] void Fail(const std::string& what) const {
    throw LabError("lab file " + name_ + ": " + (path_.empty() ? std::string() : path_ + ": ") + what);
  }

 private:
  const std::string& name_;
  std::string path_;
};

// The object at place, with only the keys allowed and every required one.
const Json& ObjectAt(const Json& value, const Place& place, std::initializer_list<const char*> required,
                     std::initializer_list<const char*> optional) {
  if (!value.is_object()) place.Fail("not an object");
  for (auto item = value.begin(); item != value.end(); ++item) {
    const std::string& key = item.key();
    const auto is = [&key](const char* k) { return key == k; };
    if (std::none_of(required.begin(), required.end(), is) && std::none_of(optional.begin(), optional.end(), is))
      place.Key(key).Fail("unknown key (a misspelt key would be lost)");
  }
  for (const char* key : required)
    if (!value.contains(key)) place.Key(key).Fail("missing");
  return value;
}

// A control character would hide or move text on the certificate; line
// breaks only where a text may have lines.
bool HasControl(const std::string& text, bool lines) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && !(lines && c == '\n')) || u == 0x7f) return true;
  }
  return false;
}

std::string TextAt(const Json& object, const char* key, const Place& parent, bool lines = false) {
  const Place place = parent.Key(key);
  const Json& value = object.at(key);
  if (!value.is_string()) place.Fail("not a text");
  const auto& text = value.get_ref<const std::string&>();
  if (text.find_first_not_of(" \t\n") == std::string::npos) place.Fail("empty");
  if (text.size() > MaxTextBytes) place.Fail("longer than " + std::to_string(MaxTextBytes) + " bytes");
  if (HasControl(text, lines))
    place.Fail(lines ? "holds a control character" : "holds a line break or control character");
  return text;
}

// Two letters of one case: the shape of an ISO code (the list itself
// changes, the shape does not).
std::string CodeAt(const Json& object, const char* key, const Place& parent, bool upper, const char* standard) {
  const Place place = parent.Key(key);
  const Json& value = object.at(key);
  const bool fits = value.is_string() && value.get_ref<const std::string&>().size() == 2 &&
                    std::all_of(value.get_ref<const std::string&>().begin(), value.get_ref<const std::string&>().end(),
                                [upper](char c) { return upper ? (c >= 'A' && c <= 'Z') : (c >= 'a' && c <= 'z'); });
  if (!fits)
    place.Fail(model::ShownExcerpt(value.dump()) + " is not " + (upper ? "an upper-case" : "a lower-case") +
               " two-letter " + standard + " code");
  return value.get<std::string>();
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// YYYY-MM-DD of a real day.
bool IsDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (const std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if (text[i] < '0' || text[i] > '9') return false;
  const int year = std::stoi(text.substr(0, 4));
  const int month = std::stoi(text.substr(5, 2));
  const int day = std::stoi(text.substr(8, 2));
  constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  return day <= Days[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
}

double NumberAt(const Json& object, const char* key, const Place& parent, double high, const char* unit) {
  const Place place = parent.Key(key);
  const Json& value = object.at(key);
  if (!value.is_number()) place.Fail("not a number");
  const double number = value.get<double>();
  if (!std::isfinite(number) || number < 0 || number > high)
    place.Fail(value.dump() + " is not a number of " + unit + " from 0 to " + Json(high).dump());
  return number;
}

Standard StandardAt(const Json& value, const Place& place) {
  ObjectAt(value, place,
           {"id", "description", "serial", "certificate_number", "calibrated_by", "due", "uncertainty_volts",
            "uncertainty_ppm"},
           {});
  Standard s;
  s.id = TextAt(value, "id", place);
  if (s.id.find_first_of(" \t") != std::string::npos) place.Key("id").Fail(Echo(s.id) + " holds a space");
  // A record keeps it beside the unit's serial, as short.
  if (s.id.size() > MaxIdBytes) place.Key("id").Fail("longer than " + std::to_string(MaxIdBytes) + " bytes");
  s.description = TextAt(value, "description", place);
  s.serial = TextAt(value, "serial", place);
  s.certificateNumber = TextAt(value, "certificate_number", place);
  s.calibratedBy = TextAt(value, "calibrated_by", place);
  s.due = TextAt(value, "due", place);
  if (!IsDate(s.due)) place.Key("due").Fail(Echo(s.due) + " is not a date YYYY-MM-DD");
  s.uncertaintyVolts = NumberAt(value, "uncertainty_volts", place, MaxUncertaintyVolts, "volts");
  s.uncertaintyPpm = NumberAt(value, "uncertainty_ppm", place, MaxUncertaintyPpm, "ppm");
  return s;
}

// nlohmann keeps the last of two equal keys without a word; the first one
// met is refused here instead, with its path as far as it is known.
Json ParseRefusingDuplicates(std::string_view text, const Place& top) {
  std::vector<std::set<std::string>> open;
  std::optional<std::string> duplicate;
  const Json::parser_callback_t seen = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) open.emplace_back();
    if (event == Json::parse_event_t::object_end && !open.empty()) open.pop_back();
    if (event == Json::parse_event_t::key && !open.empty() && !open.back().insert(parsed.get<std::string>()).second &&
        !duplicate)
      duplicate = parsed.get<std::string>();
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
    if (const auto close = what.find("] "); what.starts_with("[json.exception") && close != std::string::npos)
      what.erase(0, close + 2);
    top.Fail("not JSON: " + what);
  }
  if (duplicate) top.Key(*duplicate).Fail("given twice (which one is meant?)");
  return json;
}

}  // namespace

const Standard* Lab::FindStandard(std::string_view id) const {
  for (const Standard& s : standards)
    if (s.id == id) return &s;
  return nullptr;
}

Lab ReadLab(std::string_view text, const std::string& name) {
  const Place top(name, {});
  const Json json = ParseRefusingDuplicates(text, top);
  ObjectAt(json, top, {"schema", "laboratory", "location", "country", "language", "standards"},
           {"statements", "certificate_prefix"});
  if (json.at("schema") != Schema)
    top.Key("schema").Fail(json.at("schema").dump() + " is not " + std::to_string(Schema) + ", the schema read here");
  Lab lab;

  const Place labPlace = top.Key("laboratory");
  const Json& laboratory = ObjectAt(json.at("laboratory"), labPlace, {"name", "address"}, {"accreditation"});
  lab.laboratory.name = TextAt(laboratory, "name", labPlace);
  lab.laboratory.address = TextAt(laboratory, "address", labPlace, true);
  if (laboratory.contains("accreditation")) {
    const Place place = labPlace.Key("accreditation");
    const Json& accreditation = ObjectAt(laboratory.at("accreditation"), place, {"body", "number"}, {});
    lab.laboratory.accreditation =
        Accreditation{TextAt(accreditation, "body", place), TextAt(accreditation, "number", place)};
  }
  lab.location = TextAt(json, "location", top, true);
  lab.country = CodeAt(json, "country", top, true, "ISO 3166-1");
  lab.language = CodeAt(json, "language", top, false, "ISO 639-1");

  if (json.contains("statements")) {
    const Place place = top.Key("statements");
    const Json& statements =
        ObjectAt(json.at("statements"), place, {}, {"traceability", "item_calibrated", "reproduction"});
    if (statements.contains("traceability"))
      lab.statements.traceability = TextAt(statements, "traceability", place, true);
    if (statements.contains("item_calibrated"))
      lab.statements.itemCalibrated = TextAt(statements, "item_calibrated", place, true);
    if (statements.contains("reproduction"))
      lab.statements.reproduction = TextAt(statements, "reproduction", place, true);
  }
  if (json.contains("certificate_prefix")) {
    const Place place = top.Key("certificate_prefix");
    const Json& prefix = json.at("certificate_prefix");
    // Empty is allowed: no prefix, said plainly.
    if (!prefix.is_string()) place.Fail("not a text");
    lab.certificatePrefix = prefix.get<std::string>();
    if (lab.certificatePrefix.size() > 64 || lab.certificatePrefix.find_first_of(" \t") != std::string::npos ||
        HasControl(lab.certificatePrefix, false))
      place.Fail(Echo(lab.certificatePrefix) + " is not a prefix of at most 64 bytes without spaces");
  }

  const Place standardsPlace = top.Key("standards");
  const Json& standards = json.at("standards");
  if (!standards.is_array()) standardsPlace.Fail("not a list");
  for (std::size_t i = 0; i < standards.size(); ++i) {
    Standard s = StandardAt(standards[i], standardsPlace.Index(i));
    if (lab.FindStandard(s.id)) standardsPlace.Index(i).Key("id").Fail(Echo(s.id) + " names an earlier standard too");
    lab.standards.push_back(std::move(s));
  }
  return lab;
}

std::optional<Lab> ReadLabFile(const std::string& path, const std::string& name) {
  const files::FileContents file = files::ReadSmallFile(path, MaxLabBytes);
  if (file.outcome == files::FileContents::Outcome::Read) return ReadLab(file.bytes, name);
  if (file.outcome == files::FileContents::Outcome::Missing) return std::nullopt;
  throw LabError("lab file " + name + ": " + file.error);
}

bool IsOverdue(const Standard& standard, std::string_view today) { return standard.due < today; }

}  // namespace lab
