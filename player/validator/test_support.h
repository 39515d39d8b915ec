#pragma once
// What the validator's tests share: the findings of one test, its seeded random numbers, the
// host objects it hands a component (with the host kit's blocks with guard samples around their
// storage and block list, presets that check who calls them), the component reached as a player
// reaches it, and an effect driven as a player drives it.

#include "player/validator/checked_preset.h"
#include "player/validator/component_under_test.h"
#include "player/validator/effect_driver.h"
#include "player/validator/findings.h"
#include "player/validator/host_objects.h"
#include "player/validator/seeded_random.h"
#include "player/validator/texts.h"
