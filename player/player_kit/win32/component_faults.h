#pragma once
// What trelvo-host says when a component breaks it rather than failing a call: a crash (a
// structured exception nobody handles) and a thread that ends inside a call into the component
// (ExitThread), each naming the call it happened in, as the time box names a call that hangs.

#include <string>

#include "foundation/platform_types.h"

// "access violation" for C0000005, and the like; "exception" for a code it does not know.
const char* exception_name(DWORD code);

// "exception C0000005 (access violation) at address 6A1C1234 in fault.dll, inside load_config":
// the code and its name, where, in which module, and the component call open on the thread.
std::string crash_description(const EXCEPTION_RECORD& record);

// How the end of a thread inside a call is reported, with the call's name; it runs on that thread,
// in its last moment, under the loader lock. By default one line on standard error and the end
// of the process with status 3, as for a crash; the validator's test process tells its parent.
using thread_end_report = void (*)(const std::string& call);
void report_thread_ends_with(thread_end_report report);
