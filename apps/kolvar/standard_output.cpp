#include "standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace kolvar::app {

namespace {

int g_failure = 0;  // errno of the first failed write, -1 when unknown

}  // namespace

bool StandardOutputFailed() {
  if (g_failure == 0 && (!std::cout.good() || std::ferror(stdout))) {
    // The write that failed set errno last, unless something ran since.
    g_failure = errno != 0 ? errno : -1;
  }
  return g_failure != 0;
}

std::string StandardOutputError() {
  errno = 0;
  std::cout.flush();
  std::fflush(stdout);
  if (!StandardOutputFailed()) return {};
  return g_failure > 0 ? std::strerror(g_failure)
                       : "some of the output was not written";
}

int StandardOutputErrno() { return g_failure > 0 ? g_failure : 0; }

}  // namespace kolvar::app
