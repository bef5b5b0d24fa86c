#pragma once

// The facts a record keeps of a run (calibrate, verify): the reference
// source, who measured, the conditions, the lab file and its standard, the
// customer and the unit, the certificate's number, the due date and the
// unit's previous record. The lab file is read by WithLab (cli/Lab.h).

#include <QDate>
#include <QString>
#include <optional>
#include <string>

#include "cli/Options.h"
#include "lab/Lab.h"
#include "record/Record.h"

namespace cli {

using record::MaxIntervalDays;
// Relative humidity, in percent.
inline constexpr double MaxHumidityPercent = 100;

struct Facts {
  std::optional<QString> reference;
  std::optional<QString> operatorName;
  std::optional<double> temperatureC;
  std::optional<double> humidityPercent;
  std::optional<std::string> labFile;  // --lab; none: the default when it exists
  std::optional<QString> standardId;   // --standard
  std::optional<QString> customer;
  std::optional<QString> customerAddress;  // its line breaks are lines
  std::optional<QDate> received;           // the item's, never after today
  std::optional<QString> serial;           // the unit's serial or asset number
  std::optional<QString> certificateNumber;
  std::optional<unsigned> intervalDays;
  std::optional<std::string> previousRecord;  // its bytes are hashed into the record
  // Filled in by WithLab: the lab file read and the standard --standard names.
  std::optional<lab::Lab> lab;
  std::optional<lab::Standard> standard;
};

// --reference, --operator, --temperature, --lab, --standard, --customer,
// --customer-address, --received, --serial, --certificate-number, --interval-days, in that order.
options::Options FactsRows(Facts& facts);
options::Option HumidityOption(Facts& facts);
options::Option PreviousOption(Facts& facts);

// A standard of the lab file is the reference: the options that describe
// one by hand would say something else about it.
void CheckStandardAlone(const Facts& facts, bool referenceVolts, bool referencePpm);

}  // namespace cli
