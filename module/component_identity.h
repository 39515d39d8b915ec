#pragma once
// The component's identity, defined once: the component-version service reports it
// (component_version.h), the DLL's version resource carries it (win32/version.rc), and the
// build names the release package after it. Plain defines of numbers and string literals, so
// that the resource compiler reads them too; CMake reads the three version numbers, each a
// define of its own line.

#define ZELKIN_COMPONENT_NAME "DSP Zelkin"
#define ZELKIN_VERSION_MAJOR 1
#define ZELKIN_VERSION_MINOR 0
#define ZELKIN_VERSION_PATCH 2

// The about text's three lines, joined by line feeds in the service's text.
#define ZELKIN_ABOUT_LINE_1 "DSP Zelkin for Trelvo 0.9.5"
#define ZELKIN_ABOUT_LINE_2 "Written by the DSP Zelkin team."
#define ZELKIN_ABOUT_LINE_3 \
  "'Zelkin DSP with presets' is derived from the Crossfeed Lite component, used with the kind permission of its author, Jan Brenner."

#define ZELKIN_TEXT_OF_(x) #x
#define ZELKIN_TEXT_OF(x) ZELKIN_TEXT_OF_(x)
// "1.0.2": what the service reports.
#define ZELKIN_VERSION_TEXT \
  ZELKIN_TEXT_OF(ZELKIN_VERSION_MAJOR) "." ZELKIN_TEXT_OF(ZELKIN_VERSION_MINOR) "." ZELKIN_TEXT_OF(ZELKIN_VERSION_PATCH)
