#pragma once
// trelvo-host's standard output, kept apart from the one the component sees. A component that
// prints (in its DllMain, in every block) would otherwise put its text into the WAV stream of
// `process IN -` or between the lines of a report. Before the first component loads, the host
// keeps a private duplicate of its standard output for itself and points the standard output
// handle and the C library's descriptor 1 at standard error; any C runtime the component brings
// (msvcrt.dll's, which it shares with the host, ucrtbase.dll's or one linked into it) starts from
// those. Reports and audio go through the private one.

#include <cstdio>

#include "foundation/platform_types.h"

// Once, first thing in main, before any component is loaded. Without standard output, nothing.
void keep_standard_output_private();
// Reports go to `handle` (inherited from the parent: the validator's test processes), which
// this takes; the standard streams stay as they are, for the parent to see what lands there.
void report_to_handle(HANDLE handle);

// Where the host's reports go: the private stream, or stdout before (or without) the above.
FILE* host_stdout();
// The handle audio for "-" is written to.
HANDLE host_stdout_handle();
