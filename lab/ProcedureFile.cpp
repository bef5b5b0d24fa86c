/*
 * Turns the bytes of a JSON procedure file into a ProcedureFile struct, or throws ProcedureError
 * at the first thing it refuses, so a caller never holds a half-read one. ReadProcedureFile
 * fetches the bytes and hands them to ReadProcedure, which parses them, tests the schema number
 * and the key set, and then goes through the parts with a reader for each nested one. A Place
 * travels down beside the JSON value and gives an error its path. The decision is read before the
 * checks, since it sets how many samples a check needs. MeasuredOrder later puts the checks of a
 * finished procedure in running order.
 */
#include "lab/ProcedureFile.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "files/SmallFiles.h"
#include "lab/detail/Reading.h"
#include "model/Calibration.h"
#include "model/NumberText.h"
#include "model/PointCheck.h"
#include "model/Sampling.h"
#include "model/ShownText.h"

namespace lab {

namespace {

using detail::Echo;
using detail::FileKind;
using detail::Json;
using detail::NumberAt;
using detail::ObjectAt;
using detail::Place;

// The longest texts, in characters as the schema counts them (the file's
// bound keeps the bytes bounded): an id and a revision a record keeps beside
// the unit's serial, a title or a note as long as a lab file's statement.
constexpr std::size_t MaxIdCharacters = 64;
constexpr std::size_t MaxRevisionCharacters = 64;
constexpr std::size_t MaxTextCharacters = 2000;

// Switches off the byte limit of detail::TextAt by passing the largest size_t, leaves the blank
// and control-character tests to it, and then applies its own limit in characters.
std::string TextAt(const Json& object, const char* key, const Place& parent, std::size_t maxCharacters,
                   bool lines = false) {
  std::string text = detail::TextAt(object, key, parent, lines, std::numeric_limits<std::size_t>::max());
  // In UTF-8 a byte of the form 10xxxxxx continues a character, so counting the other bytes counts
  // characters: U+00B1 is the bytes C2 B1 and counts once.
  const auto characters = static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  if (characters > maxCharacters) parent.Key(key).Fail("longer than " + std::to_string(maxCharacters) + " characters");
  return text;
}

// An id or a revision names the procedure on a certificate, where another
// that only looks the same ("SYSCAL\u2011VR3040", "1\u200B") would pass for
// it: refused when it holds anything the terminal shows by its number.
void RefuseFault(const std::string& text, ProcedureText kind, const Place& place) {
  if (const std::optional<std::string> fault = ProcedureTextFault(text, kind)) place.Fail(Echo(text) + " " + *fault);
}

// A range as the errors name it, in ASCII: "+-10 Volts".
std::string RangeWords(int range) {
  // The range must already have passed RangeAt: for an index outside the table, at() throws
  // std::out_of_range and not a ProcedureError.
  std::string words = model::RangeTexts.at(static_cast<std::size_t>(range));
  // U+00B1 takes two bytes in UTF-8, hence the 2 replaced here.
  if (const auto plusMinus = words.find("\u00B1"); plusMinus != std::string::npos) words.replace(plusMinus, 2, "+-");
  return words;
}

std::string VoltsWords(double volts) { return model::ShortestText(volts) + " V"; }

// A whole number from low to high: 32 and 32.0 alike, as the schema's
// "integer" takes them.
double WholeAt(const Json& value, const Place& place, double low, double high, const std::string& what) {
  // is_number() must come first, because reading a double from a text, say, throws nlohmann's own
  // exception. A double holds whole numbers up to 2^53 exactly, so even the bound 4294967295 is
  // compared without rounding.
  const bool whole = value.is_number() && std::isfinite(value.get<double>()) &&
                     value.get<double>() == std::floor(value.get<double>()) && value.get<double>() >= low &&
                     value.get<double>() <= high;
  if (!whole) place.Fail(model::ShownExcerpt(value.dump()) + " is not " + what);
  // Fail throws, so what comes back is whole and within the bounds, and the callers can cast it to
  // an integer type without losing anything.
  return value.get<double>();
}

// Like the other readers here that use object.at, this counts on ObjectAt having found the key; a
// missing one would surface as nlohmann's exception, without the file's name and path.
int RangeAt(const Json& object, const Place& parent) {
  return static_cast<int>(WholeAt(object.at("range"), parent.Key("range"), 0, model::RangeCount - 1,
                                  "a range index from 0 to " + std::to_string(model::RangeCount - 1)));
}

bool DifferentialAt(const Json& object, const Place& parent) {
  const Json& value = object.at("differential");
  if (!value.is_boolean()) parent.Key("differential").Fail("not true or false");
  return value.get<bool>();
}

std::size_t SamplesAt(const Json& object, const Place& parent) {
  return static_cast<std::size_t>(WholeAt(object.at("samples"), parent.Key("samples"), 1, model::MaxSamples,
                                          "a number of samples from 1 to " + std::to_string(model::MaxSamples)));
}

// A finite number, whatever its sign.
double SignedAt(const Json& value, const Place& place) {
  if (!value.is_number() || !std::isfinite(value.get<double>())) place.Fail("not a number");
  return value.get<double>();
}

// A product id as the simulated board's scenario writes it: a whole number
// or "0x" and 1 to 8 hex digits.
std::uint32_t ProductIdAt(const Json& value, const Place& place) {
  const std::string what = "a product id: a whole number from 0 to 4294967295 or \"0x\" and 1 to 8 hex digits";
  // Numbers go through WholeAt, and so do true, null, lists and objects, which it refuses with the
  // same words.
  if (!value.is_string()) return static_cast<std::uint32_t>(WholeAt(value, place, 0, 0xFFFFFFFFu, what));
  const std::string& text = value.get_ref<const std::string&>();
  std::uint32_t id = 0;
  const char* end = text.data() + text.size();
  // A length of 3 to 10 is the prefix and 1 to 8 digits, so the value cannot exceed 32 bits.
  // Masking with 0xff keeps a byte above 0x7f from reaching isxdigit as a negative number, which
  // is undefined behaviour.
  const bool hex = text.size() >= 3 && text.size() <= 10 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
                   std::all_of(text.begin() + 2, text.end(), [](char c) { return std::isxdigit(c & 0xff) != 0; });
  // from_chars takes no 0x prefix in base 16, so it starts behind it: "0x8040" gives 32832.
  if (!hex || std::from_chars(text.data() + 2, end, id, 16).ptr != end) place.Fail(Echo(text) + " is not " + what);
  return id;
}

// points_percent of the range's full scale, as the decimal the file wrote:
// the double nearest percent x full scale / 100 in exact decimal
// arithmetic, so -33.3 % of 5 V is the double of -1.665, not one a rounding
// of the product and of the quotient leaves next to it (the record judges
// the shortest text of the applied voltage).
double PercentVolts(double percent, int range) {
  const double scale = model::FullScaleVolts(range);  // 10, 5, 2 or 1
  const std::string text = model::ShortestText(percent);
  // The text is taken apart into its digits without the point and a power of ten. For -33.3 the
  // digits are 333 and the exponent is -1; on a 5 V scale they become 1665, and the division by
  // 100 lowers the exponent to -3, so from_chars reads -1665e-3, which is -1.665.
  std::string digits;
  int exponent = 0;
  std::size_t at = text[0] == '-' ? 1 : 0;
  bool fraction = false;
  for (; at < text.size() && text[at] != 'e'; ++at) {
    if (text[at] == '.') {
      fraction = true;
    } else {
      digits += text[at];
      if (fraction) --exponent;
    }
  }
  // A text in exponent form has its own power added to the one counted from the decimals: 2.5e-07
  // gives the digits 25 and the exponent -1 - 7 = -8.
  if (at < text.size()) exponent += std::stoi(text.substr(at + 1));
  // At most 17 significant digits: times 10 still fits 64 bits.
  const std::uint64_t scaled = std::stoull(digits) * static_cast<std::uint64_t>(scale);
  const std::string exact = (text[0] == '-' ? "-" : "") + std::to_string(scaled) + "e" + std::to_string(exponent - 2);
  double volts = 0;
  // The one rounding of the whole calculation happens here, to the nearest double and whatever the
  // locale.
  std::from_chars(exact.data(), exact.data() + exact.size(), volts);
  return volts == 0 ? 0.0 : volts;  // no "-0 V" in a record
}

// A test point no check can read: refused, naming the interval that can be.
void CheckUsable(double volts, int range, const std::string& what, const Place& place) {
  // The state is given only the range's scale, so the answer depends on the range and the voltage
  // and not on how some board is calibrated.
  model::CalState state;
  model::SetRangeScale(state, range);
  if (model::CheckVoltsUsable(state, volts)) return;
  const model::VoltageInterval usable = model::UsableCheckVolts(state);
  place.Fail(what + ", which no check can read (it clips): on " + RangeWords(range) + " checks read from " +
             VoltsWords(usable.Low) + " to " + VoltsWords(usable.High));
}

// The test points of a check: points_percent or points_volts, one of them.
void PointsAt(const Json& check, const Place& place, RangeCheck& c) {
  const bool percent = check.contains("points_percent");
  // Equal flags mean both keys or neither; past this point exactly one is there, and percent alone
  // tells which.
  if (percent == check.contains("points_volts"))
    place.Fail(percent ? "gives both points_percent and points_volts (which are meant?)"
                       : "gives neither points_percent nor points_volts");
  const char* key = percent ? "points_percent" : "points_volts";
  const Place listPlace = place.Key(key);
  const Json& list = check.at(key);
  if (!list.is_array()) listPlace.Fail("not a list");
  if (list.empty()) listPlace.Fail("no points");
  if (list.size() > MaxPointsPerCheck) listPlace.Fail("more than " + std::to_string(MaxPointsPerCheck) + " points");
  model::CalState state;
  model::SetRangeScale(state, c.range);
  const int low = state.Bipolar ? -100 : 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Place pointPlace = listPlace.Index(i);
    const double value = SignedAt(list[i], pointPlace);
    if (percent) {
      if (value < low || value > 100)
        pointPlace.Fail(list[i].dump() + " is not a percent from " + std::to_string(low) + " to 100 of " +
                        RangeWords(c.range) + "'s full scale");
      // The percent is within its bounds by now, yet its voltage must still pass CheckUsable,
      // since a point at the end of the scale can clip.
      const double volts = PercentVolts(value, c.range);
      CheckUsable(volts, c.range, list[i].dump() + " % of " + RangeWords(c.range) + " is " + VoltsWords(volts),
                  pointPlace);
      // volts and percent grow together, so percent[i] is the source of volts[i] when the file
      // gave percents. A zero is stored as 0.0 to drop the sign of -0.
      c.percent.push_back(value == 0 ? 0.0 : value);
      c.volts.push_back(volts);
    } else {
      CheckUsable(value, c.range, VoltsWords(value) + " on " + RangeWords(c.range), pointPlace);
      c.volts.push_back(value == 0 ? 0.0 : value);
    }
  }
}

RangeCheck CheckAt(const Json& check, const Place& place) {
  // Comes first because it establishes the required keys that the readers below fetch with at().
  ObjectAt(check, place, {"range", "differential", "samples", "settle_seconds", "accuracy"},
           {"points_percent", "points_volts"});
  RangeCheck c;
  c.range = RangeAt(check, place);
  c.differential = DifferentialAt(check, place);
  // Needs c.range to be set already: the percent bounds, the full scale and the usable interval
  // all follow from it.
  PointsAt(check, place, c);
  c.samples = SamplesAt(check, place);
  // The limit is held in milliseconds while the file gives seconds; dividing by 1000.0 rather than
  // 1000 keeps a fraction of a second.
  c.settleSeconds = NumberAt(check, "settle_seconds", place, model::MaxSettleMs / 1000.0, "seconds");
  const Place accuracyPlace = place.Key("accuracy");
  const Json& accuracy =
      ObjectAt(check.at("accuracy"), accuracyPlace, {"ppm_of_reading", "ppm_of_range", "counts"}, {});
  c.accuracy.PpmOfReading = NumberAt(accuracy, "ppm_of_reading", accuracyPlace, MaxAccuracyPpm, "ppm");
  c.accuracy.PpmOfRange = NumberAt(accuracy, "ppm_of_range", accuracyPlace, MaxAccuracyPpm, "ppm");
  c.accuracy.Counts = NumberAt(accuracy, "counts", accuracyPlace, MaxAccuracyCounts, "counts");
  // NumberAt lets a single part be 0, as a tolerance may rest on the others; only all three at 0
  // together are refused.
  if (c.accuracy == model::Accuracy{}) accuracyPlace.Fail("all 0: a tolerance of nothing, which no reading meets");
  return c;
}

Adjustment AdjustmentAt(const Json& value, const Place& place) {
  ObjectAt(value, place, {"range", "differential", "offset_point", "gain_point", "fit", "samples"}, {});
  Adjustment a;
  a.range = RangeAt(value, place);
  a.differential = DifferentialAt(value, place);
  model::CalState state;
  model::SetRangeScale(state, a.range);
  // The bounds are the voltages of count 0 and of the highest count, both allowed. Adjustment
  // points are held to these and do not go through CheckUsable.
  const double low = model::CountsToVolts(state, 0);
  const double high = model::CountsToVolts(state, model::MaxCount);
  const auto pointAt = [&](const char* key) {
    const double volts = SignedAt(value.at(key), place.Key(key));
    if (volts < low || volts > high)
      place.Key(key).Fail(VoltsWords(volts) + " is not on " + RangeWords(a.range) + " (" + VoltsWords(low) + " to " +
                          VoltsWords(high) + ")");
    return volts == 0 ? 0.0 : volts;  // no "-0 V" in a record
  };
  a.offsetPoint = pointAt("offset_point");
  a.gainPoint = pointAt("gain_point");
  // The one point-order rule, with half the span, as calibrate's points.
  const int span = model::RangeSpanVolts(a.range);
  // On +-10 Volts the span is 20 V, so the points must be at least 10 V apart: -9.5 and 9.5 pass,
  // 0 and 9.5 do not. A gain point below the offset point fails here too.
  if (model::OrderOfPoints({a.offsetPoint, a.gainPoint, std::nullopt, model::MinSeparationVolts(span)}) !=
      model::PointOrder::Ok)
    place.Fail("the offset point " + VoltsWords(a.offsetPoint) + " must lie below the gain point " +
               VoltsWords(a.gainPoint) + " by half the span of " + RangeWords(a.range) + " (" +
               VoltsWords(model::MinSeparationVolts(span)) + ") at least");
  const Json& fit = value.at("fit");
  // A fit that is not a text compares unequal to both names, so the conversion to a string below
  // cannot meet another type.
  if (fit != FitTwoPoint && fit != FitOffsetFirst)
    place.Key("fit").Fail(model::ShownExcerpt(fit.dump()) + " is not \"" + FitTwoPoint + "\" or \"" + FitOffsetFirst +
                          "\"");
  a.fit = fit.get<std::string>();
  a.samples = SamplesAt(value, place);
  return a;
}

std::string Sha256Hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  // Fails only when libcrypto cannot allocate: there is no digest to give.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 || size != 32)
    throw ProcedureError("SHA-256 could not be computed");
  static constexpr char Digits[] = "0123456789abcdef";
  std::string hex;
  // The 32 bytes become 64 characters, the high half of a byte first: 0x5e gives 5 and then e.
  for (unsigned int i = 0; i < size; ++i) {
    hex += Digits[digest[i] >> 4];
    hex += Digits[digest[i] & 0xF];
  }
  return hex;
}

}  // namespace

// Compares numbers, so it does not matter how the file wrote an id. ReadProcedure also calls this
// while it fills the list, to find repeats.
bool ProcedureFile::Covers(std::uint32_t productId) const {
  return std::find(productIds.begin(), productIds.end(), productId) != productIds.end();
}

ProcedureFile ReadProcedure(std::string_view bytes, const std::string& name) {
  const Place top(FileKind::Procedure, name);
  const Json json = detail::ParseRefusingDuplicates(bytes, top);
  if (!json.is_object()) top.Fail("not an object");
  if (!json.contains("schema")) top.Key("schema").Fail("missing");
  // The schema number is tested ahead of the key set, so that a file of another schema is told so
  // and not that one of its keys is unknown.
  if (json.at("schema") != ProcedureSchema)
    top.Key("schema").Fail(model::ShownExcerpt(json.at("schema").dump()) + " is not " +
                           std::to_string(ProcedureSchema) + ", the schema read here");
  ObjectAt(json, top, {"schema", "id", "revision", "title", "product_ids", "adjust", "checks", "decision"},
           {"accuracy_reference", "note"});
  ProcedureFile p;
  p.id = TextAt(json, "id", top, MaxIdCharacters);
  RefuseFault(p.id, ProcedureText::Id, top.Key("id"));
  p.revision = TextAt(json, "revision", top, MaxRevisionCharacters);
  RefuseFault(p.revision, ProcedureText::Revision, top.Key("revision"));
  p.title = TextAt(json, "title", top, MaxTextCharacters);
  if (json.contains("accuracy_reference"))
    p.accuracyReference = TextAt(json, "accuracy_reference", top, MaxTextCharacters);
  // The last argument lets line breaks through; a tab is still refused as a control character.
  if (json.contains("note")) p.note = TextAt(json, "note", top, MaxTextCharacters, true);

  const Place idsPlace = top.Key("product_ids");
  const Json& ids = json.at("product_ids");
  if (!ids.is_array()) idsPlace.Fail("not a list");
  if (ids.empty()) idsPlace.Fail("names no board");
  if (ids.size() > MaxProductIds) idsPlace.Fail("more than " + std::to_string(MaxProductIds) + " product ids");
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::uint32_t id = ProductIdAt(ids[i], idsPlace.Index(i));
    // The list holds only the earlier ids at this point, and they are compared by value: "0x8040"
    // followed by 32832 is a repeat.
    if (p.Covers(id)) idsPlace.Index(i).Fail(model::ShownExcerpt(ids[i].dump()) + " names an earlier product id too");
    p.productIds.push_back(id);
  }

  p.adjust = AdjustmentAt(json.at("adjust"), top.Key("adjust"));

  const Json& decision = json.at("decision");
  // The text is taken only from a JSON string; any other type becomes nullopt and ends in the same
  // error as an unknown word.
  const std::optional<model::DecisionRule> rule =
      decision.is_string() ? model::ReadDecisionRule(decision.get_ref<const std::string&>()) : std::nullopt;
  if (!rule) top.Key("decision").Fail(model::ShownExcerpt(decision.dump()) + " is not \"simple\" or \"guarded\"");
  p.decision = *rule;

  const Place checksPlace = top.Key("checks");
  const Json& checks = json.at("checks");
  if (!checks.is_array()) checksPlace.Fail("not a list");
  if (checks.empty()) checksPlace.Fail("no checks");
  if (checks.size() > MaxChecks)
    checksPlace.Fail("more than " + std::to_string(MaxChecks) + " checks (each range and mode once)");
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const Place place = checksPlace.Index(i);
    // CheckAt sees one check alone. The two rules that need more, no repeated range and mode and
    // enough samples for the decision, are applied here before the check joins the list.
    RangeCheck c = CheckAt(checks[i], place);
    for (const RangeCheck& earlier : p.checks)
      if (earlier.range == c.range && earlier.differential == c.differential)
        place.Fail("checks " + RangeWords(c.range) + (c.differential ? " differential" : " single-ended") +
                   " as an earlier check does");
    if (p.decision == model::DecisionRule::Guarded && c.samples < 2)
      place.Key("samples").Fail("1 sample cannot give the uncertainty the guarded decision weighs: take 2 or more");
    p.checks.push_back(std::move(c));
  }
  // The digest is taken over the bytes as handed in, not over the parsed values, so a change of
  // spacing alone gives another digest.
  p.sha256 = Sha256Hex(bytes);
  return p;
}

ProcedureFile ReadProcedureFile(const std::string& path, const std::string& name) {
  // Only path is used to reach the file; name is what the errors show, and the two may differ.
  const files::FileContents file = files::ReadSmallFile(path, MaxProcedureBytes);
  if (file.outcome == files::FileContents::Outcome::Read) return ReadProcedure(file.bytes, name);
  if (file.outcome == files::FileContents::Outcome::Missing)
    throw ProcedureError("procedure file " + name + ": there is no such file");
  throw ProcedureError("procedure file " + name + ": " + file.error);
}

// The first test that fits gives the answer. For the title and the accuracy reference the reader
// relies on the blank and control-character tests of detail::TextAt instead of calling this, so
// those two tests must stay alike in both places.
std::optional<std::string> ProcedureTextFault(std::string_view text, ProcedureText kind) {
  const std::string bytes(text);
  if (bytes.find_first_not_of(" \t\n") == std::string::npos) return "empty";
  if (detail::HasControl(bytes, false)) return "holds a line break or control character";
  if (kind == ProcedureText::Id && bytes.find_first_of(" \t") != std::string::npos) return "holds a space";
  // ShownText rewrites the characters it shows by number, so a text it leaves unchanged holds
  // none. A line may hold them and skips this test.
  if (kind != ProcedureText::Line && model::ShownText(bytes) != bytes)
    return "holds a character that shows as another or as nothing (a space other than U+0020, an invisible or "
           "bidirectional control, a lookalike of '-')";
  return std::nullopt;
}

// Goes over the checks twice, once per input mode, which yields every index exactly once. With a
// single-ended adjustment and checks that are single-ended, differential and single-ended, AsFound
// gives 1, 0, 2 and the other phases give 0, 2, 1.
std::vector<std::size_t> MeasuredOrder(const ProcedureFile& procedure, CheckPhase phase) {
  const bool adjusted = procedure.adjust.differential;
  const bool first = phase == CheckPhase::AsFound ? !adjusted : adjusted;
  std::vector<std::size_t> order;
  for (const bool differential : {first, !first})
    for (std::size_t i = 0; i < procedure.checks.size(); ++i)
      if (procedure.checks[i].differential == differential) order.push_back(i);
  return order;
}

}  // namespace lab
