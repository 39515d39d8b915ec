// Level 4, memory: the component's own heap blocks against no-access pages through a session of
// every kind of call, so that a write past a block faults in the call that makes it.

#include <string>
#include <vector>

#include "module/module_client_interface.h"
#include "player/player_kit/host_string.h"
#include "player/validator/levels/audio_helpers.h"
#include "player/validator/probes/guarded_heap.h"
#include "player/validator/harness/test_support.h"
#include "player/validator/harness/test_table.h"

namespace validate {

namespace {

// Runs each effect of the component through 240 processing calls with random formats, block sizes
// and noise while the component's heap blocks are guarded. The guard is built on the loaded module
// and lives until the test ends, so making and releasing instances and the client calls at the end
// run under it too. Overruns that guarded_heap has gathered by then are turned into failures, one
// for each.
const uint32_t guard_rates[] = {8000, 22050, 44100, 48000, 96000, 192000};

void test_heap_guards(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  const guarded_heap guard(c.module());
  if (guard.guarded().empty()) {
    found.note("the component imports none of msvcrt.dll's heap functions or operator new and delete: nothing guarded");
    return;
  }
  random rng(found.seed());
  module_client_interface& client = c.component().client();
  quiet_abort abort;
  for (const effect_info& e : c.effects()) {
    host_string name;
    call("display_name", [&] { e.entry->display_name(name); });
    auto fx = fresh(e);
    format f{2, 44100};
    for (int k = 0; k < 240; ++k) {
      // True at k = 0 as well, so the stereo format above is replaced before use; 240 calls give
      // 12 draws, each kept for 20 calls.
      if (k % 20 == 0) f = {rng.between(1, 8), guard_rates[rng.between(0, sizeof guard_rates / sizeof guard_rates[0] - 1)]};
      guarded_list list;
      for (uint32_t b = rng.between(1, 3); b > 0; --b) {
        // A draw of 0 makes a one-frame block, a size the range up to 8192 would seldom give.
        const uint32_t frames = rng.between(0, 9) == 0 ? 1 : rng.between(1, 8192);
        const std::vector<float> samples = noise(rng, static_cast<std::size_t>(frames) * f.channels);
        list.append().fill(samples.data(), frames, f.channels, f.rate, default_mask(f.channels));
      }
      // The flag goes with calls 59, 119, 179 and 239, while drop_state follows calls 49, 99, 149
      // and 199, so the instance has to process on after both.
      fx->run(list, k % 60 == 59 ? dsp::flag_end_of_playback : 0, found, k % 5 == 0);
      fx->latency();
      if (k % 50 == 49) call("drop_state", [&] { fx->effect->drop_state(); });
    }
    call("release", [&] {
      fx->effect = nullptr;
      fx->effect_v2 = nullptr;
    });
  }
  memory_writer saved;
  call("save_config", [&] { client.save_config(&saved, abort); });
  memory_reader back(saved.all());
  call("load_config", [&] { client.load_config(&back, abort); });
  const std::string path = to_utf8(component);
  call("set_module_location", [&] { client.set_module_location(path.c_str(), c.component().file_name().c_str()); });
  for (const std::string& overrun : guarded_heap::overruns()) found.fail("the component made " + overrun);
  found.note(std::to_string(guarded_heap::blocks_made()) + " heap blocks against no-access pages (" + guard.guarded() + ")");
}

}  // namespace

void add_level4_memory_tests(std::vector<test_case>& tests) {
  tests.push_back({"heap-guards", 4,
                   "the component's own heap blocks against no-access pages: a write past one faults in its call",
                   test_heap_guards, "O-own-memory"});
}

}  // namespace validate
