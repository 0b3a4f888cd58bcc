// JSON text as the console and --json outputs write it: keys in the order
// given, numbers in their shortest exact form, and strings byte for byte
// (every byte that is not printable ASCII as \u00XX).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kolvar/automation.h"

namespace kolvar::app {

std::string JsonString(std::string_view bytes);
// A value of the automation interface as JSON: integers as they are, a
// single in the shortest text that reads back as the same single, an
// infinity or NaN as null, Boolean results as true/false, texts as
// JsonString.
std::string JsonValue(const Value& value);

// One JSON object, written as {"a": 1, "b": "x"}.
class JsonObject {
 public:
  JsonObject& Raw(std::string_view key, std::string raw_json);
  JsonObject& Add(std::string_view key, const Value& value);
  JsonObject& Text(std::string_view key, std::string_view text);
  std::string str() const;

 private:
  std::vector<std::pair<std::string, std::string>> members_;
};

// A JSON string literal read back to bytes: \u0000 to \u00FF become single
// bytes, others UTF-8. Nothing when the text is not one string literal.
std::optional<std::string> ParseJsonString(std::string_view literal);

}  // namespace kolvar::app
