#pragma once
// trelvo-host's exit statuses, one meaning each, for every command; `exit_status_table` is the
// text --help and the README show.

namespace exit_status {
constexpr int done = 0;          // the work asked for is whole
constexpr int failed = 1;        // bad input, an output that cannot be written, a component that failed
constexpr int usage = 2;         // the command line is wrong: nothing was done
constexpr int crashed = 3;       // a crash, of the component or of trelvo-host
constexpr int interrupted = 130;  // Ctrl+C (SIGINT), as shells give a program that SIGINT ended
constexpr int pipe_closed = 141;  // the reader of standard output closed it, as shells give SIGPIPE
}  // namespace exit_status

inline constexpr const char* exit_status_table =
    "exit status:\n"
    "    0  done: every output is whole (validate: every test passed)\n"
    "    1  failed: bad input, an output that cannot be written or is protected, a component\n"
    "       that failed or did not answer (validate: a test failed)\n"
    "    2  bad usage: an unknown command or option, a wrong value or count; nothing was done\n"
    "    3  crashed: the component or trelvo-host itself\n"
    "  130  interrupted (Ctrl+C): what was not finished is not there\n"
    "  141  the reader of standard output closed it; the output it got is cut short\n";
