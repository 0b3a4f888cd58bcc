// Creates a control on the POSIX host and reads its new-instance state.
#include <cstdio>

#include "kolvar/kolvar.h"
#include "kolvar/posix_host.h"

int main() {
  kolvar::PosixHost host;
  kolvar::Kolvar scale(host);
  scale.InitProperties();
  std::printf("%s %d\n", scale.Settings().c_str(), scale.CommPort());
  return scale.Settings() == "9600,E,7,1" ? 0 : 1;
}
