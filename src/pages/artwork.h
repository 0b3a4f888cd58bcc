// The control's pictures, drawn for this project: a two-pan balance (the
// surface picture and the About box's small one) and the project's logo.
#pragma once

#include <QImage>
#include <QSize>

namespace kolvar::pages {

// A two-pan balance filling the size, in at most 256 colours.
QImage BalancePicture(QSize size);
// The logo: a K on a navy plate with a balance beam across it.
QImage LogoPicture(QSize size);

}  // namespace kolvar::pages
