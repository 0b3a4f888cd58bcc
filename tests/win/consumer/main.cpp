// Creates a control on the Windows host, reads its new-instance state and
// the host's clock, and waits on the host's loop.
#include <cstdio>

#include "kolvar/kolvar.h"
#include "kolvar/win_host.h"

int main() {
  kolvar::WinHost host;
  kolvar::Kolvar scale(host);
  scale.InitProperties();
  bool ticked = false;
  host.StartTimer(0.01, [&] {
    ticked = true;
    host.Stop();
  });
  host.Run();
  const float now = host.Timer();
  std::printf("%s %d %s\n", scale.Settings().c_str(), scale.CommPort(),
              ticked ? "ticked" : "no tick");
  return scale.Settings() == "9600,E,7,1" && ticked && now >= 0 ? 0 : 1;
}
