// ScaleOpen with its by-reference argument, for tests: 1 when the link of
// the current CommType counts as open.
#pragma once

#include "kolvar/kolvar.h"

namespace kolvar::testing {

inline int16_t OpenLink(Kolvar& k) {
  int16_t open = kTrue;
  return k.ScaleOpen(open);
}

inline int16_t CloseLink(Kolvar& k) {
  int16_t close = kFalse;
  return k.ScaleOpen(close);
}

}  // namespace kolvar::testing
