// trelvo-host: runs a Trelvo component outside the player. The commands and their options are
// in command_table.cpp.

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/platform_types.h"
#include "player/trelvo-host/commands/commands.h"
#include "player/player_kit/win32/component_faults.h"
#include "player/player_kit/win32/console_interrupt.h"
#include "player/player_kit/win32/host_output.h"
#include "player/player_kit/win32/text_encoding.h"
#include "player/player_kit/host_error.h"
#include "player/player_kit/exit_status.h"

namespace {

// A component that crashes ends the run with one line rather than with a debugger that would hold
// it; the file system removes a partial output file as the process ends.
LONG WINAPI report_crash(EXCEPTION_POINTERS* pointers) {
  std::fprintf(stderr, "trelvo-host: crashed with %s\n", crash_description(*pointers->ExceptionRecord).c_str());
  std::fflush(stderr);
  ExitProcess(exit_status::crashed);
}

// The one line of a run that ends with a failure, and its status. After a Ctrl+C, whatever
// stopped the run (a pipe whose other end the same Ctrl+C ended, say) is the interrupt's doing.
int fail_with(const std::string& line, int status = exit_status::failed) {
  if (console_interrupted()) {
    std::fprintf(stderr, "trelvo-host: interrupted\n");
    return exit_status::interrupted;
  }
  std::fprintf(stderr, "trelvo-host: %s\n", line.c_str());
  return status;
}

int run_command(const std::vector<std::string>& args) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    print_usage(args.empty() ? stderr : host_stdout());
    return args.empty() ? exit_status::usage : exit_status::done;
  }
  if (args[0] == "--version") {
    if (args.size() > 1) throw usage_error("--version takes nothing more: '" + args[1] + "'");
    print_version(host_stdout());
    return exit_status::done;
  }
  if (args[0] == "__validate-test") return run_validate_child(std::vector<std::string>(args.begin() + 1, args.end()));
  if (args[0] == "__validate-identity")
    return run_validate_identity(std::vector<std::string>(args.begin() + 1, args.end()));
  const command_spec* command = find_command(args[0]);
  if (command == nullptr) throw usage_error("unknown command '" + args[0] + "' (try trelvo-host --help)");
  return command->run(std::vector<std::string>(args.begin() + 1, args.end()));
}

// The command, with every failure turned into its one line and exit status.
int run_guarded(const std::vector<std::string>& args) {
  try {
    const int status = run_command(args);
    // A run the interrupt came too late to stop still was not the run asked for.
    return console_interrupted() ? fail_with("interrupted") : status;
  } catch (const usage_error& e) {
    return fail_with(e.what(), exit_status::usage);
  } catch (const output_closed&) {
    // Whoever reads the output (head, say) has what it wanted: no word, as cat and sox end.
    return console_interrupted() ? fail_with("interrupted") : exit_status::pipe_closed;
  } catch (const host_error& e) {
    return fail_with(e.what());
  } catch (const std::bad_alloc&) {
    return fail_with("out of memory");
  } catch (const std::exception& e) {
    return fail_with(std::string("the component failed: ") + e.what());
  } catch (...) {
    return fail_with("the component failed with an exception of unknown type");
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  try {
    install_console_interrupt();  // first: from here on every Ctrl+C ends the run with status 130
  } catch (const host_error& e) {
    return fail_with(e.what());
  }
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  // DLLs are found as in a player's process, for every command: among the system DLLs and what
  // is loaded, never in this program's folder (GCC's runtime DLLs) or the current folder, also
  // for what a component loads later, after its own load.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  SetUnhandledExceptionFilter(&report_crash);
  // Plain line ends on both streams, also when they are pipes on a POSIX system.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(to_utf8(argv[i]));
  // The validator's test processes report on a handle of their own (run_validate_child,
  // run_validate_identity).
  if (args.empty() || (args[0] != "__validate-test" && args[0] != "__validate-identity")) keep_standard_output_private();
  // The command runs on a thread of its own while this one only waits for it. The system hands
  // SIGINT to the main thread, where Wine starts the thread of the Ctrl+C handler from inside
  // its signal handler; a main thread caught in the middle of the C library (an allocation, say)
  // could deadlock there, one waiting in the kernel cannot.
  int status = exit_status::failed;
  try {
    std::thread command([&] { status = run_guarded(args); });
    command.join();
  } catch (const std::system_error&) {
    status = run_guarded(args);  // no thread to be had: the command runs here
  }
  if (!threads_abandoned()) return status;
  std::fflush(host_stdout());
  std::fflush(stderr);
  end_process("", static_cast<unsigned>(status));
}
