// Runs the Windows host's loop, sleeping between events, until done() or
// the seconds are over: the contract suite's RunUntil.
#pragma once

#include "contract/run_until.h"
#include "kolvar/win_host.h"

namespace kolvar::testing {

using contract::RunUntil;

}  // namespace kolvar::testing
