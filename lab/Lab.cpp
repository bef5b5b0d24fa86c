/*
 * Turns the text of a lab file into a Lab, or refuses it with a LabError that points at the key at
 * fault, and answers lookups on the result. ReadLabFile fetches the bytes and passes them to
 * ReadLab, which parses them, settles the schema and its permitted keys, and then fills the Lab
 * section by section through the helpers ending in At. A Place travels beside the JSON value being
 * read and grows by key or index, so an error can say where it arose. The helpers use at() and
 * read values straight after a check, so they rely on ObjectAt having vetted the object's keys and
 * on Fail not returning.
 */
#include "lab/Lab.h"

#include <cmath>

#include "files/SmallFiles.h"
#include "lab/detail/Reading.h"
#include "model/IsoCode.h"
#include "model/ShownText.h"

namespace lab {

namespace {

using detail::Echo;
using detail::FileKind;
using detail::HasControl;
using detail::Json;
using detail::MaxIdBytes;
using detail::NumberAt;
using detail::ObjectAt;
using detail::ParseRefusingDuplicates;
using detail::Place;
using detail::PositiveAt;
using detail::TextAt;

// Two letters of one case: the shape of an ISO code (the list itself
// changes, the shape does not).
std::string CodeAt(const Json& object, const char* key, const Place& parent, bool upper, const char* standard) {
  const Place place = parent.Key(key);
  const Json& value = object.at(key);
  // The type test has to come first: get_ref on a value that is not a string would throw the JSON
  // library's own error instead of a LabError naming the key.
  const bool fits = value.is_string() && (upper ? model::IsCountryCode(value.get_ref<const std::string&>())
                                                : model::IsLanguageCode(value.get_ref<const std::string&>()));
  if (!fits)
    place.Fail(model::ShownExcerpt(value.dump()) + " is not " + (upper ? "an upper-case" : "a lower-case") +
               " two-letter " + standard + " code");
  return value.get<std::string>();
}

// ObjectAt runs before any key is read, so a missing or misspelt key is reported as such and the
// reads below can take all eight keys as present.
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
  // IsOverdue compares this text byte by byte, so its result depends on the date having passed
  // this check.
  if (!model::IsDate(s.due)) place.Key("due").Fail(Echo(s.due) + " is not a date YYYY-MM-DD");
  s.uncertaintyVolts = NumberAt(value, "uncertainty_volts", place, MaxUncertaintyVolts, "volts");
  s.uncertaintyPpm = NumberAt(value, "uncertainty_ppm", place, MaxUncertaintyPpm, "ppm");
  return s;
}

// Expects the caller to have required "range" through ObjectAt already. Without a "differential"
// key the optional stays empty, which means both modes and is not the same as false.
RangeMode RangeModeAt(const Json& value, const Place& place) {
  RangeMode covers;
  const Json& range = value.at("range");
  // The bounds are tested on the long long, before the value is narrowed to int: 4294967296 would
  // otherwise turn into 0 and pass as a valid range. A fraction or a text fails the integer test
  // first.
  if (!range.is_number_integer() || range.get<long long>() < 0 || range.get<long long>() >= model::RangeCount)
    place.Key("range").Fail(model::ShownExcerpt(range.dump()) + " is not a range index from 0 to " +
                            std::to_string(model::RangeCount - 1));
  covers.range = range.get<int>();
  if (value.contains("differential")) {
    if (!value.at("differential").is_boolean()) place.Key("differential").Fail("not true or false");
    covers.differential = value.at("differential").get<bool>();
  }
  return covers;
}

// A list of per-range entries, each range and mode at most once.
template <typename Entry, typename Read>
std::vector<Entry> RangeEntriesAt(const Json& json, const char* key, const Place& top, Read read) {
  const Place listPlace = top.Key(key);
  const Json& list = json.at(key);
  if (!list.is_array()) listPlace.Fail("not a list");
  // Refusing a long list here also bounds the pairwise comparison below: 24 entries need at most
  // 276 comparisons.
  if (list.size() > MaxRangeEntries)
    listPlace.Fail("more than " + std::to_string(MaxRangeEntries) + " entries (ranges x modes)");
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < list.size(); ++i) {
    Entry entry = read(list[i], listPlace.Index(i));
    // An empty differential equals only another empty one. So range 2 for both modes and range 2
    // with differential true may stand in one list, and FindCovering chooses between them; two
    // entries for range 2 without a mode are refused.
    for (const Entry& earlier : entries)
      if (earlier.covers.range == entry.covers.range && earlier.covers.differential == entry.covers.differential)
        listPlace.Index(i).Fail("names the range and mode of an earlier entry too");
    entries.push_back(std::move(entry));
  }
  return entries;
}

CmcEntry CmcAt(const Json& value, const Place& place) {
  ObjectAt(value, place, {"range", "volts", "ppm"}, {"differential"});
  // The parts of a braced list are evaluated left to right, so an entry with several faults is
  // reported for its range or mode first, then for its volts, then its ppm.
  return {RangeModeAt(value, place),
          {NumberAt(value, "volts", place, MaxUncertaintyVolts, "volts"),
           NumberAt(value, "ppm", place, MaxUncertaintyPpm, "ppm")}};
}

RepeatabilityEntry RepeatabilityAt(const Json& value, const Place& place) {
  ObjectAt(value, place, {"range", "sigma_counts", "degrees_of_freedom"}, {"differential"});
  return {RangeModeAt(value, place),
          {PositiveAt(value, "sigma_counts", place, MaxRepeatabilityCounts, "counts"),
           PositiveAt(value, "degrees_of_freedom", place, MaxDegreesOfFreedom, "degrees")}};
}

// Reads one term of the budget. The value may combine volts, ppm and ppm_per_kelvin, but needs at
// least one of them; those left out keep the defaults of model::LabContribution. Whether k is
// required or refused depends on the distribution, so the distribution is read before it.
Contribution ContributionAt(const Json& value, const Place& place) {
  ObjectAt(value, place, {"name", "distribution"}, {"volts", "ppm", "ppm_per_kelvin", "k", "degrees_of_freedom"});
  Contribution c;
  c.name = TextAt(value, "name", place);
  if (c.name.size() > MaxIdBytes) place.Key("name").Fail("longer than " + std::to_string(MaxIdBytes) + " bytes");
  const Json& shape = value.at("distribution");
  // A value that is not a string becomes nullopt here, so a number and an unknown name both end in
  // the same message below.
  const std::optional<model::Distribution> distribution =
      shape.is_string() ? model::ReadDistribution(shape.get_ref<const std::string&>()) : std::nullopt;
  if (!distribution)
    place.Key("distribution")
        .Fail(model::ShownExcerpt(shape.dump()) +
              " is not \"normal\", \"rectangular\", \"triangular\" or \"u-shaped\"");
  c.value.Distribution = *distribution;
  if (!value.contains("volts") && !value.contains("ppm") && !value.contains("ppm_per_kelvin"))
    place.Fail("gives neither volts, ppm nor ppm_per_kelvin");
  if (value.contains("volts")) c.value.Volts = NumberAt(value, "volts", place, MaxUncertaintyVolts, "volts");
  if (value.contains("ppm")) c.value.Ppm = NumberAt(value, "ppm", place, MaxUncertaintyPpm, "ppm");
  // A temperature coefficient: ppm of |V| per kelvin from 23 C, of the run's temperature.
  if (value.contains("ppm_per_kelvin"))
    c.value.PpmPerKelvin = NumberAt(value, "ppm_per_kelvin", place, MaxUncertaintyPpm, "ppm per kelvin");
  // The value of a normal contribution is expanded: its factor says how far.
  if (*distribution == model::Distribution::Normal) {
    if (!value.contains("k")) place.Key("k").Fail("missing (a normal contribution's value is expanded by k)");
    c.value.CoverageFactor = PositiveAt(value, "k", place, MaxCoverageFactor, "");
  } else if (value.contains("k")) {
    // Refused rather than ignored, so that nobody believes a factor given with, say, a rectangular
    // contribution was applied.
    place.Key("k").Fail("only a normal contribution has a coverage factor");
  }
  if (value.contains("degrees_of_freedom"))
    c.value.DegreesOfFreedom = PositiveAt(value, "degrees_of_freedom", place, MaxDegreesOfFreedom, "degrees");
  return c;
}

}  // namespace

// Matches the whole id, case included. The pointer leads into standards and is valid only until
// that vector changes or the Lab is gone.
const Standard* Lab::FindStandard(std::string_view id) const {
  for (const Standard& s : standards)
    if (s.id == id) return &s;
  return nullptr;
}

namespace {

// An entry naming the mode wins wherever it stands in the list; one for both modes is only
// remembered until the search ends. With range 2 for both and range 2 for differential true,
// asking for (2, true) gives the second and (2, false) the first.
template <typename Entry>
const Entry* FindCovering(const std::vector<Entry>& entries, int range, bool differential) {
  const Entry* both = nullptr;
  for (const Entry& e : entries) {
    if (e.covers.range != range) continue;
    if (e.covers.differential == differential) return &e;
    // Tests whether the mode is absent, not whether it is false: an entry for the other mode is
    // passed over.
    if (!e.covers.differential) both = &e;
  }
  return both;
}

}  // namespace

const CmcEntry* Lab::FindCmc(int range, bool differential) const { return FindCovering(cmc, range, differential); }

const RepeatabilityEntry* Lab::FindRepeatability(int range, bool differential) const {
  return FindCovering(repeatability, range, differential);
}

Lab ReadLab(std::string_view text, const std::string& name) {
  const Place top(FileKind::Lab, name);
  // Repeated keys have to be caught during parsing, since the finished object no longer shows that
  // a key was given twice.
  const Json json = ParseRefusingDuplicates(text, top);
  if (!json.is_object()) top.Fail("not an object");
  if (!json.contains("schema")) top.Key("schema").Fail("missing");
  const Json& schema = json.at("schema");
  // Settled before the keys are checked, so a file of another schema is refused for its number and
  // not for some key unknown here. The text "1" is refused too, as it does not equal the number.
  if (schema != 1 && schema != 2)
    top.Key("schema").Fail(model::ShownExcerpt(schema.dump()) + " is not 1 or 2, the schemas read here");
  // Schema 1 knows no budget: its keys there are unknown, as they were.
  if (schema == 1)
    ObjectAt(json, top, {"schema", "laboratory", "location", "country", "language", "standards"},
             {"statements", "certificate_prefix"});
  else
    ObjectAt(json, top, {"schema", "laboratory", "location", "country", "language", "standards"},
             {"statements", "certificate_prefix", "cmc", "repeatability", "contributions"});
  Lab lab;

  const Place labPlace = top.Key("laboratory");
  const Json& laboratory = ObjectAt(json.at("laboratory"), labPlace, {"name", "address"}, {"accreditation"});
  lab.laboratory.name = TextAt(laboratory, "name", labPlace);
  // The last argument lets line breaks through, as for the location and the statements; the other
  // texts are read without it.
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
    // Only a statement that is given replaces its default, so a file may override one and keep the
    // standard wording of the others.
    if (statements.contains("traceability"))
      lab.statements.traceability = TextAt(statements, "traceability", place, true);
    if (statements.contains("item_calibrated"))
      lab.statements.itemCalibrated = TextAt(statements, "item_calibrated", place, true);
    if (statements.contains("reproduction"))
      lab.statements.reproduction = TextAt(statements, "reproduction", place, true);
  }
  if (json.contains("certificate_prefix")) {
    const Place place = top.Key("certificate_prefix");
    // Checked by hand because TextAt refuses an empty text, which is a valid prefix.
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
    // Looked up before the new standard is appended, so it cannot match itself and the error
    // points at the later of the two.
    if (lab.FindStandard(s.id)) standardsPlace.Index(i).Key("id").Fail(Echo(s.id) + " names an earlier standard too");
    lab.standards.push_back(std::move(s));
  }

  // With schema 1 these three keys were already refused above, so the budget lists stay empty for
  // such a file.
  if (json.contains("cmc")) lab.cmc = RangeEntriesAt<CmcEntry>(json, "cmc", top, CmcAt);
  if (json.contains("repeatability"))
    lab.repeatability = RangeEntriesAt<RepeatabilityEntry>(json, "repeatability", top, RepeatabilityAt);
  if (json.contains("contributions")) {
    const Place listPlace = top.Key("contributions");
    const Json& list = json.at("contributions");
    if (!list.is_array()) listPlace.Fail("not a list");
    if (list.size() > MaxContributions)
      listPlace.Fail("more than " + std::to_string(MaxContributions) + " contributions");
    for (std::size_t i = 0; i < list.size(); ++i) {
      Contribution c = ContributionAt(list[i], listPlace.Index(i));
      for (const Contribution& earlier : lab.contributions)
        if (earlier.name == c.name) listPlace.Index(i).Key("name").Fail(Echo(c.name) + " names an earlier one too");
      lab.contributions.push_back(std::move(c));
    }
  }
  return lab;
}

// Keeps an absent file apart from an unusable one: nullopt only for the former, LabError for a
// file that cannot be read or does not hold up. The path is used for reading, the name only in
// messages.
std::optional<Lab> ReadLabFile(const std::string& path, const std::string& name) {
  const files::FileContents file = files::ReadSmallFile(path, MaxLabBytes);
  if (file.outcome == files::FileContents::Outcome::Read) return ReadLab(file.bytes, name);
  if (file.outcome == files::FileContents::Outcome::Missing) return std::nullopt;
  throw LabError("lab file " + name + ": " + file.error);
}

// Comparing text orders dates correctly because YYYY-MM-DD has fixed width with the year first:
// "2026-03-31" is less than "2026-04-01", so overdue, while equal dates are not. The form of today
// is not checked here; the caller must supply it.
bool IsOverdue(const Standard& standard, std::string_view today) { return standard.due < today; }

}  // namespace lab
