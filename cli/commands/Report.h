#pragma once

// report's arguments (commands/Report.cpp reads them), which
// syscal-cli-report draws (commands/ReportDraw.cpp).

#include <QString>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/Failure.h"
#include "report/Certificate.h"

namespace cli {

struct ReportArgs {
  std::string recordFile;  // the RECORD argument
  std::string pdf;         // empty: not given
  std::optional<std::string> svg;
  std::optional<std::string> dcc;  // the DCC (XML), cli/commands/Dcc.h
  bool dccEmbedPdf = false;
  report::PageSize page = report::PageSize::A4;
  // Who authorizes the certificate, "NAME, FUNCTION"; a statement without
  // uncertainty for a record whose points have none.
  std::optional<QString> approvedBy;
  bool verificationOnly = false;
  std::optional<std::string> key;  // the public key's file
  bool force = false;
};

// The certificate, its plot and its DCC; needs a QGuiApplication (the
// certificate's fonts).
Exit DrawReport(const ReportArgs& args, std::FILE* out, std::FILE* err);

}  // namespace cli
