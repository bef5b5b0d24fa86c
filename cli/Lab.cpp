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

std::optional<std::string> DefaultLabFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return std::string(config) + "/syscal/lab.json";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.config/syscal/lab.json";
  return std::nullopt;
}

Invocation WithLab(Invocation inv, const std::string& today) {
  if (inv.command != Command::Calibrate && inv.command != Command::Verify) return inv;
  const std::optional<std::string> file = inv.labFile ? inv.labFile : DefaultLabFile();
  if (file) {
    const QString shown = TextOf(*file);
    try {
      inv.lab = lab::ReadLabFile(*file, BytesOf(shown));
    } catch (const lab::LabError& e) {
      throw Failure(Problem::BadLab, {TextOf(e.what())});
    }
    // The default may be missing (no lab at all); a file named may not.
    if (!inv.lab && inv.labFile) throw Failure(Problem::LabMissing, {shown});
    if (inv.lab && inv.record && !inv.serial) throw Failure(Problem::SerialRequired, {shown});
  }
  if (!inv.standardId) return inv;
  if (!inv.lab)
    throw Failure(Problem::StandardWithoutLab,
                  {*inv.standardId, file ? TextOf(*file) : QStringLiteral("$XDG_CONFIG_HOME/syscal/lab.json")});
  const lab::Standard* standard = inv.lab->FindStandard(inv.standardId->toStdString());
  if (!standard) {
    QStringList ids;
    for (const lab::Standard& s : inv.lab->standards) ids << Text(s.id);
    throw Failure(Problem::UnknownStandard, {*inv.standardId, TextOf(*file),
                                             ids.isEmpty() ? QStringLiteral("none") : ids.join(QStringLiteral(", "))});
  }
  if (lab::IsOverdue(*standard, today))
    throw Failure(Problem::StandardOverdue,
                  {Text(standard->id), Text(standard->description), Text(standard->serial), Text(standard->due)});
  inv.standard = *standard;
  inv.referenceVolts = standard->uncertaintyVolts;
  inv.referencePpm = standard->uncertaintyPpm;
  return inv;
}

std::string UniquePart() {
  static constexpr char Digits[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  std::string unique;
  for (int i = 0; i < UniqueLength; ++i) unique += Digits[QRandomGenerator::system()->bounded(32)];
  return unique;
}

LabPart LabPartOf(const Invocation& inv, const std::string& startTime, const std::string& unique) {
  LabPart part;
  if (inv.lab) {
    const lab::Laboratory& l = inv.lab->laboratory;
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
    part.laboratory->country = inv.lab->country;
    part.laboratory->language = inv.lab->language;
    const lab::Statements& said = inv.lab->statements;
    const auto own = [](const std::string& text, const char* byDefault) {
      return text == byDefault ? std::nullopt : std::optional<std::string>(text);
    };
    part.laboratory->traceability = own(said.traceability, lab::DefaultTraceability);
    part.laboratory->itemCalibrated = own(said.itemCalibrated, lab::DefaultItemCalibrated);
    part.laboratory->reproduction = own(said.reproduction, lab::DefaultReproduction);
    part.location = inv.lab->location;
  }
  part.customer = Utf8Of(inv.customer);
  part.serial = Utf8Of(inv.serial);
  part.certificateNumber = Utf8Of(inv.certificateNumber);
  if (!part.certificateNumber) {
    // 2026-12-19T16:42:05+01:00 -> 20261219T164205: sortable within a
    // serial; the unique part tells apart runs started in one second.
    std::string stamp;
    for (const char c : startTime.substr(0, 19))
      if (c != '-' && c != ':') stamp += c;
    part.certificateNumber = (inv.lab ? inv.lab->certificatePrefix : std::string()) +
                             (part.serial ? *part.serial + '-' : std::string()) + stamp + '-' + unique;
  }
  if (const auto& s = inv.standard)
    part.standard = record::Standard{s->id,           s->description, s->serial,           s->certificateNumber,
                                     s->calibratedBy, s->due,         s->uncertaintyVolts, s->uncertaintyPpm};
  return part;
}

void AddLabPart(record::Record& record, const Invocation& inv, const std::string& unique) {
  LabPart part = LabPartOf(inv, record.startTime.value_or(record.time), unique);
  record.laboratory = std::move(part.laboratory);
  record.location = std::move(part.location);
  record.customer = std::move(part.customer);
  record.serial = std::move(part.serial);
  record.certificateNumber = std::move(part.certificateNumber);
  if (record.conditions) record.conditions->standard = std::move(part.standard);
}

}  // namespace cli
