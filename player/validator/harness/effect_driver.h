#pragma once
// An effect instance driven as a player drives it, with the host's checks after every processing
// call, and the audio of a block list.

#include <cstdint>
#include <string>
#include <vector>

#include "audio/dsp.h"
#include "player/player_kit/guarded_list.h"
#include "player/validator/harness/findings.h"
#include "player/validator/harness/host_objects.h"
#include "services/service_base.h"

namespace validate {

class wait_counter;

// The largest input sample, in magnitude, after which an effect's output must still be finite: 12 dB
// over full scale, where no gain of an effect reaches the largest float.
constexpr float tame_input_limit = 4.0f;

// One processing call, as a player makes it (process_abortable when the effect is a dsp_v2),
// then the host's checks: guard samples, storage that holds what the counts say, the list, and
// while every sample the instance was given is finite and tame, that none comes out NaN or
// infinite. A broken rule ends the test (test_stop), naming the effect.
struct effect_driver {
  effect_driver(service_ref<dsp> e, std::string n);
  void run(guarded_list& list, uint32_t flags, findings& found, bool use_process = false);
  double latency();

  service_ref<dsp> effect;
  service_ref<dsp_v2> effect_v2;
  std::string name;
  std::string call_name;
  wait_counter* waits = nullptr;  // when set, counts the waits of the processing calls themselves
  validate_track track;
  service_ref<track_handle> track_ref;
  quiet_abort abort;
  bool tame = true;                // every input so far finite and within tame_input_limit
  double last_call_seconds = 0.0;  // the component's part of the last run
};

// The samples of every non-empty block of the list, in order, with their frame count.
struct list_audio {
  std::vector<float> samples;
  uint64_t frames = 0;
  uint32_t channels = 0;
};
void append_audio(guarded_list& list, list_audio& out);

}  // namespace validate
