/*
 * Collects bytes in partial_ until a newline moves them to the queue that Next empties, so a line
 * may arrive in any number of pieces.
 */
#include "line_reader.h"

namespace kolvar::app {

void LineReader::Feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t newline = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, newline);
    if (!partial_too_long_) {
      // Once over the bound, later pieces are skipped up to the newline, and the line is queued
      // empty with its flag set.
      if (partial_.size() + piece.size() > max_line_bytes_) {
        partial_too_long_ = true;
        std::string().swap(partial_);  // gives the memory back at once
      } else {
        partial_.append(piece);
      }
    }
    if (newline == std::string_view::npos) return;
    lines_.push_back({std::move(partial_), partial_too_long_});
    partial_.clear();
    partial_too_long_ = false;
    bytes.remove_prefix(newline + 1);
  }
}

void LineReader::Finish() {
  // Input that ended in a newline adds no empty line; a dropped line leaves partial_ empty too,
  // hence the flag.
  if (partial_.empty() && !partial_too_long_) return;
  lines_.push_back({std::move(partial_), partial_too_long_});
  partial_.clear();
  partial_too_long_ = false;
}

std::optional<InputLine> LineReader::Next() {
  if (lines_.empty()) return std::nullopt;
  InputLine line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

}  // namespace kolvar::app
