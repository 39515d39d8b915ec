#pragma once
// What the validator's tests share: the findings of one test, its seeded random numbers, the
// host objects it hands a component (with the player kit's blocks with guard samples around their
// storage and block list, presets that check who calls them), the component reached as a player
// reaches it, and an effect driven as a player drives it.

#include "player/validator/harness/checked_preset.h"
#include "player/validator/harness/component_under_test.h"
#include "player/validator/harness/effect_driver.h"
#include "player/validator/harness/findings.h"
#include "player/validator/harness/host_objects.h"
#include "player/validator/harness/seeded_random.h"
#include "player/validator/harness/texts.h"
