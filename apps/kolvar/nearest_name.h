// The name a person most likely meant when they misspelt one: for the
// "did you mean" hints of the kolvar command's usage errors.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvar::app {

// Edits between two words, ignoring ASCII case: letters inserted, deleted,
// replaced, or two neighbours swapped ("wacth" is one edit from "watch").
std::size_t EditDistance(std::string_view a, std::string_view b);

// The candidate closest to the word, when one is close enough to be a slip
// of the hand (one edit in a word of up to five letters, two in one of up to
// ten, three in a longer one), or else the one candidate the word begins
// ("--int" for "--interval"). The first of equally close ones; nothing for a
// word like none of them. Leading dashes do not count, so "-count" is near
// "--count".
std::optional<std::string> NearestName(std::string_view word,
                                       const std::vector<std::string>& names);

}  // namespace kolvar::app
