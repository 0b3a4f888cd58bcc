# Writes OUTPUT, a C++ file that holds the files of the gateway's live page
# (DIR/index.html, style.css, app.js) as byte arrays, for WebAssets().
# Run as cmake -DDIR=... -DOUTPUT=... -P EmbedWebAssets.cmake.
set(assets
  "index.html|/|text/html"
  "style.css|/style.css|text/css"
  "app.js|/app.js|text/javascript")
set(arrays "")
set(table "")
set(index 0)
foreach(asset IN LISTS assets)
  string(REPLACE "|" ";" parts "${asset}")
  list(GET parts 0 file)
  list(GET parts 1 path)
  list(GET parts 2 type)
  file(READ "${DIR}/${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND arrays "const char kAsset${index}[] = {${bytes}};\n")
  string(APPEND table
    "    {\"${path}\", \"${type}\", {kAsset${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.new"
"// Made by cmake/EmbedWebAssets.cmake from apps/kolvar/gateway/web/.
#include \"gateway/web_assets.h\"

namespace kolvar::gateway {
namespace {

${arrays}
const WebAsset kAssets[] = {
${table}};

}  // namespace

std::span<const WebAsset> WebAssets() { return kAssets; }

}  // namespace kolvar::gateway
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
