#pragma once

// The keys of each kind of object in the record, and the schemas each
// belongs to: the one list the reader takes keys by (Reader.cpp) and the
// writer's object builders are held to (Writer.cpp). The names are Keys.h's.

#include <span>
#include <string_view>

namespace record::keys {

// The kinds of object a record holds.
enum class Kind {
  Record,            // the record itself
  Program,           // program
  Board,             // board
  Range,             // range, a range's range
  Standard,          // standard
  Laboratory,        // laboratory
  Library,           // library
  AppliedBy,         // applied_by from schema 4
  Budget,            // budget, a range's budget
  Cmc,               // budget.cmc
  Repeatability,     // budget.repeatability
  Contribution,      // budget.contributions[]
  CalibrationPoint,  // a calibration's points[]
  ReadingPoint,      // a reading's points[] (syscal-cli read, no schema)
  CheckPoint,        // a verification's points[], a series' points[]
  Series,            // as_found, as_left, a range's checks
  Through,           // a series' through, a table or a function
  ReadingSums,       // a point's reading_sums
  Correction,        // correction
  Table,             // table
  Procedure,         // procedure (schema 5)
  RangeSeries,       // ranges[] (schema 5)
  Accuracy,          // a range's accuracy (schema 5)
};

// A key of a kind: from the schema that brought it to the last that has it.
struct KeyOf {
  std::string_view name;
  int from;
  int until;
};

// Every key a kind has had, in any schema.
std::span<const KeyOf> KeysOf(Kind kind);

// The key of the kind by that name, in any schema; nullptr when it has none.
const KeyOf* Find(Kind kind, std::string_view name);

// Whether the kind has the key in that schema.
bool Has(Kind kind, int schema, std::string_view name);

// The kind's name, for a fault of the writer's.
std::string_view KindName(Kind kind);

}  // namespace record::keys
