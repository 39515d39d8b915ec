/*
 * Starts both crossings as direct calls, so exceptions pass through unchanged.
 */
#include "foundation/crossing.h"

namespace crossing {

namespace {

void plain(body fn, void* context) { fn(context); }

}  // namespace

policy current = {&plain, &plain};

}  // namespace crossing
