/*
 * Reads the descriptive options of a run into one Facts object and refuses impossible values while
 * the command line is read. Plain texts, file names and counts go through the shared options
 * readers with a length or range limit, while temperature, humidity and the received date have
 * their own readers that test first and store last. Facts left out stay empty optionals, so later
 * code can tell "not given" from any value. CheckStandardAlone compares options with one another
 * and therefore belongs after all of them have been read.
 */
#include "cli/groups/Facts.h"

#include "record/Record.h"

namespace cli {

namespace {

// The lowest temperature there is, in degrees Celsius.
constexpr double AbsoluteZeroCelsius = -273.15;

}  // namespace

// The readers written here hold a reference to facts, which must outlive the returned rows. The
// order of the rows is the one the header promises.
options::Options FactsRows(Facts& facts) {
  return {
      {.name = "reference",
       .value = "TEXT",
       .help = QStringLiteral("The reference source (make, model, serial number), for the record."),
       .read = options::Text(facts.reference, record::MaxNameLength)},
      {.name = "operator",
       .value = "TEXT",
       .help = QStringLiteral("Who made the measurement, for the record."),
       .read = options::Text(facts.operatorName, record::MaxNameLength)},
      {.name = "temperature",
       .value = "C",
       .help = QStringLiteral("The ambient temperature in degrees Celsius, for the record."),
       .read =
           [&facts](const options::Given& given) {
             // The number parser for voltages serves for degrees as well, since it yields a plain
             // number. The limit itself is accepted: -273.15 passes, -273.16 is refused, and there
             // is no upper limit.
             const auto value = ReadVolts(given.value());
             if (!value || *value < AbsoluteZeroCelsius)
               throw Failure(Problem::BadTemperature, {given.value(), VoltsText(AbsoluteZeroCelsius)});
             facts.temperatureC = value;
           }},
      {.name = "lab",
       .value = "FILE",
       .help = QStringLiteral(
           "The lab file: the laboratory, its location and its reference standards, for the record (default: "
           "$XDG_CONFIG_HOME/syscal/lab.json, when it exists)."),
       .read = options::FileName(facts.labFile)},
      {.name = "standard",
       .value = "ID",
       .help = QStringLiteral(
           "The lab file's reference standard used: its uncertainty is the reference's (instead of --reference, "
           "--reference-uncertainty and --reference-ppm); refused once its due date has passed."),
       .read = options::Text(facts.standardId, record::MaxSerialLength)},
      {.name = "customer",
       .value = "TEXT",
       .help = QStringLiteral("The customer, for the record."),
       .read = options::Text(facts.customer, record::MaxNameLength)},
      {.name = "customer-address",
       .value = "TEXT",
       .help = QStringLiteral("The customer's postal address, for the record and the certificate; a line break "
                              "starts a new line, at most %1 characters.")
                   .arg(record::MaxAddressLength),
       .read = options::Text(facts.customerAddress, record::MaxAddressLength)},
      {.name = "received",
       .value = "DATE",
       .help = QStringLiteral("The day the item was received, YYYY-MM-DD, today or before, for the record and the "
                              "certificate."),
       .read =
           [&facts](const options::Given& given) {
             // An unreadable text or an impossible day, such as 2026-02-30, gives an invalid QDate
             // rather than an exception, so validity has to be asked for.
             const QDate date = QDate::fromString(given.value(), Qt::ISODate);
             // Qt's ISO parser can accept text that follows the day, so the length is tested as
             // well: "2026-12-19" has 10 characters and passes, "2026-12-19T16:42" has 16 and is
             // refused although its day is valid. The message names the option because the same
             // problem could concern another date.
             if (!date.isValid() || given.value().size() != 10)
               throw Failure(Problem::BadDate, {given.option, given.value()});
             // The run begins after this: its start is never before today.
             if (date > QDate::currentDate()) throw Failure(Problem::ReceivedAfterRun, {given.value()});
             // Reached only with a valid day that is today or earlier by the computer's local
             // date, which is what the field's comment in Facts relies on.
             facts.received = date;
           }},
      {.name = "serial",
       .value = "TEXT",
       .help = QStringLiteral(
           "The unit's serial or asset number, for the record (the board gives none); required with --record when "
           "a lab file is used."),
       .read = options::Text(facts.serial, record::MaxSerialLength)},
      {.name = "certificate-number",
       .value = "TEXT",
       .help = QStringLiteral(
           "The certificate's number, for the record; refused when the --history store holds it (default: the lab "
           "file's prefix, the serial, the start time and a drawn part, e.g. ECL-DAQ-0042-20261219T164205-7KQ3M)."),
       .read = options::Text(facts.certificateNumber, record::MaxNameLength)},
      {.name = "interval-days",
       .value = "N",
       .help = QStringLiteral("Days until the board is due again, 1-%1; the record gives the date (default: no due "
                              "date).")
                   .arg(MaxIntervalDays),
       .read = options::Count(facts.intervalDays, 1, MaxIntervalDays)},
  };
}

// Kept apart from FactsRows, so a command that takes the common facts adds this option by itself.
options::Option HumidityOption(Facts& facts) {
  return {.name = "humidity",
          .value = "PERCENT",
          .help = QStringLiteral("The relative humidity in percent, 0-100, for the record."),
          .read = [&facts](const options::Given& given) {
            // Parsed like the temperature, with both ends allowed: 0 and 100 pass, -0.1 and 100.5
            // are refused. A text that is no number gets the same message as one out of range.
            const auto value = ReadVolts(given.value());
            if (!value || *value < 0 || *value > MaxHumidityPercent)
              throw Failure(Problem::BadHumidity, {given.value(), VoltsText(MaxHumidityPercent)});
            facts.humidityPercent = value;
          }};
}

// Only the file's name is stored at this point; the file is not opened here, so a missing one is
// not noticed while the options are read.
options::Option PreviousOption(Facts& facts) {
  return {.name = "previous",
          .value = "RECORD",
          .help = QStringLiteral("The unit's previous record: the new record names its SHA-256, so that a chain of "
                                 "records shows one removed or replaced."),
          .read = options::FileName(facts.previousRecord)};
}

// The two flags tell whether the reference's uncertainty options were given; they are passed in
// because Facts has no fields for them. Without a standard any combination is accepted.
void CheckStandardAlone(const Facts& facts, bool referenceVolts, bool referencePpm) {
  if (!facts.standardId) return;
  // One conflict is reported at a time, in this fixed order: with --reference and --reference-ppm
  // both beside --standard, the message names --reference. A null pointer means no conflict.
  const char* other = facts.reference  ? "reference"
                      : referenceVolts ? "reference-uncertainty"
                      : referencePpm   ? "reference-ppm"
                                       : nullptr;
  if (other) throw Failure(Problem::StandardAndReference, {options::Dashed(other)});
}

}  // namespace cli
