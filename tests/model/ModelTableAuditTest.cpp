// A table against a correction: the audit's comparison.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "model/Model.h"

namespace {

// The README's example correction.
const model::Correction Example{1.0024307947200017, -100.59776000000001};

std::vector<std::uint8_t> TableOf(const model::Correction& c) {
  model::CalState state;
  state.CalGain = c.Gain;
  state.CalOffset = c.Offset;
  return model::SerializeCalTable(model::BuildCalTable(state));
}

TEST(AuditCalTable, TheTableOfTheCorrectionMatches) {
  const model::TableAudit audit = model::AuditCalTable(Example, TableOf(Example));
  EXPECT_TRUE(audit.Matches());
  EXPECT_EQ(audit.SizeBytes, model::CalFileSize);
  EXPECT_FALSE(audit.FirstDifference.has_value());
}

TEST(AuditCalTable, NamesTheFirstDifferingEntry) {
  std::vector<std::uint8_t> bytes = TableOf(Example);
  // Entry 40000 is 40000 x 1.00243079472 - 100.59776 = 39996.63... -> 39997
  // = 0x9C3D; its high byte changed gives 0x9D3D = 40253. A later change
  // is not the first.
  bytes[2 * std::size_t{40000} + 1] = 0x9D;
  bytes[2 * std::size_t{50000}] ^= 1;
  const model::TableAudit audit = model::AuditCalTable(Example, bytes);
  EXPECT_FALSE(audit.Matches());
  ASSERT_TRUE(audit.FirstDifference.has_value());
  EXPECT_EQ(audit.FirstDifference->RawCount, 40000u);
  EXPECT_EQ(audit.FirstDifference->Expected, 39997);
  EXPECT_EQ(audit.FirstDifference->Found, 40253);
}

TEST(AuditCalTable, AnotherCorrectionDoesNotMatch) {
  // Half a count more offset: v = raw x gain + offset, the near-zero
  // entries are clamped to 0 both ways (raw 100: -0.354 and +0.146 both give
  // 0); from there the fraction of v grows by 0.00243 a count, and the first
  // entry whose fraction drops below one half (near raw 246) rounds one
  // higher with the new offset.
  const model::Correction nearby{Example.Gain, Example.Offset + 0.5};
  const model::TableAudit audit = model::AuditCalTable(nearby, TableOf(Example));
  EXPECT_FALSE(audit.Matches());
  ASSERT_TRUE(audit.FirstDifference.has_value());
  EXPECT_GT(audit.FirstDifference->RawCount, 200u);
  EXPECT_LT(audit.FirstDifference->RawCount, 300u);
  EXPECT_EQ(audit.FirstDifference->Found + 1, audit.FirstDifference->Expected);
}

TEST(AuditCalTable, WrongSizes) {
  std::vector<std::uint8_t> bytes = TableOf(Example);
  // One byte short: every whole entry agrees, yet it is not the table.
  bytes.pop_back();
  model::TableAudit audit = model::AuditCalTable(Example, bytes);
  EXPECT_FALSE(audit.Matches());
  EXPECT_EQ(audit.SizeBytes, model::CalFileSize - 1);
  EXPECT_FALSE(audit.FirstDifference.has_value());
  // Longer: the table, then more.
  bytes = TableOf(Example);
  bytes.push_back(0);
  audit = model::AuditCalTable(Example, bytes);
  EXPECT_FALSE(audit.Matches());
  EXPECT_FALSE(audit.FirstDifference.has_value());
  // Empty.
  audit = model::AuditCalTable(Example, {});
  EXPECT_FALSE(audit.Matches());
  EXPECT_EQ(audit.SizeBytes, 0u);
}

TEST(AuditCalTable, ACorrectionWithoutATableIsAnError) {
  EXPECT_THROW(model::AuditCalTable({model::CalUnset, 0}, TableOf(Example)), model::Error);
  EXPECT_THROW(model::AuditCalTable({1e30, 0}, TableOf(Example)), model::Error);
}

}  // namespace
