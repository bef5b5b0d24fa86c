// write-procedure-records FOLDER: writes the records of documented
// procedures' runs that ProcedureRecord.h makes, for the schema's checks
// (constraint_cases.py) and audit --procedure (audit_procedure.py): a
// calibration with a budget under the guarded rule, a verification, and one
// of single samples under the simple rule; and their procedure file.
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "record/Writer.h"
#include "tests/record/ProcedureRecord.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: write-procedure-records FOLDER\n", stderr);
    return 2;
  }
  const struct {
    const char* name;
    recordtest::ProcedurePlan plan;
  } records[] = {
      {"procedure-calibrate.json", {.runOrder = true}},
      {"procedure-verify.json", {.calibrate = false}},
      {"procedure-single.json", {.budget = true, .rule = model::DecisionRule::Simple, .samples = 1, .runOrder = true}},
  };
  for (const auto& r : records) {
    const std::string path = std::string(argv[1]) + "/" + r.name;
    std::ofstream file(path, std::ios::binary);
    file << record::JsonText(record::RecordJson(recordtest::ProcedureRecord(r.plan)));
    if (!file.flush()) {
      std::fprintf(stderr, "write-procedure-records: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  const std::string path = std::string(argv[1]) + "/procedure.json";
  std::ofstream file(path, std::ios::binary);
  file << recordtest::ProcedureText;
  if (!file.flush()) {
    std::fprintf(stderr, "write-procedure-records: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
