// syscal-cli report --dcc on the simulated board: the DCC of a fresh
// calibration holds the record's as-left figures and carries the PDF, every
// refusal leaves the files as they were, and (DccValidate) the document is
// valid against the published schema named by SYSCAL_DCC_SCHEMA.
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QXmlStreamReader>
#include <cstdlib>
#include <string>
#include <vector>

#include "../cli/CliRun.h"
#include "dcc/Dcc.h"
#include "record/Reader.h"
#include "tests/dcc/ReadBack.h"

namespace {

using clitest::Board;
using clitest::Result;
using clitest::World;

using clitest::Words;

// The reference given by hand, without a lab file.
const QStringList ByHand = {QStringLiteral("--reference"), QStringLiteral("Calibrator 4711"),
                            QStringLiteral("--reference-uncertainty"), QStringLiteral("5e-5")};

// A calibration with as-found and as-left checks, its record cal.json.
void Calibrate(World& world, const QStringList& more = ByHand) {
  world.Use(Board(23, 0.9975, 0.6));
  // The shell command has to be the argument right after --apply-command, so it is appended as a
  // list item of its own, ahead of the options in more. Added this way it stays one argument even
  // with spaces in it.
  const Result r =
      world.Run(Words({"calibrate", "--range",       "1",         "--offset-point", "-9.5",     "--gain-point",
                       "9.5",       "--check-at",    "-9",        "--check-at",     "0",        "--check-at",
                       "9",         "--fit",         "two-point", "--samples",      "16",       "--tolerance",
                       "2",         "--out",         "cal.bin",   "--record",       "cal.json", "--operator",
                       "J. Rivera", "--temperature", "23.1",      "--apply-command"}) +
                QStringList{world.ApplyCommand()} + more);
  // A fatal assertion returns from this function alone; the calling test goes on to its next step.
  ASSERT_EQ(r.exit, 0) << r;
}

// The as-left errors and their U, k and verdicts, as a customer takes them.
struct AsLeft {
  // Filled in document order, so index i means the same point in each list as long as no point
  // lacks an element.
  std::vector<double> error, u, k;
  QStringList conformity;
};

AsLeft AsLeftOf(const QByteArray& bytes) {
  AsLeft got;
  QXmlStreamReader xml(bytes);
  bool asLeft = false, error = false, point = false;
  while (!xml.atEnd()) {
    xml.readNext();
    // A point's list ends before its series' verdict.
    if (xml.isEndElement() && xml.name() == QLatin1String("measurementMetaData")) point = false;
    if (!xml.isStartElement()) continue;
    const auto type = xml.attributes().value(QStringLiteral("refType"));
    if (xml.name() == QLatin1String("result")) asLeft = type == QLatin1String("syscal_asLeft");
    if (xml.name() == QLatin1String("quantity")) error = type == QLatin1String("basic_measurementError");
    if (xml.name() == QLatin1String("list")) point = type == QLatin1String("syscal_checkPoint");
    if (!asLeft) continue;
    if (error && xml.name() == QLatin1String("value")) got.error.push_back(xml.readElementText().toDouble());
    if (error && xml.name() == QLatin1String("uncertainty")) got.u.push_back(xml.readElementText().toDouble());
    if (error && xml.name() == QLatin1String("coverageFactor")) got.k.push_back(xml.readElementText().toDouble());
    if (point && xml.name() == QLatin1String("conformity")) got.conformity << xml.readElementText();
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return got;
}

const char* Conformity(model::Verdict verdict) {
  switch (verdict) {
    case model::Verdict::Pass:
      return "pass";
    case model::Verdict::ConditionalPass:
      return "conditionalPass";
    case model::Verdict::ConditionalFail:
      return "conditionalFail";
    case model::Verdict::Inconclusive:
      return "(none: an inconclusive point states no conformity)";
    case model::Verdict::Fail:
      break;
  }
  return "fail";
}

// Reports one record twice, with a PDF to embed and then as a DCC alone. The expected figures come
// from the JSON record, not from numbers in the test, so the test holds whatever the simulated
// board measured.
TEST(DccReport, WritesTheRecordsFiguresAndCarriesThePdf) {
  World world;
  Calibrate(world);
  const Result r = world.Run(Words({"report", "cal.json", "--pdf", "cal.pdf", "--dcc", "cal.xml", "--dcc-embed-pdf"}));
  ASSERT_EQ(r.exit, 0) << r;
  EXPECT_TRUE(r.out.contains(QStringLiteral("DCC written to cal.xml"))) << r;
  const QByteArray xml = world.Read(QStringLiteral("cal.xml"));
  // The temporary string lives until the end of this statement, so the view stays good throughout
  // the call.
  const record::Record record =
      record::ReadRecord(std::string_view(world.Read(QStringLiteral("cal.json")).toStdString()));
  const AsLeft got = AsLeftOf(xml);
  ASSERT_TRUE(record.asLeft);
  // Both lengths are settled before the loop, which indexes error, conformity and the record's
  // points without a check of its own.
  ASSERT_EQ(got.error.size(), record.asLeft->points.size());
  ASSERT_EQ(got.conformity.size(), got.error.size());
  for (std::size_t i = 0; i < got.error.size(); ++i) {
    const model::CheckPoint& p = record.asLeft->points[i].point;
    // Compared for exact equality: the decimal text in the XML must carry enough digits to parse
    // back to the very same double.
    EXPECT_EQ(got.error[i], p.ErrorVolts) << i;
    // The length of u was not compared, so at() turns a missing uncertainty into an exception
    // instead of a read past the end.
    EXPECT_EQ(got.u.at(i), *p.ExpandedVolts) << i;
    EXPECT_EQ(got.k.at(i), dcc::CoverageOf(record, p).k) << i;
    EXPECT_EQ(got.k.at(i), *p.StudentCoverageFactor) << i;  // a new record states Student's k
    EXPECT_EQ(got.conformity[i], QString::fromLatin1(Conformity(p.Verdict))) << i;
  }
  const QByteArray pdf = world.Read(QStringLiteral("cal.pdf"));
  // Without this an empty certificate and a DCC with no dataBase64 element would compare equal
  // below.
  ASSERT_TRUE(pdf.startsWith("%PDF"));
  QXmlStreamReader reader(xml);
  QByteArray embedded;
  while (!reader.atEnd())
    if (reader.readNext() && reader.isStartElement() && reader.name() == QLatin1String("dataBase64"))
      embedded = QByteArray::fromBase64(reader.readElementText().toLatin1());
  EXPECT_EQ(embedded, pdf);

  // Without --pdf: the DCC alone, and no PDF in it.
  const Result alone = world.Run(Words({"report", "cal.json", "--dcc", "alone.xml"}));
  ASSERT_EQ(alone.exit, 0) << alone;
  EXPECT_FALSE(world.Read(QStringLiteral("alone.xml")).contains("dataBase64"));
  EXPECT_FALSE(alone.out.contains(QStringLiteral("certificate written"))) << alone;
}

// A documented procedure for the VR-3040 over three ranges and both input
// modes, each with an accuracy of its own.
const char ProcedureFile[] =
    R"({"schema": 1, "id": "DCC-3040", "revision": "4", "title": "Three ranges, both modes",)"
    R"( "accuracy_reference": "Data sheet, DC accuracy, 1 year", "product_ids": ["0x8040"],)"
    R"( "adjust": {"range": 1, "differential": false, "offset_point": -9.5, "gain_point": 9.5,)"
    R"( "fit": "two-point", "samples": 8},)"
    R"( "checks": [)"
    R"({"range": 1, "differential": false, "points_volts": [-9, 0, 9], "samples": 8, "settle_seconds": 0,)"
    R"( "accuracy": {"ppm_of_reading": 300, "ppm_of_range": 150, "counts": 4}},)"
    R"({"range": 1, "differential": true, "points_percent": [-50, 50], "samples": 8, "settle_seconds": 0,)"
    R"( "accuracy": {"ppm_of_reading": 400, "ppm_of_range": 200, "counts": 30}},)"
    R"({"range": 3, "differential": false, "points_percent": [-95, 95], "samples": 6, "settle_seconds": 0,)"
    R"( "accuracy": {"ppm_of_reading": 500, "ppm_of_range": 250, "counts": 6}}],)"
    R"( "decision": "guarded"})";

// The procedure's run (calibrate or verify) on a board whose differential
// input reads differently, its record r.json, and its DCC r.xml. Read raw,
// the board fails verify (exit 1); calibrated, it passes.
QByteArray ProcedureDcc(World& world, const char* command) {
  world.Use(Board(12, 1.0015, 0.3, true,
                  R"(, "range_errors": [{"range": 1, "differential": true, "offset_counts": 18, "gain": 1.002}])"));
  QFile file(world.Path(QStringLiteral("p.json")));
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(ProcedureFile);
  file.close();
  const char* lab = SYSCAL_SOURCE_DIR "/tests/lab/examples/lab.json";
  QStringList run = Words({command, "--device", "0", "--procedure", "p.json", "--record", "r.json", "--lab", lab,
                           "--standard", "CAL-01", "--serial", "SN-9"});
  run += std::string_view(command) == "calibrate" ? Words({"--out", "cal.bin"}) : Words({"--raw"});
  const Result made = world.Run(run + QStringList{QStringLiteral("--apply-command"), world.ApplyCommand()});
  EXPECT_EQ(made.exit, std::string_view(command) == "calibrate" ? 0 : 1) << made;
  const Result r = world.Run(Words({"report", "r.json", "--dcc", "r.xml"}));
  EXPECT_EQ(r.exit, 0) << r;
  return world.Read(QStringLiteral("r.xml"));
}

// Through the record's JSON and the real program: every range and mode's
// figures are those of the record read back, under its own range and mode.
TEST(DccReport, AProceduresRunHoldsEveryRangeAndModeAsRecorded) {
  for (const char* command : {"calibrate", "verify"}) {
    SCOPED_TRACE(command);
    World world;
    const QByteArray xml = ProcedureDcc(world, command);
    const record::Record record =
        record::ReadRecord(std::string_view(world.Read(QStringLiteral("r.json")).toStdString()));
    ASSERT_TRUE(record.procedure);
    ASSERT_EQ(record.ranges.size(), 3u);
    EXPECT_EQ(record.procedure->id, "DCC-3040");
    dcctest::EachRangesFigures(record).Check(xml);
  }
}

// First the refusals, with kept.xml and the record compared byte for byte after all of them; then
// an overwrite that --force allows, through a symbolic link; last a record whose table no longer
// matches. The order matters, as the last part spoils cal.bin.
TEST(DccReport, RefusesAndLeavesEveryFileAsItWas) {
  World world;
  Calibrate(world);
  ASSERT_EQ(world.Run(Words({"report", "cal.json", "--dcc", "kept.xml"})).exit, 0);
  const QByteArray kept = world.Read(QStringLiteral("kept.xml"));
  const QByteArray record = world.Read(QStringLiteral("cal.json"));
  // Status 2 answers arguments that do not fit together, 4 an output that exists already. Paths
  // are compared as files and not as text: o.xml and ./o.xml are spelled differently but name the
  // same one.
  const struct {
    QStringList args;
    int exit;
    const char* says;
  } cases[] = {
      {Words({"report", "cal.json"}), 2, "--pdf or --dcc is required"},
      {Words({"report", "cal.json", "--dcc", "o.xml", "--dcc-embed-pdf"}), 2, "--pdf (the certificate"},
      {Words({"report", "cal.json", "--pdf", "o.pdf", "--dcc-embed-pdf"}), 2, "--dcc (which"},
      {Words({"report", "cal.json", "--dcc", "cal.json"}), 2, "--dcc cal.json and RECORD cal.json name the same"},
      {Words({"report", "cal.json", "--dcc", "o.xml", "--pdf", "./o.xml"}), 2, "name the same file"},
      {Words({"report", "cal.json", "--dcc", "kept.xml"}), 4, "kept.xml exists; give --force"},
  };
  for (const auto& c : cases) {
    const Result r = world.Run(c.args);
    EXPECT_EQ(r.exit, c.exit) << c.args.join(u' ').toStdString() << "\n" << r;
    EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.says))) << r;
    // Looked at after each case, since a file left by one refusal could change what the next one
    // meets.
    EXPECT_FALSE(QFileInfo::exists(world.Path(QStringLiteral("o.xml"))));
  }
  EXPECT_EQ(world.Read(QStringLiteral("kept.xml")), kept);
  EXPECT_EQ(world.Read(QStringLiteral("cal.json")), record);
  QFile::remove(world.Path(QStringLiteral("kept.xml")));
  // The link's target is relative, so it is resolved from the world's folder, and it does not
  // exist yet: the report has to create it through the link. The old kept.xml had to go first
  // because link does not replace a file.
  ASSERT_TRUE(QFile::link(QStringLiteral("target.xml"), world.Path(QStringLiteral("kept.xml"))));
  const Result replaced = world.Run(Words({"report", "cal.json", "--dcc", "kept.xml", "--force"}));
  EXPECT_EQ(replaced.exit, 0) << replaced;
  EXPECT_TRUE(QFileInfo(world.Path(QStringLiteral("kept.xml"))).isSymLink());  // the link writes its target
  EXPECT_EQ(world.Read(QStringLiteral("target.xml")).left(kept.size() / 2), kept.left(kept.size() / 2));
  // A record whose table changed certifies nothing: no DCC of it.
  QFile table(world.Path(QStringLiteral("cal.bin")));
  // ReadWrite keeps the contents and starts at offset 0, so the one byte written replaces the
  // first and the size stays the same. WriteOnly would empty the table instead.
  ASSERT_TRUE(table.open(QIODevice::ReadWrite));
  table.write("x");
  // Closing flushes the byte to disk before the program, a separate process, reads the table.
  table.close();
  const Result changed = world.Run(Words({"report", "cal.json", "--dcc", "o.xml"}));
  EXPECT_EQ(changed.exit, 4) << changed;
  EXPECT_TRUE(changed.err.contains(QStringLiteral("does not hold, so no certificate"))) << changed;
  EXPECT_FALSE(QFileInfo::exists(world.Path(QStringLiteral("o.xml"))));
}

TEST(DccValidate, TheReportsDocumentIsValid) {
  const char* schema = std::getenv("SYSCAL_DCC_SCHEMA");
  ASSERT_NE(schema, nullptr) << "SYSCAL_DCC_SCHEMA names dcc.xsd";
  // Without a lab file, and with one, a standard, a customer and a serial.
  for (const QStringList& more :
       {ByHand, QStringList{QStringLiteral("--lab"), QStringLiteral(SYSCAL_SOURCE_DIR "/tests/lab/examples/lab.json"),
                            QStringLiteral("--standard"), QStringLiteral("CAL-01"), QStringLiteral("--customer"),
                            QStringLiteral("ACME <Labs> & Co"), QStringLiteral("--serial"), QStringLiteral("SN-42"),
                            QStringLiteral("--customer-address"), QStringLiteral("5 Main St\nSpringfield"),
                            QStringLiteral("--received"), QStringLiteral("2026-12-01")}}) {
    World world;
    Calibrate(world, more);
    const Result r = world.Run(Words({"report", "cal.json", "--pdf", "cal.pdf", "--dcc", "cal.xml", "--dcc-embed-pdf",
                                      "--approved-by", "A. Chen, Head of laboratory"}));
    ASSERT_EQ(r.exit, 0) << r;
    const QByteArray xml = world.Read(QStringLiteral("cal.xml"));
    EXPECT_EQ(xml.contains("SN-42"), more != ByHand);
    EXPECT_EQ(xml.contains("<dcc:receiptDate>2026-12-01</dcc:receiptDate>"), more != ByHand);
    EXPECT_EQ(xml.contains("5 Main St\nSpringfield"), more != ByHand) << "the customer's address, its lines kept";
    EXPECT_TRUE(xml.contains("A. Chen</dcc:content>")) << "the approver signs";
    EXPECT_TRUE(xml.contains("<dcc:role>Head of laboratory</dcc:role>")) << "in their function";
    QProcess xmllint;
    xmllint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--schema"),
                                              QString::fromLocal8Bit(schema), world.Path(QStringLiteral("cal.xml"))});
    ASSERT_TRUE(xmllint.waitForFinished(60000));
    EXPECT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().toStdString();
  }
}

// A procedure's run, calibrated and verified: its document is valid.
TEST(DccValidate, AProceduresDocumentIsValid) {
  const char* schema = std::getenv("SYSCAL_DCC_SCHEMA");
  ASSERT_NE(schema, nullptr) << "SYSCAL_DCC_SCHEMA names dcc.xsd";
  for (const char* command : {"calibrate", "verify"}) {
    SCOPED_TRACE(command);
    World world;
    ProcedureDcc(world, command);
    QProcess xmllint;
    xmllint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--schema"),
                                              QString::fromLocal8Bit(schema), world.Path(QStringLiteral("r.xml"))});
    ASSERT_TRUE(xmllint.waitForFinished(60000));
    EXPECT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().toStdString();
  }
}

// A calibration checked at no point: its result is the correction, and the
// document stays valid (the schema wants a result at least).
TEST(DccValidate, ACalibrationWithoutChecksStatesItsCorrection) {
  const char* schema = std::getenv("SYSCAL_DCC_SCHEMA");
  ASSERT_NE(schema, nullptr) << "SYSCAL_DCC_SCHEMA names dcc.xsd";
  World world;
  world.Use(Board(23, 0.9975, 0.6));
  Result r = world.Run(Words({"calibrate", "--range", "1", "--offset-point", "-9.5", "--gain-point", "9.5", "--samples",
                              "16", "--out", "cal.bin", "--record", "cal.json", "--apply-command"}) +
                       QStringList{world.ApplyCommand()});
  ASSERT_EQ(r.exit, 0) << r;
  r = world.Run(Words({"report", "cal.json", "--dcc", "cal.xml"}));
  ASSERT_EQ(r.exit, 0) << r;
  const record::Record record =
      record::ReadRecord(std::string_view(world.Read(QStringLiteral("cal.json")).toStdString()));
  ASSERT_TRUE(record.correction);
  const QByteArray xml = world.Read(QStringLiteral("cal.xml"));
  EXPECT_TRUE(xml.contains("<dcc:name><dcc:content>Correction</dcc:content></dcc:name>") ||
              xml.contains("Correction</dcc:content>"))
      << xml.toStdString();
  EXPECT_TRUE(xml.contains(QByteArray("<si:value>") + QByteArray::number(record.correction->gain, 'g', 17)))
      << "the gain as recorded";
  QProcess xmllint;
  xmllint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--schema"),
                                            QString::fromLocal8Bit(schema), world.Path(QStringLiteral("cal.xml"))});
  ASSERT_TRUE(xmllint.waitForFinished(60000));
  EXPECT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().toStdString();
}

// A lab of another country and language, in its own words: the record keeps
// its codes and statement, the certificate prints the statement and the DCC
// states the codes, and stays valid.
TEST(DccValidate, TheLabsCodesAndStatementReachEveryCertificate) {
  const char* schema = std::getenv("SYSCAL_DCC_SCHEMA");
  ASSERT_NE(schema, nullptr) << "SYSCAL_DCC_SCHEMA names dcc.xsd";
  World world;
  const std::string traceability = "Rückgeführt auf die nationalen Normale der PTB über das genannte Normal.";
  {
    // The enclosing block ends the file's life before Calibrate, so the text is flushed and closed
    // when the program opens it.
    QFile lab(world.Path(QStringLiteral("lab.json")));
    ASSERT_TRUE(lab.open(QIODevice::WriteOnly));
    // The statement is pasted between the JSON quotes unescaped, so it must hold no quote,
    // backslash or line break.
    const std::string text = R"({"schema": 1, "laboratory": {"name": "Labor Süd", "address": "Hauptstraße 1"},
      "location": "Raum 3", "country": "DE", "language": "de",
      "statements": {"traceability": ")" +
                             traceability + R"("},
      "standards": [{"id": "CAL-01", "description": "Kalibrator", "serial": "4711", "certificate_number": "K-1",
                     "calibrated_by": "PTB", "due": "2099-12-31", "uncertainty_volts": 2e-6, "uncertainty_ppm": 5}]})";
    // Sizes are in bytes, not characters: the umlauts take two each in UTF-8. Comparing them
    // catches a short write.
    ASSERT_EQ(lab.write(text.data(), static_cast<qint64>(text.size())), static_cast<qint64>(text.size()));
  }
  Calibrate(world, {QStringLiteral("--lab"), world.Path(QStringLiteral("lab.json")), QStringLiteral("--standard"),
                    QStringLiteral("CAL-01"), QStringLiteral("--serial"), QStringLiteral("SN-7")});
  const record::Record record =
      record::ReadRecord(std::string_view(world.Read(QStringLiteral("cal.json")).toStdString()));
  ASSERT_TRUE(record.laboratory);
  EXPECT_EQ(record.laboratory->country, "DE");
  EXPECT_EQ(record.laboratory->language, "de");
  EXPECT_EQ(record.laboratory->traceability, traceability);

  const Result r = world.Run(Words({"report", "cal.json", "--pdf", "cal.pdf", "--dcc", "cal.xml"}));
  ASSERT_EQ(r.exit, 0) << r;
  QProcess pdftotext;
  pdftotext.start(QStringLiteral("pdftotext"), {world.Path(QStringLiteral("cal.pdf")), QStringLiteral("-")});
  ASSERT_TRUE(pdftotext.waitForFinished(60000));
  // The page may break the statement over several lines; simplified turns each run of white space
  // into one space, which is how the statement is spelled above.
  const QString page = QString::fromUtf8(pdftotext.readAllStandardOutput()).simplified();
  EXPECT_TRUE(page.contains(QString::fromStdString(traceability))) << page.toStdString();

  const QByteArray xml = world.Read(QStringLiteral("cal.xml"));
  EXPECT_TRUE(xml.contains("<dcc:countryCodeISO3166_1>DE</dcc:countryCodeISO3166_1>")) << xml.toStdString();
  EXPECT_TRUE(xml.contains("<dcc:mandatoryLangCodeISO639_1>de</dcc:mandatoryLangCodeISO639_1>"));
  // Searches the raw bytes for the whole element, language attribute included. This works because
  // the statement has no character that XML would escape.
  EXPECT_TRUE(xml.contains(QByteArray("<dcc:content lang=\"de\">") + traceability.c_str() + "</dcc:content>"));
  QProcess xmllint;
  xmllint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--schema"),
                                            QString::fromLocal8Bit(schema), world.Path(QStringLiteral("cal.xml"))});
  ASSERT_TRUE(xmllint.waitForFinished(60000));
  EXPECT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().toStdString();
}

}  // namespace
