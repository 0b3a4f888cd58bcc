// The Windows control's pictures are the Qt artwork's, pixel for pixel.

#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "pages/artwork.h"

namespace kolvar {
namespace {

namespace table {
#include "platform/win/com/pictures.inc"
}  // namespace table
using table::kBalance;
using table::kBalanceHeight;
using table::kBalanceWidth;
using table::kLogo;
using table::kLogoHeight;
using table::kLogoWidth;
using table::kSmallBalance;
using table::kSmallBalanceHeight;
using table::kSmallBalanceWidth;

// Both the comparison and the writer read pixels through this one format, whose colours are not
// premultiplied by alpha, so their values can be compared directly.
QImage Argb(const QImage& image) {
  return image.convertToFormat(QImage::Format_ARGB32);
}

// The size is compared first because it keeps the index inside a table of width * height entries.
// Rows follow each other without padding: at width 36, pixel (2, 1) is entry 1 * 36 + 2 = 38.
bool Same(const QImage& drawn, const uint32_t* table, int width, int height) {
  const QImage image = Argb(drawn);
  if (image.width() != width || image.height() != height) return false;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (image.pixel(x, y) != table[y * width + x]) return false;
    }
  }
  return true;
}

void WriteTable(std::ofstream& out, const char* name, const QImage& drawn) {
  const QImage image = Argb(drawn);
  out << "inline constexpr int " << name << "Width = " << image.width()
      << ";\ninline constexpr int " << name << "Height = " << image.height()
      << ";\ninline constexpr uint32_t " << name << "[] = {\n";
  for (int y = 0; y < image.height(); ++y) {
    out << "   ";
    for (int x = 0; x < image.width(); ++x) {
      // An entry is 12 characters, a space, "0x", eight digits and a comma, so 13 bytes with the
      // terminating NUL fit.
      char text[16];
      std::snprintf(text, sizeof text, " 0x%08x,",
                    static_cast<unsigned>(image.pixel(x, y)));
      out << text;
    }
    out << "\n";
  }
  out << "};\n";
}

TEST(WindowsPictures, AreTheArtworksPictures) {
  // With the variable set, the test writes the tables and returns without comparing anything. The
  // tables compiled into this program are still the earlier ones, so new ones are compared only
  // after a rebuild.
  if (const char* path = std::getenv("KOLVAR_WRITE_PICTURES")) {
    std::ofstream out(path);
    out << "// The control's pictures as 0xAARRGGBB pixels, row by row (not\n"
           "// premultiplied), written from the Qt artwork by\n"
           "// KOLVAR_WRITE_PICTURES=<this file> kolvar_pictures_tests.\n"
           "// clang-format off\n";
    // The names and sizes here must match those in the comparisons below, as WriteTable derives
    // the Width and Height constants from the name.
    WriteTable(out, "kBalance", pages::BalancePicture({36, 33}));
    WriteTable(out, "kSmallBalance", pages::BalancePicture({16, 15}));
    WriteTable(out, "kLogo", pages::LogoPicture({26, 19}));
    out << "// clang-format on\n";
    ASSERT_TRUE(out.good()) << path;
    return;
  }
  EXPECT_TRUE(Same(pages::BalancePicture({36, 33}), kBalance, kBalanceWidth,
                   kBalanceHeight));
  EXPECT_TRUE(Same(pages::BalancePicture({16, 15}), kSmallBalance,
                   kSmallBalanceWidth, kSmallBalanceHeight));
  EXPECT_TRUE(
      Same(pages::LogoPicture({26, 19}), kLogo, kLogoWidth, kLogoHeight));
}

}  // namespace
}  // namespace kolvar
