#include "player/validator/harness/effect_driver.h"

#include "foundation/platform_types.h"

#include <cmath>
#include <string>
#include <utility>

#include "player/player_kit/win32/component_timeout.h"
#include "player/validator/harness/component_under_test.h"
#include "player/validator/probes/wait_counter.h"

namespace validate {

effect_driver::effect_driver(service_ref<dsp> e, std::string n)
    : effect(std::move(e)), name(std::move(n)), call_name("processing of \"" + name + "\""), track_ref(&track) {
  const component_call call("query of \"" + name + "\"");
  host_boundary::call_module([&] { effect_v2 = query_service<dsp_v2>(effect.get()); });
}

namespace {

bool all_tame(guarded_list& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    host_chunk& block = list.at(i);
    if (block.is_empty()) continue;
    const float* data = block.sample_data();
    for (uint64_t k = 0, n = block.wanted_samples(); k < n; ++k)
      if (!(std::fabs(data[k]) <= tame_input_limit)) return false;  // NaN fails too
  }
  return true;
}

// "" when every sample of the list is finite, else where the first other one is.
std::string first_non_finite(guarded_list& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    host_chunk& block = list.at(i);
    if (block.is_empty()) continue;
    const float* data = block.sample_data();
    const uint32_t channels = block.channel_count();
    for (uint64_t k = 0, n = block.wanted_samples(); k < n; ++k) {
      if (std::isfinite(data[k])) continue;
      return std::string(std::isnan(data[k]) ? "NaN"
                         : data[k] > 0       ? "+infinity"
                                             : "-infinity") +
             " in block " + std::to_string(i + 1) + ", frame " + std::to_string(k / channels) + ", channel " +
             std::to_string(k % channels);
    }
  }
  return "";
}

}  // namespace

void effect_driver::run(guarded_list& list, uint32_t flags, findings& found, bool use_process) {
  tame = tame && all_tame(list);
  {
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    const component_call call(&call_name);
    // Opened after the time box's scope and closed before it: the time box's lock, which its thread
    // may hold a moment, is the host's wait, not the component's.
    const wait_counter::watching watch(waits);
    QueryPerformanceCounter(&start);
    host_boundary::call_module([&] {
      if (effect_v2 && !use_process)
        effect_v2->process_abortable(list, track_ref, flags, abort);
      else
        effect->process(list, track_ref, flags);
    });
    QueryPerformanceCounter(&end);
    last_call_seconds = static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
  }
  if (!list.misuse().empty()) throw test_stop{"\"" + name + "\" " + list.misuse()};
  for (std::size_t i = 0; i < list.size(); ++i) {
    host_chunk& block = list.at(i);
    if (!block.guards_intact())
      throw test_stop{"\"" + name + "\" wrote outside the storage of block " + std::to_string(i + 1) + " (" +
                      std::to_string(block.sample_capacity()) + " samples): a guard sample around it changed"};
    if (!block.is_empty() && block.sample_capacity() < block.wanted_samples())
      throw test_stop{"\"" + name + "\" left block " + std::to_string(i + 1) + " with " +
                      std::to_string(block.frame_count()) + " frames of " + std::to_string(block.channel_count()) +
                      " channels in storage of " + std::to_string(block.sample_capacity()) + " samples"};
  }
  if (tame) {
    const std::string bad = first_non_finite(list);
    if (!bad.empty())
      throw test_stop{"\"" + name + "\" turned finite input into " + bad +
                      " (every sample it was given since it was made is finite, of magnitude " +
                      std::to_string(static_cast<int>(tame_input_limit)) + " at most)"};
  }
  (void)found;
}

double effect_driver::latency() {
  const component_call call("latency_seconds of \"" + name + "\"");
  return host_boundary::call_module([&] { return effect->latency_seconds(); });
}

void append_audio(guarded_list& list, list_audio& out) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    host_chunk& block = list.at(i);
    if (block.is_empty()) continue;
    const float* data = block.sample_data();
    out.samples.insert(out.samples.end(), data, data + block.wanted_samples());
    out.frames += block.frame_count();
    out.channels = block.channel_count();
  }
}

}  // namespace validate
