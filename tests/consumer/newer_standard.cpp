// Its project asks for C++23; linking Kolvar must not bring it down to 20.
#include "kolvar/kolvar.h"
#include "kolvar/posix_host.h"

static_assert(__cplusplus > 202002L, "compiled as C++20 or older");

int main() {
  kolvar::PosixHost host;
  kolvar::Kolvar scale(host);
  scale.InitProperties();
  return scale.CommType() == kolvar::kvRS232 ? 0 : 1;
}
