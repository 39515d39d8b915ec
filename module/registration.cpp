// The module's static objects, defined in one translation unit so that they are constructed in
// this order at load. Each factory prepends itself, so the list read from its head holds the
// effect with presets, the effect without presets, then the component version. Clean-ups run
// in reverse at unload: the strings free their storage; the factories stay linked.

#include "audio/dsp_entry_impl.h"
#include "effects/dsp_zelkin.h"
#include "effects/dsp_zelkin_nopreset.h"
#include "module/component_version.h"
#include "module/component_version_impl.h"
#include "module/module_state.h"

namespace {
componentversion_impl_simple_factory component_version_factory(component_identity::name, component_identity::version,
                                                               component_identity::about);
dsp_factory_nopreset_t<dsp_zelkin_nopreset> nopreset_effect_factory;
dsp_factory_t<dsp_zelkin> preset_effect_factory;
}  // namespace

module_text library_file_name;
module_text library_path;
