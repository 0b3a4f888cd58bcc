// The kolvar command's exit statuses: one table for every subcommand, so a
// script reads the same outcome the same way whichever command it ran.
#pragma once

namespace kolvar::app {

// Done as asked: a weight read, a zero taken, a watch that reached its
// --count or --duration, a console that read quit or the end of its input.
inline constexpr int kExitDone = 0;
// The scale: no link (a device that cannot be opened, a port that cannot be
// listened on, a refused connection), no answer, or an answer that refuses
// (a zero or tare not taken, no weight over or under capacity), or fewer
// readings than asked for.
inline constexpr int kExitFailed = 1;
// A command line the program cannot take, or a setup it cannot use (a
// saved control that cannot be loaded, a trace that cannot be read).
inline constexpr int kExitUsage = 2;
// Ended by SIGINT (Ctrl-C), SIGTERM or SIGHUP, as shells report a command
// that a signal ended: 128 + 2.
inline constexpr int kExitInterrupted = 130;
// Standard output was closed (a reader such as `head` went away): 128 + 13,
// the status of a death by SIGPIPE, but reached by a clean ending.
inline constexpr int kExitReaderGone = 141;

// The table as `kolvar --help` prints it, and the man page with it.
inline constexpr const char* kExitStatusTable =
    "Exit status, the same for every command but gateway (a service, "
    "with its own):\n"
    "  0    done as asked (watch: --count readings shown, or --duration "
    "over)\n"
    "  1    no scale: the link cannot be opened (no device, a port in use, "
    "a refused connection) or the scale did not answer; or the scale "
    "refused (a zero or tare not taken, no weight over or under "
    "capacity); or fewer readings came than --count asked for; or "
    "standard output cannot be written\n"
    "  2    a usage error (the line begins \"kolvar:\"), or a setup that "
    "cannot be used (a saved control that cannot be loaded)\n"
    "  130  ended by Ctrl-C, SIGINT, SIGTERM or SIGHUP\n"
    "  141  standard output was closed (a reader such as head went away)\n";

}  // namespace kolvar::app
