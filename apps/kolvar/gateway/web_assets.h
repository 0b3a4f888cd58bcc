// The live page's files, built into the program from gateway/web/ (no file
// is read or fetched at run time).
#pragma once

#include <span>
#include <string_view>

namespace kolvar::gateway {

struct WebAsset {
  std::string_view path;  // "/", "/app.js", ...
  std::string_view type;  // its media type; the text is UTF-8
  std::string_view content;
};

std::span<const WebAsset> WebAssets();

}  // namespace kolvar::gateway
