#include "record/Schema.h"

#include <nlohmann/json.hpp>
#include <string_view>
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validator.hpp>

namespace record {
namespace {

constexpr std::string_view SchemaText =
#include "record/SchemaText.inc"
    ;

// The schema without its patterns and formats: the reader checks times,
// dates, digests and the other patterned texts itself, and the validator's
// std::regex recurses once per character, so a long text would overflow the
// stack. The conditions of if keep theirs (what a condition looks at is
// short, or matched without repetition).
void WithoutPatterns(nlohmann::json& node) {
  if (node.is_array()) {
    for (nlohmann::json& item : node) WithoutPatterns(item);
    return;
  }
  if (!node.is_object()) return;
  node.erase("pattern");
  node.erase("format");
  for (auto it = node.begin(); it != node.end(); ++it)
    if (it.key() != "if" && it.key() != "properties") WithoutPatterns(it.value());
  // Under properties every value is a schema, whatever its key is called.
  if (const auto properties = node.find("properties"); properties != node.end() && properties->is_object())
    for (nlohmann::json& schema : *properties) WithoutPatterns(schema);
}

// Parsed once: the schema is the program's own.
struct Published {
  Published() {
    nlohmann::json document = nlohmann::json::parse(SchemaText);
    WithoutPatterns(document);
    valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
    const valijson::adapters::NlohmannJsonAdapter adapter(document);
    parser.populateSchema(adapter, schema);
  }
  valijson::Schema schema;
};

const valijson::Schema& PublishedSchema() {
  static const Published Once;
  return Once.schema;
}

// valijson's context ("<root>", "[points]", "[0]", "[role]") as the
// reader names places: points[0].role.
std::string Place(const std::vector<std::string>& context) {
  std::string place;
  for (const std::string& step : context) {
    if (step.size() < 2 || step.front() != '[' || step.back() != ']') continue;
    const std::string inner = step.substr(1, step.size() - 2);
    const bool index = !inner.empty() && inner.find_first_not_of("0123456789") == std::string::npos;
    if (index) {
      place += step;
    } else {
      place += (place.empty() ? "" : ".") + inner;
    }
  }
  return place.empty() ? "the record" : place;
}

}  // namespace

std::optional<std::string> SchemaViolation(const nlohmann::ordered_json& json) {
  // valijson reads nlohmann's unordered kind; the order plays no part here.
  const nlohmann::json plain(json);
  const valijson::adapters::NlohmannJsonAdapter adapter(plain);
  valijson::Validator validator;
  valijson::ValidationResults results;
  if (validator.validate(PublishedSchema(), adapter, &results)) return std::nullopt;
  // The first error met is the outermost; the innermost says most.
  valijson::ValidationResults::Error error;
  valijson::ValidationResults::Error deepest;
  bool any = false;
  while (results.popError(error)) {
    if (!any || error.context.size() > deepest.context.size()) deepest = error;
    any = true;
  }
  return Place(deepest.context) + ": " + deepest.description + " (the record's schema)";
}

}  // namespace record
