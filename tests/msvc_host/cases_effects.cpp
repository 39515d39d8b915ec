// Both effects run on the host's own blocks and lists, checked bit for bit against what they
// are to compute: the strength effect y = x + s·(x − previous x) per channel, the delay effect
// each block one block late, with the effects' other slots (double latency, bool notice).

#include "tests/msvc_host/cases.h"

namespace {

constexpr uint32_t max_samples = 2048;
float input[max_samples];
float expected[max_samples];

// Deterministic samples in [−1.5, 1.5), with zeros, a tiny and a huge value mixed in so that
// every path of the component's inner loop is taken.
struct sample_source {
  uint32_t state;
  float next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    switch (state % 61) {
      case 0: return 0.0f;
      case 1: return 1e-30f;
      case 2: return -3e30f;
      default: return static_cast<float>(static_cast<int32_t>(state)) * (1.5f / 2147483648.0f);
    }
  }
  void fill(float* to, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) to[i] = next();
  }
};

// The strength effect's arithmetic: the strength is percent × 0.01 in double, stored as float;
// d = x − previous in float; y = d × s + x in double, rounded to float.
struct strength_model {
  float strength;
  float history[8] = {};
  uint32_t channels = 0;

  explicit strength_model(int32_t percent) : strength(static_cast<float>(static_cast<double>(percent) * 0.01)) {}
  void run(float* samples, uint32_t frames, uint32_t channel_count) {
    if (channel_count != channels) {
      channels = channel_count;
      for (float& h : history) h = 0.0f;
    }
    for (uint32_t f = 0; f < frames; ++f) {
      for (uint32_t c = 0; c < channels; ++c) {
        float& x = samples[f * channels + c];
        const float d = x - history[c];
        history[c] = x;
        x = static_cast<float>(static_cast<double>(d) * static_cast<double>(strength) + static_cast<double>(x));
      }
    }
  }
};

// The first sample that differs from `want`, or −1.
int first_difference(const float* got, const float* want, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (memcmp(&got[i], &want[i], sizeof(float)) != 0) return static_cast<int>(i);
  return -1;
}

dsp_v2* create_effect(case_context& ctx, int factory, const dsp_preset& preset) {
  service_ref effect = {nullptr};
  if (!ctx.dll->descriptor(factory)->create_effect(effect, preset) || effect.object == nullptr) return nullptr;
  service_ref v2 = {nullptr};
  if (!effect.object->query(v2, guids::dsp_v2) || v2.object != effect.object) return nullptr;
  effect.object->release();  // the query's reference keeps it
  return static_cast<dsp_v2*>(v2.object);
}

void strength_bit_exact(case_context& ctx) {
  const int32_t percents[] = {100, 150, -50, 37, 0, 200, 7, 1000};
  struct block {
    uint32_t frames, channels, rate;
  };
  // Two runs of stereo blocks (the history carries over), then a mono block (it is reset).
  const block blocks[] = {{1, 2, 44100}, {37, 2, 44100}, {300, 2, 48000}, {129, 1, 8000}};
  const service_ref no_track = {nullptr};
  for (int32_t percent : percents) {
    player_preset preset(guids::with_presets, percent);
    dsp_v2* effect = create_effect(ctx, with_presets_factory, preset);
    REQUIRE(effect != nullptr, "no strength effect for %d %%", percent);
    const void* table = table_of(effect);
    REQUIRE(effect->latency_seconds() == 0.0, "latency %.17g", effect->latency_seconds());
    REQUIRE(!effect->wants_track_end_notice(), "wants_track_end_notice answered true");
    strength_model model(percent);
    sample_source source = {0x1234567u + static_cast<uint32_t>(percent)};
    for (uint32_t b = 0; b < sizeof blocks / sizeof blocks[0]; ++b) {
      const block& k = blocks[b];
      const uint32_t n = k.frames * k.channels;
      source.fill(input, n);
      memcpy(expected, input, n * sizeof(float));
      model.run(expected, k.frames, k.channels);
      player_chunk_list list;
      player_chunk& chunk = list.add(input, k.frames, k.channels, k.rate, 3);
      const void* chunk_table = table_of(&chunk);
      player_abort abort;
      if (b % 2 == 0) {
        effect->process_abortable(list, no_track, 0, abort);
      } else {
        effect->process(list, no_track, dsp::end_of_track);
      }
      REQUIRE(list.count() == 1 && table_of(&chunk) == chunk_table, "%d %%, block %u: the list or block changed",
              percent, b);
      REQUIRE(chunk.frames == k.frames && chunk.channels == k.channels && chunk.rate == k.rate,
              "%d %%, block %u: the format changed", percent, b);
      const int at = first_difference(chunk.sample_data(), expected, n);
      REQUIRE(at < 0, "%d %%, block %u, sample %d: %.9g from %.9g, expected %.9g", percent, b, at,
              chunk.sample_data()[at], input[at], expected[at]);
    }
    REQUIRE(table_of(effect) == table, "the effect's table pointer changed");
    REQUIRE(effect->release() == 0, "the effect is still referenced after its last release");
  }
}

// One block as the host hands it in and as it is to come out again.
struct delay_block {
  uint32_t frames, channels, rate, mask;
  uint32_t offset;  // of its samples in `input`
};

bool block_matches(case_context& ctx, player_chunk& got, const delay_block& want, const char* where) {
  if (got.frames != want.frames || got.channels != want.channels || got.rate != want.rate ||
      got.mask != want.mask) {
    ctx.fail("%s: %u frames × %u channels at %u Hz, mask 0x%X; expected %u × %u at %u Hz, mask 0x%X", where,
             got.frames, got.channels, got.rate, got.mask, want.frames, want.channels, want.rate, want.mask);
    return false;
  }
  const uint32_t n = want.frames * want.channels;
  const int at = got.sample_capacity() == n ? first_difference(got.sample_data(), input + want.offset, n) : 0;
  if (got.sample_capacity() != n || at >= 0) {
    ctx.fail("%s: %u samples held, sample %d differs", where, got.sample_capacity(), at);
    return false;
  }
  return true;
}

void delay_bit_exact(case_context& ctx) {
  const delay_block a = {64, 2, 44100, 3, 0}, b = {10, 1, 8000, 4, 128}, c = {5, 6, 48000, 0x3F, 138},
                    d = {33, 2, 22050, 3, 168}, e = {7, 2, 96000, 3, 234};
  sample_source source = {0xC0FFEEu};
  source.fill(input, 248);
  player_preset preset(guids::without_presets, nullptr, 0);
  dsp_v2* effect = create_effect(ctx, without_presets_factory, preset);
  REQUIRE(effect != nullptr, "no delay effect");
  const void* table = table_of(effect);
  const service_ref no_track = {nullptr};
  player_abort abort;
  REQUIRE(!effect->wants_track_end_notice(), "wants_track_end_notice answered true");

  {  // A, an empty block, B, C: A and B come out, C is held.
    player_chunk_list list;
    list.add(input + a.offset, a.frames, a.channels, a.rate, a.mask);
    list.add(input, 0, 2, 44100, 3);
    list.add(input + b.offset, b.frames, b.channels, b.rate, b.mask);
    list.add(input + c.offset, c.frames, c.channels, c.rate, c.mask);
    effect->process_abortable(list, no_track, 0, abort);
    REQUIRE(list.count() == 2, "first run: %u blocks out, expected 2", list.count());
    if (!block_matches(ctx, list.at(0), a, "first run, block 0") || !block_matches(ctx, list.at(1), b, "first run, block 1"))
      return;
    REQUIRE(list.unused_calls == 0, "the list's unused operation was called");
    const double latency = effect->latency_seconds();
    REQUIRE(latency == 5.0 / 48000.0, "latency %.17g holding C, expected %.17g", latency, 5.0 / 48000.0);
  }
  {  // D at the end of a track: C comes out, D is held; the size hint is C's frame count.
    player_chunk_list list;
    list.add(input + d.offset, d.frames, d.channels, d.rate, d.mask);
    effect->process(list, no_track, dsp::end_of_track);
    REQUIRE(list.count() == 1, "second run: %u blocks out, expected 1", list.count());
    if (!block_matches(ctx, list.at(0), c, "second run")) return;
    REQUIRE(list.hint_count == 1 && list.hints[0] == c.frames, "size hint %u, expected %u", list.hints[0], c.frames);
  }
  {  // E at the end of playback: D comes out and E is dropped.
    player_chunk_list list;
    list.add(input + e.offset, e.frames, e.channels, e.rate, e.mask);
    effect->process_abortable(list, no_track, dsp::end_of_playback, abort);
    REQUIRE(list.count() == 1, "third run: %u blocks out, expected 1", list.count());
    if (!block_matches(ctx, list.at(0), d, "third run")) return;
    REQUIRE(effect->latency_seconds() == 0.0, "latency %.17g after the end of playback", effect->latency_seconds());
  }
  {  // Nothing held: A goes in, nothing comes out.
    player_chunk_list list;
    list.add(input + a.offset, a.frames, a.channels, a.rate, a.mask);
    effect->drop_state();
    effect->process_abortable(list, no_track, 0, abort);
    REQUIRE(list.count() == 0, "fourth run: %u blocks out, expected none", list.count());
  }
  REQUIRE(table_of(effect) == table, "the effect's table pointer changed");
  REQUIRE(effect->release() == 0, "the effect is still referenced after its last release");
}

// A player's audio thread that ends inside a call (its own getter calls ExitThread, as a host
// that ends a thread of its own would): the call never returns, and the component, which holds
// no lock across a call, goes on for every other thread: a new strength effect runs bit for bit
// on this one, and both effects are released.
const float ended_input[4] = {0.5f, -0.25f, 0.125f, 1.0f};
const DWORD ended_code = 0x7E;

void end_this_thread(void*) { ExitThread(ended_code); }

DWORD __stdcall call_that_ends(void* effect) {
  player_chunk_list list;
  player_chunk& chunk = list.add(ended_input, 2, 2, 44100, 3);
  chunk.on_frame_count = end_this_thread;
  player_abort abort;
  const service_ref no_track = {nullptr};
  static_cast<dsp_v2*>(effect)->process_abortable(list, no_track, 0, abort);
  return 0;  // the component never asked the block for its frames
}

void thread_ended_inside_process(case_context& ctx) {
  const int32_t percent = 100;
  const player_preset preset(guids::with_presets, &percent, 4);
  dsp_v2* abandoned = create_effect(ctx, with_presets_factory, preset);
  REQUIRE(abandoned != nullptr, "no strength effect");
  HANDLE thread = CreateThread(nullptr, 0, call_that_ends, abandoned, 0, nullptr);
  REQUIRE(thread != nullptr, "no thread for the call");
  const DWORD waited = WaitForSingleObject(thread, 20000);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  REQUIRE(waited == 0 && code == ended_code, "the thread did not end inside the call (wait %lu, exit code 0x%lX)",
          waited, code);
  dsp_v2* fresh = create_effect(ctx, with_presets_factory, preset);
  REQUIRE(fresh != nullptr, "no strength effect after a thread ended inside a call");
  player_chunk_list list;
  player_chunk& chunk = list.add(ended_input, 2, 2, 44100, 3);
  player_abort abort;
  const service_ref no_track = {nullptr};
  fresh->process_abortable(list, no_track, 0, abort);
  const float want[4] = {1.0f, -0.5f, -0.25f, 2.25f};  // x + (x − the channel's previous x), from silence
  REQUIRE(list.count() == 1 && memcmp(chunk.sample_data(), want, sizeof want) == 0,
          "after a thread ended inside a call: %.9g %.9g %.9g %.9g, expected 1 -0.5 -0.25 2.25",
          chunk.sample_data()[0], chunk.sample_data()[1], chunk.sample_data()[2], chunk.sample_data()[3]);
  REQUIRE(fresh->release() == 0, "the new effect is still referenced after its last release");
  abandoned->release();
}

const test_case cases[] = {
    {"strength_bit_exact", strength_bit_exact, true},
    {"delay_bit_exact", delay_bit_exact, true},
    {"thread_ended_inside_process", thread_ended_inside_process, true},
};

}  // namespace

case_group effect_cases() { return {cases, sizeof cases / sizeof cases[0]}; }
