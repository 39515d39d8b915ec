// Both effects over random sequences of host blocks: channel counts 0 to 16 (now and then far
// more), any frame counts and rates, and storage that need not agree with the counts (shorter,
// longer, none, or a null data pointer). Every call is replayed against the reference models and
// a model of the effect base's walk over the list; the blocks that come out, the latency and the
// failures (a bounded heap refuses large requests) must agree.
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "audio/abort_callback.h"
#include "audio/abort_callback_impl.h"
#include "audio/dsp_preset.h"
#include "audio/dsp_preset_impl.h"
#include "effects/dsp_zelkin.h"
#include "effects/dsp_zelkin_nopreset.h"
#include "effects/strength_params.h"
#include "fuzz/fuzz_support.h"
#include "host/host_objects.h"
#include "tests/support/reference_models.h"

namespace {

constexpr std::size_t heap_limit = 1u << 20;  // the host's heap refuses larger requests: a few big blocks, fast runs

// A host block: its storage and its counts are independent, as a host may make them. Kept apart
// from the player kit's blocks: it can also hold storage while handing out no data pointer, which no
// real host's block does and the kit's should not.
class fuzz_chunk final : public audio_chunk {
 public:
  const float* sample_data() const override { return null_data || storage.empty() ? nullptr : storage.data(); }
  float* sample_data() override { return null_data || storage.empty() ? nullptr : storage.data(); }
  uint32_t sample_capacity() const override { return static_cast<uint32_t>(storage.size()); }
  void resize_samples(uint32_t n) override {
    storage.resize(n);
    null_data = false;
  }
  uint32_t get_sample_rate() const override { return rate; }
  void set_sample_rate(uint32_t r) override { rate = r; }
  uint32_t channel_count() const override { return channels; }
  uint32_t channel_mask() const override { return mask; }
  void set_channel_layout(uint32_t count, uint32_t config) override {
    channels = count;
    mask = config;
  }
  uint32_t frame_count() const override { return frames; }
  void set_frame_count(uint32_t count) override { frames = count; }

  reference::block as_block() const { return {storage, frames, channels, rate, mask}; }

  std::vector<float> storage;
  bool null_data = false;
  uint32_t frames = 0, channels = 0, rate = 0, mask = 0;
};

class host_list final : public chunk_list {
 public:
  uint32_t block_count() override { return static_cast<uint32_t>(blocks.size()); }
  audio_chunk* block_at(uint32_t index) override { return index < blocks.size() ? blocks[index].get() : nullptr; }
  void remove_at(uint32_t index) override {
    if (index < blocks.size()) blocks.erase(blocks.begin() + index);
  }
  void unused_operation() override { FUZZ_CHECK(false, "the unused slot was called"); }
  audio_chunk* insert_at(uint32_t index, uint32_t /*hint*/) override {
    if (index > blocks.size()) return nullptr;
    blocks.insert(blocks.begin() + index, std::make_unique<fuzz_chunk>());
    return blocks[index].get();
  }
  std::vector<std::unique_ptr<fuzz_chunk>> blocks;
};

// Equal bits, or both NaN: a NaN's payload is not part of the contract.
bool same_samples(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!reference::same_bits(a[i], b[i]) && !(std::isnan(a[i]) && std::isnan(b[i]))) return false;
  }
  return true;
}

bool same_block(const fuzz_chunk& c, const reference::block& b) {
  return c.frames == b.frames && c.channels == b.channels && c.rate == b.rate && c.mask == b.mask &&
         same_samples(c.storage, b.samples);
}

struct input_block {
  reference::block b;
  bool null_data;
};

input_block random_block(fuzz_input& in) {
  input_block x{};
  const uint8_t shape = in.byte();
  x.b.channels = (shape & 0xC0) == 0xC0 && in.byte() == 0 ? in.u32() : in.between(0, 16);
  x.b.frames = (shape & 0x30) == 0x30 ? in.u32() : in.between(0, 300);
  x.b.rate = (shape & 0x08) != 0 ? in.u32() : (in.byte() % 4 == 0 ? 0 : 44100);
  x.b.mask = in.u16();
  // Storage: as the counts say, shorter, longer, none, or there but without a data pointer.
  const uint64_t counted = static_cast<uint64_t>(x.b.frames) * x.b.channels;
  uint64_t held = counted;
  switch (shape & 7) {
    case 0:
      held = 0;
      break;
    case 1:
      held = counted / 2;
      break;
    case 2:
      held = counted + in.between(1, 40);
      break;
    case 3:
      held = in.between(0, 200);
      break;
    case 4:
      x.null_data = true;
      held = in.between(1, 64);
      break;
    default:
      break;
  }
  if (held > 4096) held = in.between(0, 4096);  // the host's own blocks stay small
  x.b.samples.resize(static_cast<std::size_t>(held));
  const bool from_input = in.flag();
  for (std::size_t i = 0; i < x.b.samples.size(); ++i) {
    x.b.samples[i] = from_input ? in.sample() : static_cast<float>(i % 61) * 0.03125f - 0.9f;
  }
  return x;
}

// One non-empty block for the strength model, or false when its history cannot be had.
bool history_fits(uint32_t channels, std::size_t history_channels) {
  if (channels == history_channels) return true;
  const uint64_t bytes = static_cast<uint64_t>(channels) * 4;
  return bytes <= UINT32_MAX && bytes <= heap_limit;
}

bool copy_fits(const reference::block& b) {
  const uint64_t n = static_cast<uint64_t>(b.frames) * b.channels;
  return n <= UINT32_MAX && n * 4 <= UINT32_MAX && n * 4 <= heap_limit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz_input in(data, size);
  const fuzz_heap heap(heap_limit);
  {
    const auto percent = static_cast<int32_t>(in.byte() < 200 ? static_cast<int32_t>(in.between(0, 250)) - 50
                                                              : static_cast<int32_t>(in.u32()));
    dsp_preset_impl preset;
    strength_params(percent).write_to_preset(preset);
    service_impl_t<dsp_zelkin> strength(preset);
    service_impl_t<dsp_zelkin_nopreset> delay;
    reference::strength_model strength_model(reference::strength_of(percent));
    reference::delay_model delay_model;
    std::size_t history_channels = 0;  // what the model's history is sized for
    trelvo_io::abort_callback_impl abort;
    const service_ref<track_handle> track;

    for (int call = 0; !in.empty() && call < 64; ++call) {
      std::vector<input_block> blocks(in.between(0, 6));
      for (input_block& b : blocks) b = random_block(in);
      const uint8_t how = in.byte();
      const uint32_t flags = how & 3;
      const bool abortable = (how & 4) != 0;
      if ((how & 8) != 0) {
        strength.drop_state();
        delay.drop_state();
        delay_model.drop();
      }

      host_list to_strength, to_delay;
      for (const input_block& x : blocks) {
        for (host_list* list : {&to_strength, &to_delay}) {
          auto c = std::make_unique<fuzz_chunk>();
          c->storage = x.b.samples;
          c->null_data = x.null_data;
          c->frames = x.b.frames;
          c->channels = x.b.channels;
          c->rate = x.b.rate;
          c->mask = x.b.mask;
          list->blocks.push_back(std::move(c));
        }
      }

      // The strength effect: every non-empty block in place, in order, until a history
      // cannot be had; that block and the rest stay as they came.
      bool strength_refused = false;
      try {
        if (abortable) {
          strength.process_abortable(to_strength, track, flags, abort);
        } else {
          strength.process(to_strength, track, flags);
        }
      } catch (const std::bad_alloc&) {
        strength_refused = true;
      }
      std::vector<reference::block> want;
      bool model_refused = false;
      for (const input_block& x : blocks) {
        if (x.b.has_no_audio()) continue;
        reference::block b = x.b;
        if (!model_refused) {
          if (!history_fits(b.channels, history_channels)) {
            model_refused = true;
          } else {
            history_channels = b.channels;
            strength_model.process(x.null_data ? nullptr : b.samples.data(), static_cast<uint32_t>(b.samples.size()),
                                   b.frames, b.channels);
          }
        }
        want.push_back(b);
      }
      FUZZ_CHECK(strength_refused == model_refused, "call %d: strength refused %d, want %d", call, strength_refused,
                 model_refused);
      if (model_refused) {
        // The list keeps the empty blocks it had not reached yet; compare the non-empty ones.
        std::vector<fuzz_chunk*> kept;
        for (auto& c : to_strength.blocks) {
          if (!c->has_no_audio()) kept.push_back(c.get());
        }
        FUZZ_CHECK(kept.size() == want.size(), "call %d: %zu strength blocks, want %zu", call, kept.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
          FUZZ_CHECK(same_block(*kept[i], want[i]), "call %d: strength block %zu differs", call, i);
        }
      } else {
        FUZZ_CHECK(to_strength.blocks.size() == want.size(), "call %d: %zu strength blocks, want %zu", call,
                   to_strength.blocks.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
          FUZZ_CHECK(same_block(*to_strength.blocks[i], want[i]), "call %d: strength block %zu differs", call, i);
        }
      }
      FUZZ_CHECK(strength.latency_seconds() == 0.0, "call %d: strength latency", call);

      // The delay effect: each non-empty block out in the place of the next; a copy that
      // cannot be had stops the walk with the held block put out in front of the current one.
      bool delay_refused = false;
      try {
        if (abortable) {
          delay.process_abortable(to_delay, track, flags, abort);
        } else {
          delay.process(to_delay, track, flags);
        }
      } catch (const std::bad_alloc&) {
        delay_refused = true;
      }
      std::vector<reference::block> out;
      bool model_delay_refused = false;
      std::size_t i = 0;
      for (; i < blocks.size(); ++i) {
        const reference::block& b = blocks[i].b;
        if (b.has_no_audio()) continue;
        if (delay_model.holding()) out.push_back(delay_model.held());
        reference::block stored = b;
        if (blocks[i].null_data) stored.samples.clear();  // nothing to read: silence
        if (!copy_fits(b)) {
          model_delay_refused = true;
          break;
        }
        reference::block ignored;
        delay_model.exchange(stored, ignored);
      }
      if (model_delay_refused) {
        for (; i < blocks.size(); ++i) out.push_back(blocks[i].b);  // the current block and the rest, as they came
      } else if ((flags & dsp::flag_end_of_playback) != 0) {
        delay_model.drop();
      }
      FUZZ_CHECK(delay_refused == model_delay_refused, "call %d: delay refused %d, want %d", call, delay_refused,
                 model_delay_refused);
      FUZZ_CHECK(to_delay.blocks.size() == out.size(), "call %d: %zu delay blocks, want %zu", call,
                 to_delay.blocks.size(), out.size());
      for (std::size_t k = 0; k < out.size(); ++k) {
        FUZZ_CHECK(same_block(*to_delay.blocks[k], out[k]), "call %d: delay block %zu differs", call, k);
      }
      FUZZ_CHECK(delay.latency_seconds() == delay_model.latency(), "call %d: latency %g, want %g", call,
                 delay.latency_seconds(), delay_model.latency());
      FUZZ_CHECK(delay.is_holding() == delay_model.holding(), "call %d: holding", call);
    }
  }
  FUZZ_CHECK(fuzz_heap::live == 0, "%ld blocks left", fuzz_heap::live);
  return 0;
}
