// The About box frmAbout without a widget: its caption, texts, colours and
// places in twips from the client area's top left, for the Qt dialog and
// the Windows one.
#pragma once

namespace kolvar::pages::about {

struct Colour {
  int red, green, blue;
};

inline constexpr char kName[] = "frmAbout";
inline constexpr char kCaption[] = "About Kolvar";
inline constexpr int kWidth = 5295;
inline constexpr int kHeight = 3090;

inline constexpr char kTitle[] = "Kolvar ActiveX Control";
inline constexpr int kTitleLeft = 700, kTitleTop = 240;
// Title and version in 9.75 point; the others in the box's own font.
inline constexpr double kLargePoints = 9.75;
// The version's text at design time, before the box is loaded.
inline constexpr char kVersionPlaceholder[] = "ver";
inline constexpr int kVersionLeft = 3600, kVersionTop = 240;
inline constexpr Colour kVersionColour{128, 0, 0};
// Room kept between the title and the version in a wider font.
inline constexpr int kVersionGap = 120;

inline constexpr int kImage1Left = 240, kImage1Top = 270;
inline constexpr int kImage2Left = 180, kImage2Top = 1350;

inline constexpr char kSerialLine[] = "RS-232 Serial Communications (TQS-Std)";
inline constexpr int kSerialLeft = 705, kSerialTop = 600;
inline constexpr char kTcpLine[] = "Ethernet Communications (TCP/TQS-Std)";
inline constexpr int kTcpLeft = 705, kTcpTop = 840;

// The two separators run from kLineLeft to kLineRight at these heights.
inline constexpr int kLineLeft = 720, kLineRight = 5040;
inline constexpr int kLineTops[] = {1200, 2400};

// The maker's lines: this project's own.
inline constexpr const char* kMakerLines[] = {
    "The Kolvar project",
    "Scale communications for TQS weighing scales",
    "Built for Linux on Qt 6",
};
// The Windows box's third line says what it was built for.
inline constexpr char kWindowsMakerLine[] = "Built for Windows";
inline constexpr int kMakerLeft = 705;
inline constexpr int kMakerTops[] = {1320, 1560, 1800};
inline constexpr char kLegalNotice[] =
    "Copyright (c) the Kolvar authors. All rights reserved.";
inline constexpr int kLegalLeft = 705, kLegalTop = 2115;
inline constexpr Colour kLegalColour{0, 0, 128};

// A released build, so not shown.
inline constexpr char kPrototype[] = "Non-released prototype/demo";
inline constexpr int kPrototypeLeft = 720, kPrototypeTop = 2520;
inline constexpr Colour kPrototypeColour{192, 0, 192};

inline constexpr char kOk[] = "&Ok";
inline constexpr int kOkLeft = 4200, kOkTop = 2520, kOkWidth = 855,
                     kOkHeight = 300;

}  // namespace kolvar::pages::about
