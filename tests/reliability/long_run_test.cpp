// A long run: an hour of audio (44.1 kHz stereo for the most part) through both effects in
// blocks of random sizes with format changes now and then, every sample checked against the
// reference models, and the effects' memory flat from start to end. Under the sanitizers of the
// native configuration the run is shorter; the product configuration runs the whole hour.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/abort_callback_impl.h"
#include "effects/dsp_zelkin.h"
#include "effects/dsp_zelkin_nopreset.h"
#include "foundation/block.h"
#include "tests/support/effect_test_support.h"
#include "tests/support/reference_models.h"

namespace {

#if defined(_WIN32)
constexpr double run_seconds = 3600.0;
#else
constexpr double run_seconds = 120.0;
#endif

// Counts the bytes behind the block functions and their peak. A size header keeps it exact.
struct metered_heap {
  static inline std::atomic<uint64_t> live_bytes{0}, peak_bytes{0}, live_blocks{0}, requests{0};

  static void note_growth(uint64_t grown) {
    const uint64_t now = live_bytes += grown;
    uint64_t peak = peak_bytes;
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
  }
  static void* allocate(std::size_t bytes) {
    ++requests;
    auto* p = static_cast<uint64_t*>(std::malloc(bytes + 16));
    if (p == nullptr) return nullptr;
    *p = bytes;
    ++live_blocks;
    note_growth(bytes);
    return p + 2;
  }
  static void* reallocate(void* block, std::size_t bytes) {
    ++requests;
    uint64_t* head = static_cast<uint64_t*>(block) - 2;
    const uint64_t old = *head;
    auto* p = static_cast<uint64_t*>(std::realloc(head, bytes + 16));
    if (p == nullptr) return nullptr;
    *p = bytes;
    live_bytes -= old;
    note_growth(bytes);
    return p + 2;
  }
  static void release(void* block) {
    uint64_t* head = static_cast<uint64_t*>(block) - 2;
    live_bytes -= *head;
    --live_blocks;
    std::free(head);
  }
  static inline const corvil::block_heap table = {allocate, reallocate, release};
};

struct format {
  uint32_t channels, rate;
};

TEST(LongRun, AnHourOfAudioThroughBothEffectsMatchesTheModelsWithFlatMemory) {
  const corvil::block_heap* previous = corvil::set_block_heap(&metered_heap::table);
  {
    reference::signal_source src(3600);
    // A pool of samples of every kind; blocks are cut from it at random places.
    std::vector<float> pool(1u << 20);
    for (float& x : pool) x = src.sample();

    service_impl_t<dsp_zelkin> strength(strength_preset(130));
    service_impl_t<dsp_zelkin_nopreset> delay;
    reference::strength_model strength_model(reference::strength_of(130));
    reference::delay_model delay_model;
    trelvo_io::abort_callback_impl abort;

    const format formats[] = {{2, 44100}, {2, 44100}, {2, 44100}, {2, 44100}, {1, 44100},
                              {2, 48000}, {6, 48000}, {2, 96000}, {1, 22050}, {8, 44100}};
    format now = formats[0];
    double seconds = 0.0;
    uint64_t frames_total = 0, blocks_total = 0, calls = 0, changes = 0, mismatches = 0;
    uint64_t state_peak = 0;  // the most the effects held between calls
    std::vector<reference::block> in;
    while (seconds < run_seconds) {
      // One call: one to four blocks, now and then a new format or an end of track.
      in.clear();
      test_chunk_list to_strength, to_delay;
      for (uint32_t n = src.between(1, 4); n > 0; --n) {
        if (src.between(0, 99) == 0) {
          now = formats[src.between(0, 9)];
          ++changes;
        }
        reference::block b;
        const uint32_t kind = src.between(0, 19);
        b.frames = kind == 0 ? src.between(1, 16) : kind == 1 ? src.between(4097, 16384) : src.between(256, 4096);
        b.channels = now.channels;
        b.rate = now.rate;
        b.mask = audio_chunk::default_channel_mask(now.channels);
        const std::size_t n_samples = std::size_t(b.frames) * b.channels;
        const std::size_t at = src.between(0, uint32_t(pool.size() - n_samples));
        b.samples.assign(pool.begin() + at, pool.begin() + at + n_samples);
        to_strength.add(make_chunk(b.frames, b.channels, b.rate, b.samples));
        to_delay.add(make_chunk(b.frames, b.channels, b.rate, b.samples));
        seconds += static_cast<double>(b.frames) / b.rate;
        frames_total += b.frames;
        ++blocks_total;
        in.push_back(std::move(b));
      }
      const uint32_t flags = src.between(0, 99) == 0 ? dsp::flag_end_of_track : 0;
      strength.process_abortable(to_strength, no_track(), flags, abort);
      delay.process_abortable(to_delay, no_track(), flags, abort);
      ++calls;

      std::size_t out = 0;
      for (std::size_t i = 0; i < in.size(); ++i) {
        reference::block held;
        if (delay_model.exchange(in[i], held)) {
          const bool same = out < to_delay.size() && reference::same_bits(samples_of(to_delay.at(out)), held.samples) &&
                            to_delay.at(out).get_sample_rate() == held.rate &&
                            to_delay.at(out).channel_count() == held.channels;
          if (!same) ++mismatches;
          ++out;
        }
        strength_model.process(in[i]);
        if (!reference::same_bits(samples_of(to_strength.at(i)), in[i].samples)) ++mismatches;
      }
      if (out != to_delay.size()) ++mismatches;
      if (mismatches != 0) break;

      // Between calls only the effects' own state is live: one history, one held block.
      to_strength.blocks.clear();
      to_delay.blocks.clear();
      const uint64_t held_bytes = 4ull * delay_model.held().samples.size() + 4ull * in.back().channels;
      if (metered_heap::live_blocks != 2 || metered_heap::live_bytes != held_bytes) ++mismatches;
      if (metered_heap::live_bytes > state_peak) state_peak = metered_heap::live_bytes;
    }
    EXPECT_EQ(mismatches, 0u) << "after " << calls << " calls";
    EXPECT_GE(seconds, run_seconds);
    EXPECT_GT(changes, 10u);
    // The largest block is 16384 frames of 8 channels: what the effects keep never passes one
    // such block and its history.
    EXPECT_LE(state_peak, 4ull * (16384 * 8 + 8));
    std::printf("[ long run ] %.0f s of audio: %llu frames in %llu blocks over %llu calls, %llu format changes; "
                "effects' state at most %llu bytes, all blocks at most %llu bytes live\n",
                seconds, static_cast<unsigned long long>(frames_total), static_cast<unsigned long long>(blocks_total),
                static_cast<unsigned long long>(calls), static_cast<unsigned long long>(changes),
                static_cast<unsigned long long>(state_peak),
                static_cast<unsigned long long>(metered_heap::peak_bytes.load()));
  }
  corvil::set_block_heap(previous);
  EXPECT_EQ(metered_heap::live_blocks, 0u);
}

}  // namespace
