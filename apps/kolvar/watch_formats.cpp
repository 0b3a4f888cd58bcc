/*
 * Turns a reading into the JSON record, CSV line or text line that watch prints. CSV cells are
 * looked up by key in the record that ReadingRecord builds, so a key renamed there leaves its
 * column empty. Header and rows walk the same three lists in the same order, which keeps each cell
 * under its heading.
 */
#include "watch_formats.h"

#include "csv_text.h"
#include "describe.h"
#include "json_text.h"
#include "local_time.h"
#include "reading_json.h"

namespace kolvar::app {
namespace {

using json = nlohmann::ordered_json;

// The columns before the flags, and after them.
const std::vector<std::string> kLeading = {
    "sequence", "time",      "resolution",   "weight",
    "units",    "condition", kWeightTextKey, "status"};
const std::vector<std::string> kTrailing = {"display_units", "pounds",
                                            "ounces"};

// Every flag a status can have, in FlagsJson's order.
std::vector<std::string> FlagColumns() {
  StatusFlags all;
  // Set so that flags depending on the third byte get columns too, even when a given reading lacks
  // them.
  all.has_third_byte = true;
  const json flags = FlagsJson(all);
  std::vector<std::string> names;
  for (const auto& [name, value] : flags.items()) names.push_back(name);
  return names;
}

// Null gives an empty cell, and a list becomes one cell of joined words; bytes sends a string
// through CsvBytes first.
std::string Cell(const json& value, bool bytes) {
  if (value.is_null()) return "";
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    return bytes ? CsvBytes(text) : text;
  }
  if (value.is_array()) {
    std::vector<std::string> words;
    for (const json& word : value) words.push_back(Cell(word, false));
    return JoinWords(words);
  }
  // Numbers keep their JSON form, with '.' as the decimal point in every locale.
  return value.dump();
}

std::string CellOf(const json& object, const std::string& key) {
  const auto at = object.find(key);
  return at == object.end() ? "" : Cell(*at, key == kWeightTextKey);
}

}  // namespace

// The time is the reading's own, and Watch::Json keeps it because it adds one only where none is
// set.
json ReadingRecord(const Reading& reading, std::uint64_t sequence) {
  json record = {{"event", "reading"},
                 {"sequence", sequence},
                 {"time", IsoLocalTime(reading.time)}};
  AddReading(record, reading);
  return record;
}

std::string CsvHeader() {
  std::vector<std::string> columns = kLeading;
  for (const std::string& flag : FlagColumns()) columns.push_back(flag);
  columns.insert(columns.end(), kTrailing.begin(), kTrailing.end());
  return CsvLine(columns);
}

std::string CsvReadingLine(const json& record) {
  std::vector<std::string> cells;
  for (const std::string& key : kLeading) cells.push_back(CellOf(record, key));
  const auto flags = record.find("flags");
  for (const std::string& flag : FlagColumns()) {
    // Without flags the row still gets one empty cell per flag, so the trailing columns do not
    // shift.
    cells.push_back(flags == record.end() ? "" : CellOf(*flags, flag));
  }
  for (const std::string& key : kTrailing) cells.push_back(CellOf(record, key));
  return CsvLine(cells);
}

std::string TextReadingLine(const Reading& reading, std::uint64_t sequence) {
  return IsoLocalTime(reading.time) + "  #" + std::to_string(sequence) + "  " +
         ResolutionWord(reading.resolution) + "  " + JsonString(reading.text) +
         "  " + ReadingWords(reading.value, reading.units, reading.status);
}

}  // namespace kolvar::app
