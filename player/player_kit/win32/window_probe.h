#pragma once
// Whether this process can show a window (a settings dialog), asked before any component code
// runs, so that a host without a display is not taken for a component whose dialog does not
// appear.

#include <string>

// Why no window can be made in this process, with what gives one, or "" when one can.
std::string why_no_window();
