// Level 4, the effects at work, what comes out: random block sequences with guard samples and
// wild inputs, finite output, drop_state, the block split, the latency at several rates, the end
// flags and instances side by side.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

#include "player/validator/levels/audio_helpers.h"
#include "player/validator/processes/player_stack.h"
#include "player/validator/harness/test_support.h"
#include "player/validator/harness/test_table.h"

namespace validate {

namespace {

const uint32_t rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};

// Runs `input` (interleaved, `f`) through the effect in blocks of the sizes `split` gives, then
// silence in blocks of `drain_block` frames until as many frames have come out as went in (at
// most 64 blocks), one block a step; `output` is then the first `frames` frames out.
// `zero_latency` is cleared when the effect reports a latency after any call.
class split_run {
 public:
  // The driver, the input and the split are held by reference and have to outlive the run. The
  // split must have at least one size and no size of zero: an empty one would divide by zero in
  // step, and a zero would never move the input on.
  split_run(effect_driver& fx, const std::vector<float>& input, format f, const std::vector<uint32_t>& split,
            uint32_t drain_block, bool* zero_latency = nullptr)
      : fx_(fx),
        input_(input),
        f_(f),
        split_(split),
        drain_block_(drain_block),
        zero_latency_(zero_latency),
        frames_(input.size() / f.channels) {}

  // One block; false once the run is over.
  bool step(findings& found) {
    if (at_ < frames_) {
      // The sizes are used in a circle and the last block is cut to what is left. A split of 1000
      // and 3000 over 6000 frames gives blocks of 1000, 3000, 1000 and 1000.
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(split_[blocks_++ % split_.size()], frames_ - at_));
      one(input_.data() + at_ * f_.channels, n, found);
      at_ += n;
      return true;
    }
    // An effect that has already given back as many frames as it took gets no silence at all. The
    // limit of 64 blocks ends the run for one that keeps frames for good.
    if (drained_ < 64 && out_.frames < frames_) {
      if (silence_.empty()) silence_.assign(static_cast<std::size_t>(drain_block_) * f_.channels, 0.0f);
      one(silence_.data(), drain_block_, found);
      ++drained_;
      return true;
    }
    return false;
  }
  std::vector<float> output() {
    // Cuts off what came out beyond the input's length, such as a tail. The smaller of the two
    // sizes is taken so that a short output stays short instead of being filled up with zeros.
    out_.samples.resize(std::min<std::size_t>(out_.samples.size(), static_cast<std::size_t>(frames_ * f_.channels)));
    return out_.samples;
  }

 private:
  void one(const float* data, uint32_t n, findings& found) {
    // One list serves all the blocks, so it is emptied first. The effect changes the list in
    // place, and what it holds after the call is the output.
    list_.clear();
    list_.append().fill(data, n, f_.channels, f_.rate, default_mask(f_.channels));
    fx_.run(list_, 0, found);
    append_audio(list_, out_);
    // The flag is only ever cleared here, so the caller sets it to true beforehand. One flag can
    // be passed to several runs and then tells whether the latency was zero in all of them.
    if (zero_latency_ != nullptr && fx_.latency() != 0.0) *zero_latency_ = false;
  }

  effect_driver& fx_;
  const std::vector<float>& input_;
  format f_;
  const std::vector<uint32_t>& split_;
  uint32_t drain_block_;
  bool* zero_latency_;
  uint64_t frames_, at_ = 0;
  std::size_t blocks_ = 0;
  int drained_ = 0;
  std::vector<float> silence_;
  list_audio out_;
  guarded_list list_;
};

std::vector<float> run_split(effect_driver& fx, const std::vector<float>& input, format f,
                             const std::vector<uint32_t>& split, uint32_t drain_block, findings& found,
                             bool* zero_latency = nullptr) {
  split_run run(fx, input, f, split, drain_block, zero_latency);
  while (run.step(found)) {
  }
  return run.output();
}

std::string hex_bytes(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return "(no data)";
  std::string text;
  char hex[4];
  // Shows 16 bytes at most, so a preset of 20 bytes ends in " ...", while the two bytes 10 and 255
  // read "0a ff".
  for (std::size_t i = 0; i < bytes.size() && i < 16; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
    text += (i == 0 ? "" : " ") + std::string(hex);
  }
  return bytes.size() > 16 ? text + " ..." : text;
}

// ------------------------------------------------------------------ tests

void test_process_random(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  random rng(found.seed());
  for (const effect_info& e : c.effects()) {
    auto fx = fresh(e);
    uint64_t blocks = 0, frames = 0;
    format f{2, 44100};
    for (int call_index = 0; call_index < 120; ++call_index) {
      // The format changes every tenth call on the same instance, which gives 12 draws in 120
      // calls, some of them with audio of the old format perhaps still held. The first draw is at
      // call 0, so the starting value above is not used.
      if (call_index % 10 == 0) f = {rng.between(1, 8), rates[rng.between(0, sizeof rates / sizeof rates[0] - 1)]};
      guarded_list list;
      // A count of 0 hands over a list without any block, which the effect has to survive as well.
      const uint32_t count = rng.between(0, 3);
      for (uint32_t b = 0; b < count; ++b) {
        // Of 20 equally likely kinds, one is an empty block, three are a single frame, eight go up
        // to 1024 frames, seven up to 8192 and one up to 65536. Small blocks thus dominate, and
        // the huge ones stay rare enough for the test to end soon.
        const uint32_t kind = rng.between(0, 19);
        const uint32_t n = kind == 0   ? 0
                           : kind < 4  ? 1
                           : kind < 12 ? rng.between(1, 1024)
                           : kind < 19 ? rng.between(1, 8192)
                                       : rng.between(8192, 65536);
        std::vector<float> samples(static_cast<std::size_t>(n) * f.channels);
        for (float& x : samples) x = rng.wild_sample();
        list.append().fill(samples.data(), n, f.channels, f.rate, default_mask(f.channels));
        ++blocks;
        frames += n;
      }
      const uint32_t flag_pick = rng.between(0, 15);
      // One call in 16 ends a track and one in 16 ends playback. The other 14 carry no flag.
      const uint32_t flags = flag_pick == 0 ? dsp::flag_end_of_track : flag_pick == 1 ? dsp::flag_end_of_playback : 0;
      fx->run(list, flags, found, rng.between(0, 7) == 0);
      // The value is not looked at. The call only has to return at any point of the sequence.
      fx->latency();
    }
    found.note("\"" + e.name + "\": " + std::to_string(blocks) + " blocks, " + std::to_string(frames) + " frames");
  }
}

// Finite audio of the kinds that break arithmetic: silence, subnormals, full scale, the highest
// frequency, steps of DC, 12 dB over full scale, the very quiet, an impulse and its tail. The
// driver checks each output (effect_driver::run).
void test_output_values(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  random rng(found.seed());
  const format formats[] = {{2, 44100}, {1, 8000}, {6, 96000}, {8, 384000}};
  for (const effect_info& e : c.effects()) {
    int blocks = 0;
    for (const format f : formats) {
      // Each format starts with a new instance, which then hears all the signals below in order,
      // 33 blocks in all. What a loud block leaves in its state is therefore still there when the
      // quiet ones come.
      auto fx = fresh(e);
      auto one = [&](uint32_t frames, uint32_t flags, auto sample) {
        std::vector<float> v(static_cast<std::size_t>(frames) * f.channels);
        // The sample function is given the frame and the channel: with 2 channels, v[7] is channel
        // 1 of frame 3.
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = sample(i / f.channels, i % f.channels);
        guarded_list list;
        list.append().fill(v.data(), frames, f.channels, f.rate, default_mask(f.channels));
        fx->run(list, flags, found);
        ++blocks;
      };
      const auto silence = [](std::size_t, std::size_t) { return 0.0f; };
      one(4096, 0, silence);
      one(1024, 0, [&](std::size_t i, std::size_t) {
        // Whole multiples, 0 to 96, of the smallest subnormal, with the sign changing from frame
        // to frame. Filters that multiply or feed back such values are the ones likely to go wrong
        // on them.
        return std::numeric_limits<float>::denorm_min() * static_cast<float>(i % 97) * (i % 2 ? -1.0f : 1.0f);
      });
      one(2048, 0, [&](std::size_t, std::size_t) { return rng.uniform(); });
      one(777, 0, [](std::size_t i, std::size_t) { return i % 2 ? -1.0f : 1.0f; });
      // Two blocks at +1 and then two at -1, so the jump across the full range falls exactly
      // between two calls.
      for (int k = 0; k < 4; ++k) one(1500, 0, [k](std::size_t, std::size_t) { return k < 2 ? 1.0f : -1.0f; });
      one(4096, 0, [&](std::size_t, std::size_t) { return rng.uniform() * tame_input_limit; });
      one(512, 0, [&](std::size_t, std::size_t) { return rng.uniform() * 1e-30f; });
      one(4096, 0, [](std::size_t i, std::size_t) { return i == 0 ? 1.0f : 0.0f; });
      for (int k = 0; k < 5; ++k) one(1, 0, [k](std::size_t, std::size_t) { return k % 2 ? -1.0f : 1.0f; });
      // 65536 frames of silence let feedback die down through the subnormal range, and the last
      // block ends playback. The noise after it shows that the instance still works once playback
      // has ended.
      for (int k = 0; k < 16; ++k) one(4096, k == 15 ? dsp::flag_end_of_playback : 0, silence);
      one(2048, 0, [&](std::size_t, std::size_t) { return rng.uniform(); });
    }
    found.note("\"" + e.name + "\": " + std::to_string(blocks) +
               " blocks of finite input at 4 formats, every sample out finite");
  }
}

void test_drop_state(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  random rng(found.seed());
  std::vector<uint32_t> split;
  // One list of block sizes serves all the runs of this test. With a list for each, an effect that
  // depends on the block split would seem to have kept state.
  for (int k = 0; k < 16; ++k) split.push_back(rng.between(64, 2048));
  // More than one rate and channel count: state kept per format is still state kept.
  for (const format f : {format{2, 44100}, format{1, 96000}}) {
    const std::vector<float> before = noise(rng, 12000 * f.channels), after = noise(rng, 12000 * f.channels);
    std::vector<float> before_then_silence = before;
    // The 8192 frames of silence give a decaying state time to run out before drop_state is
    // called.
    before_then_silence.insert(before_then_silence.end(), 8192 * f.channels, 0.0f);
    const std::string at = " (" + std::to_string(f.rate) + " Hz, " + std::to_string(f.channels) + " channels)";
    for (const effect_info& e : c.effects()) {
      auto reference = fresh(e);
      // The yardstick is an instance that has heard nothing but `after`.
      const std::vector<float> expected = run_split(*reference, after, f, split, 1024, found);
      bool kept_after_silence = false;
      // The run with silence comes first because its outcome decides what the second may say. A
      // difference after silence is a failure. A difference after sound alone is a note, and it is
      // left out when the failure has already been reported.
      for (int tail_silent = 1; tail_silent >= 0; --tail_silent) {
        auto fx = fresh(e);
        run_split(*fx, tail_silent ? before_then_silence : before, f, split, 1024, found);
        {
          const component_call scope("drop_state of \"" + e.name + "\"");
          host_boundary::call_module([&] { fx->effect->drop_state(); });
        }
        // What the effect still put out from before drop_state is not part of the comparison: the
        // outputs are read from a fresh list on.
        const std::vector<float> got = run_split(*fx, after, f, split, 1024, found);
        if (same_output(got, expected)) continue;
        if (tail_silent) {
          kept_after_silence = true;
          found.fail("\"" + e.name + "\": after silence and drop_state the output differs from a fresh instance's" +
                     at + ", at " + first_difference(got, expected, f.channels));
        } else if (!kept_after_silence) {
          found.note("\"" + e.name + "\" keeps some state across drop_state after sound" + at +
                     " (the output differs at " + first_difference(got, expected, f.channels) +
                     "); after silence it does not");
        }
      }
    }
  }
}

void test_block_split(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  random rng(found.seed());
  for (const effect_info& e : c.effects()) {
    bool noted = false;  // a block delay's split dependence, said once
    // More than one rate and channel count: an effect's blocks may depend on either.
    for (const format f : {format{2, 44100}, format{1, 48000}, format{6, 96000}}) {
      const std::vector<float> input = noise(rng, 30000 * f.channels);
      // Set anew for each format and shared by the reference and all the splits: a latency other
      // than zero after any single call makes the effect one that may depend on the split.
      bool zero_latency = true;
      auto whole = fresh(e);
      // The reference takes the 30000 frames as seven blocks of 4096 and a last one of 1328.
      const std::vector<float> expected = run_split(*whole, input, f, {4096}, 4096, found, &zero_latency);
      for (int round = 0; round < 3; ++round) {
        std::vector<uint32_t> split;
        // The first round goes through sizes of 1 to 7 frames, which means thousands of tiny
        // calls. The other two draw sizes of up to 3000 frames.
        for (int k = 0; k < 64; ++k)
          split.push_back(round == 0 ? 1 + static_cast<uint32_t>(k % 7) : rng.between(1, 3000));
        auto fx = fresh(e);
        const std::vector<float> got = run_split(*fx, input, f, split, 4096, found, &zero_latency);
        if (same_output(got, expected)) continue;
        if (zero_latency) {
          found.fail("\"" + e.name +
                     "\" reports no latency, yet its output depends on how the input is split into blocks (" +
                     std::to_string(f.rate) + " Hz, " + std::to_string(f.channels) + " channels, " +
                     first_difference(got, expected, f.channels) + ")");
        } else if (!noted) {
          found.note("\"" + e.name + "\": the output depends on the block split, as its latency does (a block delay)");
          noted = true;
        }
        // One difference settles the matter for this format, so the remaining rounds are left out.
        // The next format is still tried.
        break;
      }
    }
  }
}

void test_latency(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  // A latency or a delay that depends on the rate or the block size is right at one of them only.
  for (const effect_info& e : c.effects()) {
    for (const uint32_t rate : {44100u, 48000u, 96000u})
      for (const uint32_t block : {512u, 4096u}) {
        auto fx = fresh(e);
        const format f{2, rate};
        // The impulse lies a third of the way into the fifth block, not on its edge. For blocks of
        // 512 frames it is frame 2218, which is 170 frames into the block that starts at 2048.
        const uint32_t lead = 4 * block + block / 3;  // the impulse's input frame
        uint64_t in = 0, out = 0;
        double reported = -1.0;
        // The total frames in and out after each call, kept so that the moment the impulse came
        // out can be found afterwards.
        struct step {
          uint64_t in, out;
        };
        std::vector<step> steps;
        std::vector<float> left;  // channel 0 of the output
        // Five calls bring the impulse in, and then at least 64 calls or about ten seconds follow.
        // At 44100 Hz in blocks of 512 that is 5 + 861 = 866 calls, which leaves room for a long
        // latency.
        const uint32_t calls = 4 + 1 + std::max<uint32_t>(64, 10 * rate / block);
        for (uint32_t k = 0; k < calls; ++k) {
          std::vector<float> samples(static_cast<std::size_t>(block) * 2, 0.0f);
          if (in <= lead && lead < in + block) {
            const auto at = static_cast<std::size_t>(lead - in) * 2;
            samples[at] = samples[at + 1] = 1.0f;
          }
          guarded_list list;
          list.append().fill(samples.data(), block, 2, f.rate, 3);
          fx->run(list, 0, found);
          in += block;
          list_audio got;
          append_audio(list, got);
          for (std::size_t i = 0; i < got.frames; ++i) left.push_back(got.samples[i * got.channels]);
          out += got.frames;
          steps.push_back({in, out});
          // The latency is read once, right after the call that took the impulse in, because an
          // effect may report another value before it holds any audio. Until then it stays at -1.
          if (in > lead && reported < 0) reported = fx->latency();
          if (out > lead + static_cast<uint64_t>(reported * f.rate) + 4 * block && reported >= 0) break;
        }
        const std::string what =
            "\"" + e.name + "\" at " + std::to_string(rate) + " Hz in blocks of " + std::to_string(block) + " frames";
        std::size_t peak = left.size();
        float largest = 0.0f;
        for (std::size_t i = 0; i < left.size(); ++i) {
          // A NaN compares as smaller than anything: it is named rather than passed over.
          if (!std::isfinite(left[i]))
            throw test_stop{what + ": the impulse's output holds " + std::to_string(left[i]) + " at frame " +
                            std::to_string(i)};
          // Only a strictly larger sample moves the peak, so the first of several equal ones
          // counts.
          if (std::fabs(left[i]) > largest) largest = std::fabs(left[i]), peak = i;
        }
        // There is no place to measure from when nothing or only silence came out, and the next
        // setting is tried.
        if (peak == left.size() || largest == 0.0f) {
          found.warn(what + ": no impulse came out");
          continue;
        }
        // Where the impulse came out, and what the effect held at that moment.
        uint64_t held = 0;
        // The first call whose total output goes past the peak is the one that gave it out. What
        // had gone in but not come out by then was still held in the effect and belongs to the
        // delay.
        for (const step& s : steps) {
          if (peak < s.out) {
            held = s.in - s.out;
            break;
          }
        }
        // Both ways of delaying by 512 frames measure alike with the impulse at frame 2218. An
        // effect that holds a block back puts the peak at 2218 with 512 held, and one that starts
        // with silence puts it at 2730 with none held. Either way the result is 512.
        const double measured = static_cast<double>(held) + static_cast<double>(peak) - static_cast<double>(lead);
        const double reported_frames = reported * f.rate;
        // The effect reports seconds, so 0.01 s at 44100 Hz stands for 441 frames. One frame of
        // difference is allowed for rounding.
        if (std::fabs(measured - reported_frames) > 1.0)
          found.fail(what + " reports a latency of " +
                     std::to_string(static_cast<long long>(std::llround(reported_frames))) +
                     " frames; an impulse comes out " + std::to_string(static_cast<long long>(std::llround(measured))) +
                     " frames late");
        else
          found.note(what + ": latency " + std::to_string(static_cast<long long>(std::llround(measured))) +
                     " frames, as reported");
      }
  }
}

void test_end_flags(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  random rng(found.seed());
  // One instance goes through all of these in order. Runs without a flag stand between the named
  // ones and at the end, so processing has to go on after each kind of ending.
  const uint32_t flag_runs[] = {0, dsp::flag_end_of_track, 0, dsp::flag_end_of_playback, 0, 3, 2, 1, 0};
  for (const effect_info& e : c.effects()) {
    auto fx = fresh(e);
    for (const uint32_t flags : flag_runs) {
      // Each value is passed first with 700 frames and then with an empty list, since an end can
      // be announced when no audio is left to hand over.
      for (int empty = 0; empty < 2; ++empty) {
        guarded_list list;
        if (!empty) {
          const std::vector<float> samples = noise(rng, 2 * 700);
          list.append().fill(samples.data(), 700, 2, 44100, 3);
        }
        fx->run(list, flags, found);
      }
    }
    // Bits the protocol does not define are ignored: twins fed alike, one with such bits.
    auto plain = fresh(e), odd = fresh(e);
    for (int k = 0; k < 6; ++k) {
      const std::vector<float> samples = noise(rng, 2 * 500);
      // The twins get the same samples in lists of their own, because each run changes its list in
      // place.
      guarded_list a, b;
      a.append().fill(samples.data(), 500, 2, 44100, 3);
      b.append().fill(samples.data(), 500, 2, 44100, 3);
      plain->run(a, 0, found);
      odd->run(b, k % 2 == 0 ? 4u : 0x80000000u, found);
      list_audio x, y;
      append_audio(a, x);
      append_audio(b, y);
      if (!same_output(x.samples, y.samples)) {
        found.warn("\"" + e.name + "\" reads flag bits the protocol leaves undefined (its output changes with them)");
        // Once the outputs differ, the states of the twins may differ too, and later comparisons
        // would say nothing about the flags.
        break;
      }
    }
  }
}

// Presets of `e` that make it sound otherwise than its default preset: the default's bytes with
// the low byte of one of its first four 32-bit words moved a little (a strength, a gain, a time),
// each kept when the effect takes it and its output on `probe` differs from the default's. The
// default preset first; at most `most` in all.
std::vector<std::unique_ptr<checked_preset>> sounding_presets(const effect_info& e, const std::vector<float>& probe,
                                                              format f, std::size_t most, findings& found) {
  std::vector<std::unique_ptr<checked_preset>> presets;
  presets.push_back(std::make_unique<checked_preset>());
  default_preset_of(e, *presets[0]);
  const std::vector<uint8_t> standard = presets[0]->bytes();
  const std::vector<uint32_t> split{1024};
  // The outputs run parallel to the presets, entry for entry, starting with the default's.
  std::vector<std::vector<float>> outputs{run_split(*fresh(e), probe, f, split, 1024, found)};
  for (std::size_t word = 0; word < standard.size() / 4 && word < 4; ++word) {
    for (const int delta : {16, -16, 1, -1}) {
      // As the list starts with one preset and is compared for equality, `most` has to be 1 or
      // more. With 0 the limit would never be met.
      if (presets.size() == most) return presets;
      std::vector<uint8_t> bytes = standard;
      bytes[word * 4] = static_cast<uint8_t>(bytes[word * 4] + delta);
      auto preset = std::make_unique<checked_preset>(presets[0]->owner(), bytes);
      // This effect is made only to learn whether the preset is taken and is let go at once. The
      // probe runs on a new instance.
      if (!create_effect(e, *preset)) continue;
      std::vector<float> out = run_split(*fresh(e, preset.get()), probe, f, split, 1024, found);
      bool known = false;
      // The output is compared with all those kept so far, not just the default's. Two changes
      // that end at the same limit of a setting would otherwise count as two different presets.
      for (const std::vector<float>& o : outputs) known = known || same_output(o, out);
      if (known) continue;
      outputs.push_back(std::move(out));
      presets.push_back(std::move(preset));
    }
  }
  return presets;
}

void test_threads(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  constexpr int instances = 6;
  random rng(found.seed());
  const format f{2, 48000};
  std::vector<std::vector<float>> inputs;
  for (int i = 0; i < instances; ++i) inputs.push_back(noise(rng, 40000 * 2));
  std::vector<uint32_t> split;
  for (int k = 0; k < 32; ++k) split.push_back(rng.between(100, 3000));
  for (const effect_info& e : c.effects()) {
    // Instances of different presets side by side: state they share shows as one's output
    // changing with another's.
    const auto presets = sounding_presets(e, noise(rng, 8192 * 2), f, 3, found);
    // The presets are dealt out in turn: with three of them, instances 0 and 3 share one. If only
    // the default was found, all six use it and differ by their inputs alone.
    auto preset_of = [&](int i) { return presets[static_cast<std::size_t>(i) % presets.size()].get(); };
    std::string described;
    for (const auto& p : presets) described += (described.empty() ? "" : ", ") + hex_bytes(p->bytes());
    found.note("\"" + e.name + "\": " + std::to_string(instances) + " instances of the presets " + described);
    auto compare = [&](const std::vector<std::vector<float>>& got, const std::vector<std::vector<float>>& expected,
                       const std::string& how) {
      // The first instance that differs is reported and the rest are passed over, so one shared
      // state gives one failure for each way of running.
      for (int i = 0; i < instances; ++i) {
        if (same_output(got[i], expected[i])) continue;
        found.fail("\"" + e.name + "\": " + std::to_string(instances) + " instances " + how +
                   " give another output than each alone (instance " + std::to_string(i + 1) + ", preset " +
                   hex_bytes(preset_of(i)->bytes()) + ", " + first_difference(got[i], expected[i], f.channels) + ")");
        return;
      }
    };
    std::vector<std::vector<float>> expected;
    // Each instance runs alone here and is gone before the next is made. These outputs are the
    // yardstick for both ways of running side by side below.
    for (int i = 0; i < instances; ++i)
      expected.push_back(run_split(*fresh(e, preset_of(i)), inputs[i], f, split, 1024, found));

    // Interleaved on this thread, a block of each in turn.
    {
      // The drivers are declared before the runs that refer to them, so they are destroyed after
      // them. Being held by pointer, they also stay where they are while the vector grows.
      std::vector<std::unique_ptr<effect_driver>> effects;
      std::vector<std::unique_ptr<split_run>> runs;
      for (int i = 0; i < instances; ++i) {
        effects.push_back(fresh(e, preset_of(i)));
        runs.push_back(std::make_unique<split_run>(*effects[i], inputs[i], f, split, 1024));
      }
      for (bool more = true; more;) {
        more = false;
        // The step stands before `more` on purpose. The other way round, the first run with input
        // left would cut the expression short, and the later ones would not take their turn.
        for (auto& run : runs) more = run->step(found) || more;
      }
      std::vector<std::vector<float>> got;
      for (auto& run : runs) got.push_back(run->output());
      compare(got, expected, "interleaved on one thread");
    }

    // At once, each on a thread of its own with a player's stack.
    std::vector<std::unique_ptr<effect_driver>> effects;
    // The effects are made on this thread and processed on others, so state that an effect ties to
    // the thread that made it shows as well.
    for (int i = 0; i < instances; ++i) effects.push_back(fresh(e, preset_of(i)));
    std::vector<std::vector<float>> got(instances);
    std::vector<std::string> problems(instances);
    // Every thread waits for the same go, so that all of them process at once; the last to be
    // ready says so, and the go waits for that rather than spinning.
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE all_ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (go == nullptr || all_ready == nullptr) throw test_stop{"cannot create an event"};
    std::atomic<int> ready{0};
    std::vector<std::unique_ptr<player_thread>> threads;
    for (int i = 0; i < instances; ++i) {
      // Each thread writes only to its own entries of `got` and `problems`. Both vectors have
      // their full size before the first thread starts, so the entries do not move and no lock is
      // needed.
      threads.push_back(std::make_unique<player_thread>([&, i] {
        // The atomic increment gives each thread another number, so exactly one of them sees 6 and
        // sets the event.
        if (++ready == instances) SetEvent(all_ready);
        WaitForSingleObject(go, INFINITE);
        try {
          // `found` is shared and is not written to from the threads. What a thread records here
          // goes away with it, and only its output and the text of an exception come back.
          findings quiet(found.level(), found.seed());
          got[i] = run_split(*effects[i], inputs[i], f, split, 1024, quiet);
        } catch (const test_stop& stop) {
          problems[i] = stop.text;
        } catch (const std::exception& ex) {
          problems[i] = ex.what();
        }
      }));
    }
    WaitForSingleObject(all_ready, INFINITE);
    SetEvent(go);
    // All the threads have ended before the results are read, the events are closed and the
    // effects they refer to go out of scope.
    for (auto& t : threads) t->join();
    CloseHandle(go);
    CloseHandle(all_ready);
    bool stopped = false;
    for (int i = 0; i < instances; ++i) {
      if (problems[i].empty()) continue;
      found.fail("\"" + e.name + "\" on thread " + std::to_string(i + 1) + ": " + problems[i]);
      stopped = true;
    }
    // After an exception the output of that thread is missing, and comparing would report the same
    // trouble a second time.
    if (!stopped) compare(got, expected, "on as many threads at once");
  }
}

}  // namespace

void add_level4_audio_tests(std::vector<test_case>& tests) {
  tests.push_back({"process-random", 4, "random block sequences, formats and wild samples; guard samples kept",
                   test_process_random, "O-block-list O-calls-return O-no-stdout O-exceptions O-format-changes"});
  tests.push_back(
      {"output-values", 4, "finite input of every kind comes out finite: no NaN, no infinity", test_output_values, "O-finite-output"});
  tests.push_back({"drop-state", 4, "after drop_state, the output of a fresh instance", test_drop_state, "O-drop-state"});
  tests.push_back(
      {"block-split", 4, "the output does not depend on the block split (unless the latency does)", test_block_split, "O-block-split"});
  tests.push_back(
      {"latency", 4, "an impulse's delay equals the reported latency, at 44.1, 48 and 96 kHz", test_latency, "O-latency"});
  tests.push_back({"end-flags", 4, "end of track and end of playback, undefined flag bits ignored", test_end_flags, "O-flags"});
  tests.push_back({"threads", 4, "instances of several presets, interleaved and on many threads, sound as each alone",
                   test_threads, "O-instances-independent"});
}

}  // namespace validate
