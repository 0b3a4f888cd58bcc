/*
 * Makes and recognises the names of saves' temporary files; both functions share the constants
 * below, so the two forms cannot drift apart.
 */
#include "platform/common/temporary_name.h"

#include <random>

namespace kolvar {
namespace {
constexpr std::string_view kInfix = ".saving-";
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomLength = 6;
}  // namespace

std::string TemporaryNameFor(const std::string& path) {
  // One generator per thread needs no lock. Nothing here checks that the name is free, so the
  // caller must create it exclusively and retry.
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string name = path + std::string(kInfix);
  for (std::size_t i = 0; i < kRandomLength; ++i) {
    name += kAlphabet[pick(random)];
  }
  return name;
}

bool IsTemporaryName(std::string_view name, std::string_view base) {
  // The length goes first, so no substr starts past the end: base "a.ini" needs 5 + 8 + 6 = 19
  // characters.
  if (name.size() != base.size() + kInfix.size() + kRandomLength ||
      name.substr(0, base.size()) != base ||
      name.substr(base.size(), kInfix.size()) != kInfix) {
    return false;
  }
  for (const char c : name.substr(base.size() + kInfix.size())) {
    if (kAlphabet.find(c) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace kolvar
