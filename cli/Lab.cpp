/*
 * Takes the lab file into a run and, later, into the run's record. WithLab comes first: it reads
 * the file, throws Failure for what cannot be used, and leaves the lab and the chosen standard in
 * Facts and the uncertainty figures in Judging. LabPartOf then builds the record's part from those
 * same Facts without reading a file again, and AddLabPart moves it into the record. A run without
 * a lab still gets a part, with the customer and serial it was given and a certificate number.
 */
#include "cli/Lab.h"

#include <QRandomGenerator>
#include <QStringList>
#include <cstdlib>

#include "cli/Bytes.h"
#include "cli/Failure.h"

namespace cli {

namespace {

std::optional<std::string> Utf8Of(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return text->toStdString();
}

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

// The test of the first character turns away an empty value as well as a relative one. Whether the
// file exists is not looked at here; WithLab finds that out by reading it.
std::optional<std::string> DefaultLabFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return std::string(config) + "/syscal/lab.json";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.config/syscal/lab.json";
  return std::nullopt;
}

std::optional<record::Budget> BudgetOn(const lab::Lab& lab, int range, bool differential) {
  record::Budget budget;
  if (const lab::CmcEntry* cmc = lab.FindCmc(range, differential)) budget.cmc = cmc->cmc;
  if (const lab::RepeatabilityEntry* r = lab.FindRepeatability(range, differential))
    budget.repeatability = r->repeatability;
  for (const lab::Contribution& c : lab.contributions) budget.contributions.push_back({c.name, c.value});
  // Contributions are taken whatever the range and mode, so a lab that states one has a budget
  // everywhere. nullopt means that none of the three parts was found.
  if (!budget.cmc && !budget.repeatability && budget.contributions.empty()) return std::nullopt;
  return budget;
}

void WithLab(Facts& facts, Judging& judging, const BoardOptions& board, bool hasRecord, const std::string& today) {
  const std::optional<std::string> file = facts.labFile ? facts.labFile : DefaultLabFile();
  if (file) {
    const QString shown = TextOf(*file);
    try {
      facts.lab = lab::ReadLabFile(*file, BytesOf(shown));
    } catch (const lab::LabError& e) {
      // Turned into a Failure because RunCommandLine reports other exceptions as an internal error
      // of the program.
      throw Failure(Problem::BadLab, {TextOf(e.what())});
    }
    // The default may be missing (no lab at all); a file named may not.
    if (!facts.lab && facts.labFile) throw Failure(Problem::LabMissing, {shown});
    if (facts.lab && hasRecord && !facts.serial) throw Failure(Problem::SerialRequired, {shown});
    // Assigned even when BudgetOn finds nothing, so a budget that judging held before does not
    // outlive a lab that gives none here.
    if (facts.lab) judging.budget = BudgetOn(*facts.lab, board.range, board.differential);
    // A temperature coefficient is taken at the run's temperature: refused
    // before anything is applied when the run states none.
    if (judging.budget)
      for (const record::Contribution& c : judging.budget->contributions)
        if (c.value.PpmPerKelvin > 0 && !facts.temperatureC)
          throw Failure(Problem::TemperatureRequired, {Text(c.name), shown});
    judging.temperatureC = facts.temperatureC;
  }
  // Without a standard, the reference figures already in judging stay as they are.
  if (!facts.standardId) return;
  if (!facts.lab)
    throw Failure(Problem::StandardWithoutLab,
                  {*facts.standardId, file ? TextOf(*file) : QStringLiteral("$XDG_CONFIG_HOME/syscal/lab.json")});
  const lab::Standard* standard = facts.lab->FindStandard(facts.standardId->toStdString());
  if (!standard) {
    QStringList ids;
    for (const lab::Standard& s : facts.lab->standards) ids << Text(s.id);
    throw Failure(Problem::UnknownStandard, {*facts.standardId, TextOf(*file),
                                             ids.isEmpty() ? QStringLiteral("none") : ids.join(QStringLiteral(", "))});
  }
  // Tested before anything is taken over, so an overdue standard leaves facts.standard and the
  // reference figures unchanged.
  if (lab::IsOverdue(*standard, today))
    throw Failure(Problem::StandardOverdue,
                  {Text(standard->id), Text(standard->description), Text(standard->serial), Text(standard->due)});
  facts.standard = *standard;
  // Both figures are replaced together, so the fixed part and the ppm part come from the same
  // standard.
  judging.referenceVolts = standard->uncertaintyVolts;
  judging.referencePpm = standard->uncertaintyPpm;
}

std::string UniquePart() {
  static constexpr char Digits[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  std::string unique;
  // bounded(32) gives 0 to 31, one for each character of Digits, and never reaches the closing
  // zero byte. Five draws make 32^5 = 33,554,432 different parts.
  for (int i = 0; i < UniqueLength; ++i) unique += Digits[QRandomGenerator::system()->bounded(32)];
  return unique;
}

LabPart LabPartOf(const Facts& facts, const std::string& startTime, const std::string& unique) {
  LabPart part;
  if (facts.lab) {
    const lab::Laboratory& l = facts.lab->laboratory;
    part.laboratory.emplace();
    part.laboratory->name = l.name;
    part.laboratory->address = l.address;
    if (l.accreditation) {
      part.laboratory->accreditationBody = l.accreditation->body;
      part.laboratory->accreditationNumber = l.accreditation->number;
    }
    // The lab's codes, and the statements its file words its own way: the
    // record keeps what the lab stated when the unit was measured. One it
    // left to the program stays out, so that the certificate words it from
    // the record (the traceability naming the standard used).
    part.laboratory->country = facts.lab->country;
    part.laboratory->language = facts.lab->language;
    const lab::Statements& said = facts.lab->statements;
    // The words are compared, so a file that spells out the default text exactly counts as having
    // left it to the program.
    const auto own = [](const std::string& text, const char* byDefault) {
      return text == byDefault ? std::nullopt : std::optional<std::string>(text);
    };
    part.laboratory->traceability = own(said.traceability, lab::DefaultTraceability);
    part.laboratory->itemCalibrated = own(said.itemCalibrated, lab::DefaultItemCalibrated);
    part.laboratory->reproduction = own(said.reproduction, lab::DefaultReproduction);
    part.location = facts.lab->location;
  }
  part.customer = Utf8Of(facts.customer);
  part.customerAddress = Utf8Of(facts.customerAddress);
  if (facts.received) part.received = facts.received->toString(Qt::ISODate).toStdString();
  part.serial = Utf8Of(facts.serial);
  part.certificateNumber = Utf8Of(facts.certificateNumber);
  if (!part.certificateNumber) {
    // 2026-12-19T16:42:05+01:00 -> 20261219T164205: sortable within a
    // serial; the unique part tells apart runs started in one second.
    std::string stamp;
    // The first 19 characters end at the seconds, which leaves the UTC offset out; the T between
    // date and time stays.
    for (const char c : startTime.substr(0, 19))
      if (c != '-' && c != ':') stamp += c;
    // No hyphen is put after the prefix, which must bring its own as ECL- does; the serial's
    // hyphen goes when there is no serial.
    part.certificateNumber = (facts.lab ? facts.lab->certificatePrefix : std::string()) +
                             (part.serial ? *part.serial + '-' : std::string()) + stamp + '-' + unique;
  }
  // Filled by position: this order must follow the fields of record::Standard, since two texts
  // changed round would still compile.
  if (const auto& s = facts.standard)
    part.standard = record::Standard{s->id,           s->description, s->serial,           s->certificateNumber,
                                     s->calibratedBy, s->due,         s->uncertaintyVolts, s->uncertaintyPpm};
  return part;
}

// Each field is overwritten, also by an absent value. Only the standard depends on the conditions:
// a record without them takes the rest and goes without it.
void AddLabPart(record::Record& record, const Facts& facts, const std::string& unique) {
  LabPart part = LabPartOf(facts, record.startTime.value_or(record.time), unique);
  record.laboratory = std::move(part.laboratory);
  record.location = std::move(part.location);
  record.customer = std::move(part.customer);
  record.customerAddress = std::move(part.customerAddress);
  record.received = std::move(part.received);
  record.serial = std::move(part.serial);
  record.certificateNumber = std::move(part.certificateNumber);
  if (record.conditions) record.conditions->standard = std::move(part.standard);
}

}  // namespace cli
