#pragma once
// The benchmarks' own host: blocks, a block list that recycles the blocks it hands out, a
// preset, an abort signal and a configuration stream, all declared from the host's side of the
// interfaces. Shared by the program that loads the built DLL and by the native one.

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "player/player_kit/host_chunk.h"
#include "player/player_kit/memory_streams.h"
#include "audio/abort_callback.h"
#include "audio/audio_chunk.h"
#include "audio/dsp.h"
#include "audio/dsp_entry.h"
#include "audio/dsp_preset.h"
#include "host/host_objects.h"
#include "module/module_client.h"
#include "services/interface_guids.h"
#include "services/service_base.h"
#include "services/service_factory.h"
#include "tests/support/vector_preset.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace bench {

// A preset of the bench's own, as a host would make it.
using preset = vector_preset;

// The player kit's blocks; reusing one for blocks of one size takes no memory.
using chunk = host_chunk;

// The block list of one processing call, the player kit's: removed blocks go to a pool that
// insert_at draws from, so a steady stream of calls takes no memory.
using chunk_list_impl = host_chunk_list;

// Appends a block of `frames` with a copy of `samples` (stereo gets mask 3).
inline host_chunk& add_block(host_chunk_list& list, const std::vector<float>& samples, uint32_t frames,
                             uint32_t channels, uint32_t rate) {
  host_chunk& block = list.append();
  block.prepare(frames, channels, rate, channels == 2 ? 3 : 0);
  std::copy(samples.begin(), samples.end(), block.sample_data());
  return block;
}

// Sets the two samples of every one-frame stereo block back to where the walk started.
inline void reset_walk(host_chunk_list& list) {
  for (uint32_t i = 0; i < list.block_count(); ++i) {
    float* s = list.at(i).sample_data();
    s[0] = 0.25f, s[1] = -0.25f;
  }
}


// The host's abort signal, never raised.
class abort_signal final : public trelvo_io::abort_callback {
 public:
#if defined(_WIN32)
  abort_signal() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~abort_signal() { CloseHandle(event_); }
#else
  abort_signal() = default;
#endif
  abort_signal(const abort_signal&) = delete;
  abort_signal& operator=(const abort_signal&) = delete;
  bool abort_requested() override { return false; }
  HANDLE abort_event() override { return event_; }

 private:
  HANDLE event_ = nullptr;
};

// A configuration stream in memory, read without a copy and without recording its calls.
struct reader : player_kit::memory_reader<> {
  explicit reader(const std::vector<uint8_t>& data) : player_kit::memory_reader<>(player_kit::borrowed, data) { recording = false; }
};

// `count` records of variables the module does not know, with payloads of 0 to 60 bytes.
inline std::vector<uint8_t> unknown_records(uint32_t count) {
  std::vector<uint8_t> stream;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t key[16];
    for (int b = 0; b < 16; ++b) key[b] = static_cast<uint8_t>(i * 131u + static_cast<uint32_t>(b) * 17u + 1u);
    const uint32_t size = (i * 7u) % 61u;
    stream.insert(stream.end(), key, key + 16);
    for (int b = 0; b < 4; ++b) stream.push_back(static_cast<uint8_t>(size >> (8 * b)));
    stream.insert(stream.end(), size, static_cast<uint8_t>(i));
  }
  return stream;
}

// What a host does with a configuration stream it hands on, without the module: every key
// read, every size read, every payload skipped. The floor under load_config. Not inlined, so
// that it calls the reader through its table as the module does.
__attribute__((noinline)) inline void walk_records(stream_reader& in, trelvo_io::abort_callback& abort) {
  uint8_t key[16], size_bytes[4];
  while (in.read_some(key, 16, abort) == 16) {
    in.read_exact(size_bytes, 4, abort);
    const uint32_t size = size_bytes[0] | (size_bytes[1] << 8) | (size_bytes[2] << 16) |
                          (static_cast<uint32_t>(size_bytes[3]) << 24);
    in.skip_exact(size, abort);
  }
}

// The host's own pass over a block list, asking each block what the effect base asks before
// process_block: the floor under the base's walk. Returns a sum so that nothing is dropped.
__attribute__((noinline)) inline uint64_t walk_list(chunk_list& list) {
  uint64_t sum = 0;
  for (uint32_t i = 0; i < list.block_count(); ++i) {
    const audio_chunk* c = list.block_at(i);
    sum += c->channel_count() + c->get_sample_rate() + c->frame_count();
  }
  return sum;
}

// The strength filter written straight from its description: forwards, frame by frame,
// channel by channel, the previous input of each channel in `history`.
inline void straightforward_filter(float* samples, uint32_t frames, uint32_t channels, float* history,
                                   float strength) {
  const double factor = static_cast<double>(strength);
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t c = 0; c < channels; ++c, ++samples) {
      const float x = *samples;
      const float d = x - history[c];
      *samples = static_cast<float>(static_cast<double>(d) * factor + static_cast<double>(x));
      history[c] = x;
    }
  }
}

// Music-like test audio: a few sines with a little noise, in [−1, 1].
inline std::vector<float> test_audio(std::size_t samples) {
  std::vector<float> out(samples);
  uint32_t noise = 12345;
  double phase = 0.0;
  for (std::size_t i = 0; i < samples; ++i) {
    noise = noise * 1664525u + 1013904223u;
    phase += 0.0123;
    const double tone = 0.4 * __builtin_sin(phase) + 0.2 * __builtin_sin(phase * 3.7);
    out[i] = static_cast<float>(tone + (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.2);
  }
  return out;
}

// The strength effect's preset for `percent`.
inline preset strength_preset(int32_t percent) {
  const auto v = static_cast<uint32_t>(percent);
  return preset(GUID{0x7F6BAF16, 0x1B65, 0x40A4, {0x09, 0x99, 0x73, 0x60, 0xA7, 0x53, 0x73, 0x6F}},
                {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                 static_cast<uint8_t>(v >> 24)});
}

inline preset delay_preset() {
  return preset(GUID{0x22BA0124, 0x5DDB, 0x42EE, {0xB5, 0x2A, 0xC9, 0x33, 0x89, 0x5A, 0xF0, 0x99}}, {});
}

// The effect that the component's descriptor for `preset`'s owner makes, found by walking the
// factory list as a host does; empty if no descriptor takes the preset.
inline service_ref<dsp_v2> make_effect(module_client_interface& client, const dsp_preset& settings) {
  for (service_factory_base* f = client.get_factory_list(); f != nullptr; f = f->next) {
    if (!(*f->service_class_guid == interface_guids::dsp_entry)) continue;
    service_ref<service_base> instance;
    f->create_instance(instance);
    const service_ref<dsp_entry> entry = query_service<dsp_entry>(instance.get());
    if (!entry || !(entry->effect_guid() == settings.owner_guid())) continue;
    service_ref<dsp> effect;
    if (!entry->create_effect(effect, settings)) continue;
    return query_service<dsp_v2>(effect.get());
  }
  return service_ref<dsp_v2>();
}

}  // namespace bench
