#include "nearest_name.h"

#include <algorithm>

namespace kolvar::app {
namespace {

char Folded(char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

std::string_view WithoutDashes(std::string_view name) {
  while (!name.empty() && name.front() == '-') name.remove_prefix(1);
  return name;
}

// How many edits still read as a slip for a word of that length.
std::size_t Allowed(std::size_t length) {
  if (length <= 5) return 1;
  if (length <= 10) return 2;
  return 3;
}

bool BeginsWith(std::string_view name, std::string_view prefix) {
  if (prefix.size() > name.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (Folded(name[i]) != Folded(prefix[i])) return false;
  }
  return true;
}

}  // namespace

// The optimal string alignment distance, one row of the table at a time.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1),
      row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const bool same = Folded(a[i - 1]) == Folded(b[j - 1]);
      row[j] =
          std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + (same ? 0 : 1)});
      if (i > 1 && j > 1 && Folded(a[i - 1]) == Folded(b[j - 2]) &&
          Folded(a[i - 2]) == Folded(b[j - 1])) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    std::swap(before, last);
    std::swap(last, row);
  }
  return last[b.size()];
}

std::optional<std::string> NearestName(std::string_view word,
                                       const std::vector<std::string>& names) {
  // The dashes are the same for every option, so they do not make a short
  // name look long.
  const std::string_view bare = WithoutDashes(word);
  if (bare.empty()) return std::nullopt;
  const std::string* best = nullptr;
  std::size_t best_distance = 0;
  for (const std::string& name : names) {
    const std::string_view other = WithoutDashes(name);
    const std::size_t distance = EditDistance(bare, other);
    // Every letter replaced is no slip: "-x" does not mean "-h".
    if (distance > Allowed(bare.size()) || distance >= other.size()) continue;
    if (best == nullptr || distance < best_distance) {
      best = &name;
      best_distance = distance;
    }
  }
  if (best != nullptr) return *best;
  // A beginning only when it names one and is more than a letter or two.
  if (bare.size() < 3) return std::nullopt;
  const std::string* begun = nullptr;
  for (const std::string& name : names) {
    if (!BeginsWith(WithoutDashes(name), bare)) continue;
    if (begun != nullptr) return std::nullopt;
    begun = &name;
  }
  if (begun != nullptr) return *begun;
  return std::nullopt;
}

}  // namespace kolvar::app
