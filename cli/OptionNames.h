/*
 * Keeps the long option names as constant character arrays without their dashes; Dashed adds the
 * dashes for messages and help. The bare form is what a row stores and what FindOption compares.
 * The arrays last for the whole run, so a row can hold a plain pointer to one.
 */
#pragma once

// The name of every option of syscal-cli, written here once: its row
// (cli/OptionRows.cpp), its checks and every text that names it use these.

#include <QString>

namespace cli::names {

inline constexpr char Device[] = "device";
inline constexpr char Help[] = "help";
inline constexpr char HelpAll[] = "help-all";
inline constexpr char Version[] = "version";
inline constexpr char ListChoices[] = "list-choices";
inline constexpr char Json[] = "json";
inline constexpr char Range[] = "range";
inline constexpr char Differential[] = "differential";
inline constexpr char Samples[] = "samples";
inline constexpr char OffsetPoint[] = "offset-point";
inline constexpr char GainPoint[] = "gain-point";
// Required by the key command but optional for calibrate, as its row says.
inline constexpr char Out[] = "out";
inline constexpr char Force[] = "force";
inline constexpr char Fit[] = "fit";
inline constexpr char MaxDeviation[] = "max-deviation";
inline constexpr char Table[] = "table";
inline constexpr char Function[] = "function";
// With Table and Function one of verify's three corrections; their readers share one counter.
inline constexpr char Raw[] = "raw";
inline constexpr char At[] = "at";
inline constexpr char Tolerance[] = "tolerance";
inline constexpr char CheckAt[] = "check-at";
inline constexpr char AsFoundTable[] = "as-found-table";
inline constexpr char AsFoundFunction[] = "as-found-function";
inline constexpr char Decision[] = "decision";
// The fixed part in volts; ReferencePpm is the proportional part. WithLab overwrites both when a
// standard is chosen.
inline constexpr char ReferenceUncertainty[] = "reference-uncertainty";
inline constexpr char ReferencePpm[] = "reference-ppm";
inline constexpr char Reference[] = "reference";
inline constexpr char Operator[] = "operator";
inline constexpr char Temperature[] = "temperature";
inline constexpr char Lab[] = "lab";
inline constexpr char Standard[] = "standard";
inline constexpr char Customer[] = "customer";
// Its value also goes into the certificate number that LabPartOf builds when none is given.
inline constexpr char Serial[] = "serial";
inline constexpr char CertificateNumber[] = "certificate-number";
inline constexpr char IntervalDays[] = "interval-days";
inline constexpr char Pdf[] = "pdf";
inline constexpr char Svg[] = "svg";
inline constexpr char Dcc[] = "dcc";
inline constexpr char DccEmbedPdf[] = "dcc-embed-pdf";
inline constexpr char Page[] = "page";
inline constexpr char ApprovedBy[] = "approved-by";
inline constexpr char VerificationOnly[] = "verification-only";
inline constexpr char Record[] = "record";
inline constexpr char ApplyCommand[] = "apply-command";
inline constexpr char ApplyTimeout[] = "apply-timeout";
inline constexpr char Settle[] = "settle";
inline constexpr char Sign[] = "sign";
inline constexpr char Key[] = "key";
inline constexpr char Chain[] = "chain";
inline constexpr char Humidity[] = "humidity";
inline constexpr char Previous[] = "previous";
// Has two roles: the store the history command works on, and the store calibrate and verify add
// their record to.
inline constexpr char History[] = "history";
inline constexpr char Since[] = "since";
inline constexpr char Within[] = "within";
inline constexpr char Dir[] = "dir";

// "--out".
inline QString Dashed(const char* name) { return QStringLiteral("--") + QString::fromLatin1(name); }

}  // namespace cli::names
