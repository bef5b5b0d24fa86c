// procedure_read FILE...: each file through the procedure file's reader, one
// line each, "FILE: valid" or "FILE: refused: <the error>", for the schema's
// check to compare with. Exit status 0 when every file could be tried.
#include <iostream>

#include "lab/ProcedureFile.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    try {
      lab::ReadProcedureFile(argv[i], argv[i]);
      std::cout << argv[i] << ": valid\n";
    } catch (const lab::ProcedureError& e) {
      std::cout << argv[i] << ": refused: " << e.what() << '\n';
    }
  }
  return 0;
}
