// The validator's tests of the effects at work (level 4): random block sequences with guard
// samples and wild inputs, finite output, drop_state, the block split, the latency at several
// rates, the end flags, instances side by side, the host's control state, handles and memory,
// throughput, heap calls during steady processing and the stack a call takes.

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <thread>

#include "module/component_version.h"
#include "module/module_client_interface.h"
#include "player/host_kit/host_string.h"
#include "player/trelvo-host/validate_import_counter.h"
#include "player/trelvo-host/validate_probes.h"
#include "player/trelvo-host/validate_stack.h"
#include "player/trelvo-host/validate_tests.h"
#include "player/trelvo-host/validate_wait_counter.h"
#include "services/interface_guids.h"
#include "services/service_factory.h"

namespace validate {

namespace {

const uint32_t rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};

uint32_t default_mask(uint32_t channels) {
  // Indexed by channel count, each mask having as many bits set as there are channels: 5 channels
  // give 0x3B, 6 give 0x3F. Above 8 the mask is 0, as it is for no channels.
  static const uint32_t masks[] = {0, 0x4, 0x3, 0xB, 0x33, 0x3B, 0x3F, 0xFB, 0xFF};
  return channels <= 8 ? masks[channels] : 0;
}

// Channels come first in the braces, as in format{2, 44100}. They must not be 0: split_run divides
// the input's size by them to get its frames.
struct format {
  uint32_t channels, rate;
};

// A new instance of `e`, ready to drive: from `preset`, or from its default preset.
std::unique_ptr<effect_driver> fresh(const effect_info& e, const checked_preset* preset = nullptr) {
  // Filled only when the caller gives no preset. The pointer then aims at this local, which is
  // also how the message below tells a refused default from a refused variant.
  checked_preset standard;
  if (preset == nullptr) {
    default_preset_of(e, standard);
    preset = &standard;
  }
  service_ref<dsp> made = create_effect(e, *preset);
  // A refusal is thrown rather than returned as null, since the tests use the driver they get
  // without checking it.
  if (!made)
    throw test_stop{"\"" + e.name + "\" refuses " +
                    (preset == &standard ? "its own default preset" : "a preset it took before")};
  return std::make_unique<effect_driver>(std::move(made), e.name);
}

// Runs `input` (interleaved, `f`) through the effect in blocks of the sizes `split` gives, then
// silence in blocks of `drain_block` frames until as many frames have come out as went in (at
// most 64 blocks), one block a step; `output` is then the first `frames` frames out.
// `zero_latency` is cleared when the effect reports a latency after any call.
class split_run {
 public:
  // The effect, the input and the split are held by reference, so the caller keeps all three alive
  // and in place until the run is over. The split must not be empty, as its size is a divisor in
  // step.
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
      // The split is gone through again from its start when it runs out, and the last block is cut
      // to what is left: 10 000 frames with a split of {4096} go in as 4096, 4096 and 1808.
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(split_[blocks_++ % split_.size()], frames_ - at_));
      one(input_.data() + at_ * f_.channels, n, found);
      at_ += n;
      return true;
    }
    // Silence goes in only while output is still owed. An effect that gives back each block at
    // once gets none; one that holds back 1000 frames gets a single drain block of 1024. The limit
    // of 64 ends the run for an effect that never gives up what it holds.
    if (drained_ < 64 && out_.frames < frames_) {
      if (silence_.empty()) silence_.assign(static_cast<std::size_t>(drain_block_) * f_.channels, 0.0f);
      one(silence_.data(), drain_block_, found);
      ++drained_;
      return true;
    }
    return false;
  }
  // Cuts off what the drain brought out beyond the input's length. If the drain hit its limit the
  // result is shorter than the input, which same_output then sees as a difference in size. Before
  // step has returned false this is only what has come out so far.
  std::vector<float> output() {
    out_.samples.resize(std::min<std::size_t>(out_.samples.size(), static_cast<std::size_t>(frames_ * f_.channels)));
    return out_.samples;
  }

 private:
  void one(const float* data, uint32_t n, findings& found) {
    // One list serves both ways: it goes in holding the input block and comes back from run
    // holding the output, which append_audio adds to what came out before.
    list_.clear();
    list_.append().fill(data, n, f_.channels, f_.rate, default_mask(f_.channels));
    fx_.run(list_, 0, found);
    append_audio(list_, out_);
    // Nothing here sets the flag back to true, so a caller can pass the same flag to several runs,
    // as test_block_split does: a latency reported in one of them counts for all.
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
  // Counts drain blocks, not frames, against the limit in step.
  int drained_ = 0;
  std::vector<float> silence_;
  list_audio out_;
  guarded_list list_;
};

// Takes a split_run to its end in one go. test_threads also uses split_run directly, where the
// blocks of several instances must take turns.
std::vector<float> run_split(effect_driver& fx, const std::vector<float>& input, format f,
                             const std::vector<uint32_t>& split, uint32_t drain_block, findings& found,
                             bool* zero_latency = nullptr) {
  split_run run(fx, input, f, split, drain_block, zero_latency);
  while (run.step(found)) {
  }
  return run.output();
}

// Two outputs of finite input are the same when they agree bit for bit and hold no NaN or
// infinity: a bitwise comparison alone takes two NaNs for equal.
bool same_output(const std::vector<float>& a, const std::vector<float>& b) {
  // The size comes first, so that lost or surplus frames count as a difference and the loop can
  // index both. The comparison is stricter than ==: 0.0 and -0.0 differ in their sign bit and so
  // do not match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!std::isfinite(a[i]) || !std::isfinite(b[i]) || std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return false;
  return true;
}

// The first frame at which two outputs differ (or either is not finite), as text.
std::string first_difference(const std::vector<float>& a, const std::vector<float>& b, uint32_t channels) {
  // Looks through the length both share and names the sizes only when that part agrees. Dividing
  // by the channels turns a sample's index into its frame: stereo sample 7 lies in frame 3.
  // std::to_string prints six decimals, so a very small difference can show as two equal numbers.
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(a[i]) || !std::isfinite(b[i]) || std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
      return "frame " + std::to_string(i / channels) + ": " + std::to_string(a[i]) + " against " + std::to_string(b[i]);
  }
  return std::to_string(a.size() / channels) + " frames against " + std::to_string(b.size() / channels);
}

std::string hex_bytes(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return "(no data)";
  std::string text;
  char hex[4];
  // At most 16 bytes are written out, so that a long preset does not swamp a message; 20 bytes
  // give 16 pairs and the dots.
  for (std::size_t i = 0; i < bytes.size() && i < 16; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
    text += (i == 0 ? "" : " ") + std::string(hex);
  }
  return bytes.size() > 16 ? text + " ..." : text;
}

// Each sample advances rng, so a draw added or moved within a test changes all the audio that
// follows it, even with the same seed.
std::vector<float> noise(random& rng, std::size_t samples, float amplitude = 0.5f) {
  std::vector<float> v(samples);
  for (float& x : v) x = rng.uniform() * amplitude;
  return v;
}

// ------------------------------------------------------------------ tests

void test_process_random(const std::wstring& component, findings& found) {
  // Each effect gets one instance for all 120 calls, so that whatever a call leaves behind meets
  // the next size, flag and format. Nothing is compared here: the judging is left to
  // effect_driver::run, which receives the findings.
  component_under_test c(component, found);
  random rng(found.seed());
  for (const effect_info& e : c.effects()) {
    auto fx = fresh(e);
    uint64_t blocks = 0, frames = 0;
    format f{2, 44100};
    for (int call_index = 0; call_index < 120; ++call_index) {
      // A new format every ten calls makes twelve for each effect, handed to the running instance
      // rather than to a new one, since a format can change in the middle of playback.
      if (call_index % 10 == 0) f = {rng.between(1, 8), rates[rng.between(0, sizeof rates / sizeof rates[0] - 1)]};
      guarded_list list;
      // Zero blocks is a case of its own: the effect is then called with an empty list.
      const uint32_t count = rng.between(0, 3);
      for (uint32_t b = 0; b < count; ++b) {
        const uint32_t kind = rng.between(0, 19);
        // Out of 20 draws, one gives an empty block, three a single frame, eight up to 1024
        // frames, seven up to 8192 and one up to 65536. The small sizes come up often because edge
        // cases sit there, the huge one seldom because it is slow.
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
      // Two of the 16 values carry a flag, so about one call in eight marks an end, and never both
      // ends at once.
      const uint32_t flag_pick = rng.between(0, 15);
      const uint32_t flags = flag_pick == 0 ? dsp::flag_end_of_track : flag_pick == 1 ? dsp::flag_end_of_playback : 0;
      // About one call in eight asks for process instead of process_abortable, so that both entry
      // points meet the same state of one instance.
      fx->run(list, flags, found, rng.between(0, 7) == 0);
      // The value is not used. Asking after each call, the empty ones included, is itself part of
      // the exercise.
      fx->latency();
    }
    found.note("\"" + e.name + "\": " + std::to_string(blocks) + " blocks, " + std::to_string(frames) + " frames");
  }
}

// Finite audio of the kinds that break arithmetic: silence, subnormals, full scale, the highest
// frequency, steps of DC, 12 dB over full scale, the very quiet, an impulse and its tail. The
// driver checks each output (effect_driver::run).
void test_output_values(const std::wstring& component, findings& found) {
  // Every format gets a new instance, but within a format the signals follow one another on the
  // same one. Their order matters: each signal meets what the one before left in the effect's
  // buffers, as when silence follows sound.
  component_under_test c(component, found);
  random rng(found.seed());
  const format formats[] = {{2, 44100}, {1, 8000}, {6, 96000}, {8, 384000}};
  for (const effect_info& e : c.effects()) {
    int blocks = 0;
    for (const format f : formats) {
      auto fx = fresh(e);
      auto one = [&](uint32_t frames, uint32_t flags, auto sample) {
        std::vector<float> v(static_cast<std::size_t>(frames) * f.channels);
        // The callback gets the frame and the channel of each sample: with 6 channels, sample 13
        // is channel 1 of frame 2. Samples are asked for in interleaved order, which fixes how the
        // noise draws fall.
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = sample(i / f.channels, i % f.channels);
        guarded_list list;
        list.append().fill(v.data(), frames, f.channels, f.rate, default_mask(f.channels));
        fx->run(list, flags, found);
        ++blocks;
      };
      const auto silence = [](std::size_t, std::size_t) { return 0.0f; };
      one(4096, 0, silence);
      one(1024, 0, [&](std::size_t i, std::size_t) {
        // Multiples from 0 to 96 of the smallest subnormal stay subnormal, and the sign changes
        // with each frame. Every 97th frame is a zero, which at odd frames is -0.0.
        return std::numeric_limits<float>::denorm_min() * static_cast<float>(i % 97) * (i % 2 ? -1.0f : 1.0f);
      });
      one(2048, 0, [&](std::size_t, std::size_t) { return rng.uniform(); });
      one(777, 0, [](std::size_t i, std::size_t) { return i % 2 ? -1.0f : 1.0f; });
      // Two blocks at 1 and two at -1 make 3000 frames of each level, with a jump of 2 across a
      // block border.
      for (int k = 0; k < 4; ++k) one(1500, 0, [k](std::size_t, std::size_t) { return k < 2 ? 1.0f : -1.0f; });
      one(4096, 0, [&](std::size_t, std::size_t) { return rng.uniform() * tame_input_limit; });
      one(512, 0, [&](std::size_t, std::size_t) { return rng.uniform() * 1e-30f; });
      one(4096, 0, [](std::size_t i, std::size_t) { return i == 0 ? 1.0f : 0.0f; });
      // Single-frame blocks of alternating sign make the effect carry its state across calls at
      // each sample.
      for (int k = 0; k < 5; ++k) one(1, 0, [k](std::size_t, std::size_t) { return k % 2 ? -1.0f : 1.0f; });
      // 65 536 frames of silence let a long tail decay down through the smallest numbers. Only the
      // last block carries the end of playback.
      for (int k = 0; k < 16; ++k) one(4096, k == 15 ? dsp::flag_end_of_playback : 0, silence);
      // Sound once more after the end of playback: the instance has to go on working when it is
      // used again.
      one(2048, 0, [&](std::size_t, std::size_t) { return rng.uniform(); });
    }
    found.note("\"" + e.name + "\": " + std::to_string(blocks) +
               " blocks of finite input at 4 formats, every sample out finite");
  }
}

void test_drop_state(const std::wstring& component, findings& found) {
  // An instance that has played something and then had drop_state called is compared with one that
  // has played nothing, both fed the same audio. This is done for two pasts, one ending in silence
  // and one ending in sound, and a difference weighs differently for each.
  component_under_test c(component, found);
  random rng(found.seed());
  // All runs share one split. With differing splits, an effect whose output depends on its blocks
  // would look as if it had kept state.
  std::vector<uint32_t> split;
  for (int k = 0; k < 16; ++k) split.push_back(rng.between(64, 2048));
  // More than one rate and channel count: state kept per format is still state kept.
  for (const format f : {format{2, 44100}, format{1, 96000}}) {
    const std::vector<float> before = noise(rng, 12000 * f.channels), after = noise(rng, 12000 * f.channels);
    std::vector<float> before_then_silence = before;
    // 8192 frames of silence push the noise out of short buffers, so that the stricter of the two
    // comparisons starts from a quiet effect.
    before_then_silence.insert(before_then_silence.end(), 8192 * f.channels, 0.0f);
    const std::string at = " (" + std::to_string(f.rate) + " Hz, " + std::to_string(f.channels) + " channels)";
    for (const effect_info& e : c.effects()) {
      // Made once per format and effect; its output is the yardstick for both pasts.
      auto reference = fresh(e);
      const std::vector<float> expected = run_split(*reference, after, f, split, 1024, found);
      // The past ending in silence comes first. Each past gets its own instance, as the first
      // one's history would otherwise be part of the second's.
      for (int tail_silent = 1; tail_silent >= 0; --tail_silent) {
        auto fx = fresh(e);
        // The output is dropped: this run only gives the effect a past.
        run_split(*fx, tail_silent ? before_then_silence : before, f, split, 1024, found);
        {
          // The braces end the scope right after the call, so that drop_state's name does not
          // cover the run that follows.
          const component_call scope("drop_state of \"" + e.name + "\"");
          host_boundary::call_module([&] { fx->effect->drop_state(); });
        }
        // What the effect still put out from before drop_state is not part of the comparison: the
        // outputs are read from a fresh list on.
        const std::vector<float> got = run_split(*fx, after, f, split, 1024, found);
        if (same_output(got, expected)) continue;
        // After silence a difference is a failure. After sound it is only noted, as some effects
        // still hold audio at that moment.
        if (tail_silent)
          found.fail("\"" + e.name + "\": after drop_state the output differs from a fresh instance's" + at + ", at " +
                     first_difference(got, expected, f.channels));
        else
          found.note("\"" + e.name + "\" keeps some state across drop_state after sound" + at +
                     " (the output differs at " + first_difference(got, expected, f.channels) +
                     "); after silence it does not");
      }
    }
  }
}

void test_block_split(const std::wstring& component, findings& found) {
  // The output in blocks of 4096 is the yardstick for three other splits of the same input, each
  // played by a new instance. Equality is demanded only of an effect that has reported no latency
  // throughout.
  component_under_test c(component, found);
  random rng(found.seed());
  for (const effect_info& e : c.effects()) {
    bool noted = false;  // a block delay's split dependence, said once
    // More than one rate and channel count: an effect's blocks may depend on either.
    for (const format f : {format{2, 44100}, format{1, 48000}, format{6, 96000}}) {
      const std::vector<float> input = noise(rng, 30000 * f.channels);
      // Shared by the yardstick's run and those of the rounds, so that a latency seen in an
      // earlier run of this format still excuses a difference in a later one.
      bool zero_latency = true;
      auto whole = fresh(e);
      const std::vector<float> expected = run_split(*whole, input, f, {4096}, 4096, found, &zero_latency);
      for (int round = 0; round < 3; ++round) {
        std::vector<uint32_t> split;
        // Round 0 uses blocks of 1 to 7 frames over and over, which shows work done per call
        // rather than per frame. The other two rounds draw sizes up to 3000, mostly no multiple of
        // a power of two.
        for (int k = 0; k < 64; ++k)
          split.push_back(round == 0 ? 1 + static_cast<uint32_t>(k % 7) : rng.between(1, 3000));
        auto fx = fresh(e);
        const std::vector<float> got = run_split(*fx, input, f, split, 4096, found, &zero_latency);
        if (same_output(got, expected)) continue;
        // An effect that delays by whole blocks changes its timing with the block size, so with a
        // latency the difference is expected and noted once per effect. Without one there is
        // nothing to explain it.
        if (zero_latency) {
          found.fail("\"" + e.name +
                     "\" reports no latency, yet its output depends on how the input is split into blocks (" +
                     std::to_string(f.rate) + " Hz, " + std::to_string(f.channels) + " channels, " +
                     first_difference(got, expected, f.channels) + ")");
        } else if (!noted) {
          found.note("\"" + e.name + "\": the output depends on the block split, as its latency does (a block delay)");
          noted = true;
        }
        // One difference settles this format; the next format is still tried.
        break;
      }
    }
  }
}

void test_latency(const std::wstring& component, findings& found) {
  // Sends one impulse through the effect and works out how late it comes from two parts: how far
  // it moved within the output, and how much input the effect was still holding when it appeared.
  // Either part alone would misjudge an effect that works the other way.
  component_under_test c(component, found);
  // A latency or a delay that depends on the rate or the block size is right at one of them only.
  for (const effect_info& e : c.effects()) {
    for (const uint32_t rate : {44100u, 48000u, 96000u})
      for (const uint32_t block : {512u, 4096u}) {
        auto fx = fresh(e);
        const format f{2, rate};
        // The impulse falls inside the fifth block and not on its edge: for blocks of 512 it is
        // frame 2218, which is 2048 + 170. The four blocks before it let the effect start up.
        const uint32_t lead = 4 * block + block / 3;  // the impulse's input frame
        uint64_t in = 0, out = 0;
        // Negative until the effect has been asked, which happens once.
        double reported = -1.0;
        struct step {
          uint64_t in, out;
        };
        // The running totals of frames in and out after each call, from which the frames held at
        // the impulse's arrival are found later.
        std::vector<step> steps;
        std::vector<float> left;  // channel 0 of the output
        // Four blocks ahead, the one with the impulse, and about ten seconds more for it to come
        // out: at 44100 Hz in blocks of 512 that is 5 + 861 = 866 calls at most.
        const uint32_t calls = 4 + 1 + std::max<uint32_t>(64, 10 * rate / block);
        for (uint32_t k = 0; k < calls; ++k) {
          std::vector<float> samples(static_cast<std::size_t>(block) * 2, 0.0f);
          // True for the one block that contains the impulse. With blocks of 512 that is the block
          // starting at 2048, where frame 170 of the block is samples 340 and 341, one for each
          // channel.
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
          // Both channels got the same impulse, so the first is enough. The step is the output's
          // own channel count.
          for (std::size_t i = 0; i < got.frames; ++i) left.push_back(got.samples[i * got.channels]);
          out += got.frames;
          steps.push_back({in, out});
          // Asked just after the call that took the impulse in, so that the answer belongs to the
          // same moment as the thing measured.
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
          // Strictly greater, so that of several equal peaks the first one counts. The absolute
          // value also finds an impulse the effect has inverted.
          if (std::fabs(left[i]) > largest) largest = std::fabs(left[i]), peak = i;
        }
        // Silence and an effect that gives out nothing end here: there is no delay to measure, so
        // this is a warning and the next block size goes on.
        if (peak == left.size() || largest == 0.0f) {
          found.warn(what + ": no impulse came out");
          continue;
        }
        // Where the impulse came out, and what the effect held at that moment.
        uint64_t held = 0;
        // The first step whose total passes the peak is the call that delivered it. Input that had
        // not come out by then counts as held.
        for (const step& s : steps) {
          if (peak < s.out) {
            held = s.in - s.out;
            break;
          }
        }
        // Two examples with the impulse at 2218. An effect that puts 1000 zero frames in front and
        // holds nothing has its peak at 3218, so 0 + 3218 - 2218 = 1000. One that keeps back a
        // block of 512 has its peak at 2218 in a shorter output, so 512 + 2218 - 2218 = 512.
        const double measured = static_cast<double>(held) + static_cast<double>(peak) - static_cast<double>(lead);
        // The effect reports seconds: 0.01 s at 44100 Hz are 441 frames.
        const double reported_frames = reported * f.rate;
        // One frame of slack allows for a latency that is not a whole number of frames.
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
  // First the flags the protocol knows, in changing order on one instance, judged by the driver's
  // checks alone; then bits it does not know, judged by comparing two instances.
  component_under_test c(component, found);
  random rng(found.seed());
  // Zeros between the flags make the effect go on playing after each kind of end. The 3 sets both
  // low bits in one call.
  const uint32_t flag_runs[] = {0, dsp::flag_end_of_track, 0, dsp::flag_end_of_playback, 0, 3, 2, 1, 0};
  for (const effect_info& e : c.effects()) {
    auto fx = fresh(e);
    for (const uint32_t flags : flag_runs) {
      // Each value comes once with a block and once with an empty list, since an end can arrive
      // when no audio is left to carry it.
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
      guarded_list a, b;
      a.append().fill(samples.data(), 500, 2, 44100, 3);
      b.append().fill(samples.data(), 500, 2, 44100, 3);
      plain->run(a, 0, found);
      // Bit 2 on even calls and the top bit on odd ones, so that neither a low nor a high stray
      // bit goes untried.
      odd->run(b, k % 2 == 0 ? 4u : 0x80000000u, found);
      list_audio x, y;
      append_audio(a, x);
      append_audio(b, y);
      // Compared after each block, and left at the first difference, so that one effect gives one
      // warning. Both instances are past that point in different states, so further blocks would
      // say nothing new.
      if (!same_output(x.samples, y.samples)) {
        found.warn("\"" + e.name + "\" reads flag bits the protocol leaves undefined (its output changes with them)");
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
  // The caller gets at least the default preset. A preset with fewer than four bytes has no whole
  // word to change, so the default is then the only one.
  std::vector<std::unique_ptr<checked_preset>> presets;
  presets.push_back(std::make_unique<checked_preset>());
  default_preset_of(e, *presets[0]);
  const std::vector<uint8_t> standard = presets[0]->bytes();
  const std::vector<uint32_t> split{1024};
  // Holds the output of each preset kept, in the same order as the presets.
  std::vector<std::vector<float>> outputs{run_split(*fresh(e), probe, f, split, 1024, found)};
  for (std::size_t word = 0; word < standard.size() / 4 && word < 4; ++word) {
    for (const int delta : {16, -16, 1, -1}) {
      if (presets.size() == most) return presets;
      std::vector<uint8_t> bytes = standard;
      // Only this byte changes, wrapping without a carry: 0xF8 + 16 becomes 0x08 and the next byte
      // stays. The change to the word is then small or, when it wraps, still below 256.
      bytes[word * 4] = static_cast<uint8_t>(bytes[word * 4] + delta);
      auto preset = std::make_unique<checked_preset>(presets[0]->owner(), bytes);
      // Tried before fresh is called, since fresh throws on a refusal and would end the test,
      // while here a refusal only means trying the next change.
      if (!create_effect(e, *preset)) continue;
      std::vector<float> out = run_split(*fresh(e, preset.get()), probe, f, split, 1024, found);
      bool known = false;
      // Compared with every output kept so far, not just the default's. Two presets that sound
      // alike would hide a mix-up between their instances.
      for (const std::vector<float>& o : outputs) known = known || same_output(o, out);
      if (known) continue;
      outputs.push_back(std::move(out));
      presets.push_back(std::move(preset));
    }
  }
  return presets;
}

void test_threads(const std::wstring& component, findings& found) {
  // Each instance first plays alone to give the expected output. The same inputs then go through
  // six living instances, first in turns on one thread and then at the same time on six. Any
  // difference means that instances affect each other.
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
    // With three presets, instances 1 and 4 share one, as do 2 and 5, and 3 and 6, so both equal
    // and unequal presets run side by side. With the default alone, all six share it.
    auto preset_of = [&](int i) { return presets[static_cast<std::size_t>(i) % presets.size()].get(); };
    std::string described;
    for (const auto& p : presets) described += (described.empty() ? "" : ", ") + hex_bytes(p->bytes());
    found.note("\"" + e.name + "\": " + std::to_string(instances) + " instances of the presets " + described);
    auto compare = [&](const std::vector<std::vector<float>>& got, const std::vector<std::vector<float>>& expected,
                       const std::string& how) {
      // Stops at the first instance that differs, so that one shared variable does not bring six
      // reports.
      for (int i = 0; i < instances; ++i) {
        if (same_output(got[i], expected[i])) continue;
        found.fail("\"" + e.name + "\": " + std::to_string(instances) + " instances " + how +
                   " give another output than each alone (instance " + std::to_string(i + 1) + ", preset " +
                   hex_bytes(preset_of(i)->bytes()) + ", " + first_difference(got[i], expected[i], f.channels) + ")");
        return;
      }
    };
    std::vector<std::vector<float>> expected;
    // The instance is a temporary that is gone at the end of the statement, so no two of these
    // overlap and each output is that of an effect playing alone.
    for (int i = 0; i < instances; ++i)
      expected.push_back(run_split(*fresh(e, preset_of(i)), inputs[i], f, split, 1024, found));

    // Interleaved on this thread, a block of each in turn.
    {
      // Declared before the runs, which refer to these drivers. The pointers also keep each driver
      // in place while the vector grows.
      std::vector<std::unique_ptr<effect_driver>> effects;
      std::vector<std::unique_ptr<split_run>> runs;
      for (int i = 0; i < instances; ++i) {
        effects.push_back(fresh(e, preset_of(i)));
        runs.push_back(std::make_unique<split_run>(*effects[i], inputs[i], f, split, 1024));
      }
      for (bool more = true; more;) {
        more = false;
        // The step has to stand on the left: with `more ||` in front, the first instance that
        // still has input would keep all later ones from taking their block, and they would no
        // longer take turns.
        for (auto& run : runs) more = run->step(found) || more;
      }
      std::vector<std::vector<float>> got;
      for (auto& run : runs) got.push_back(run->output());
      compare(got, expected, "interleaved on one thread");
    }

    // At once, each on a thread of its own with a player's stack.
    std::vector<std::unique_ptr<effect_driver>> effects;
    // Made on this thread and then used by another, so an effect that ties its state to the thread
    // that created it shows here.
    for (int i = 0; i < instances; ++i) effects.push_back(fresh(e, preset_of(i)));
    // Both vectors have their full size before a thread starts. Each thread writes only its own
    // element, so no lock is needed.
    std::vector<std::vector<float>> got(instances);
    std::vector<std::string> problems(instances);
    // Every thread waits for the same go, so that all of them process at once; the last to be
    // ready says so, and the go waits for that rather than spinning.
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Both events are manual-reset: once set they stay set, so one SetEvent lets all six threads
    // through, even one that reaches its wait later.
    HANDLE all_ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (go == nullptr || all_ready == nullptr) throw test_stop{"cannot create an event"};
    std::atomic<int> ready{0};
    std::vector<std::unique_ptr<player_thread>> threads;
    for (int i = 0; i < instances; ++i) {
      // The index is captured by value because the loop changes it while the threads are already
      // running; the rest is by reference and outlives them, as they are joined below.
      threads.push_back(std::make_unique<player_thread>([&, i] {
        // The atomic increment hands each thread a different number, so exactly one of them sees 6
        // and sets the event.
        if (++ready == instances) SetEvent(all_ready);
        WaitForSingleObject(go, INFINITE);
        try {
          // A findings object of its own, so that six threads do not write to the shared one. What
          // the driver puts into it is dropped; the output and the text of an exception are what
          // come back.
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
    // After the joins the results can be read without a lock, and the events can be closed because
    // no thread waits on them any more.
    for (auto& t : threads) t->join();
    CloseHandle(go);
    CloseHandle(all_ready);
    bool stopped = false;
    for (int i = 0; i < instances; ++i) {
      if (problems[i].empty()) continue;
      found.fail("\"" + e.name + "\" on thread " + std::to_string(i + 1) + ": " + problems[i]);
      stopped = true;
    }
    // A thread that stopped left no full output, and comparing it would add a second report of the
    // same trouble.
    if (!stopped) compare(got, expected, "on as many threads at once");
  }
}

// What the fp-state test looks at after every call into the component: the control state it set
// and the C locale, each change reported once per call and put back, so that the next call is
// judged on its own.
struct fp_watch {
  const probes::fp_state* state = nullptr;
  // The first string is what locale_now gives and serves the comparison; the second is setlocale's
  // own, which setlocale takes back to restore the locale.
  std::string locale, locale_name;
  findings* found = nullptr;
  // The kinds have their own prefix, so a call that changes both the control state and the locale
  // is reported for each. test_fp_state empties the set for each state.
  std::set<std::string> reported;

  void check(const std::string& what) {
    const std::string difference = probes::fp_state_difference(*state);
    if (!difference.empty()) {
      if (reported.insert("fp " + what).second)
        found->fail(what + " changed the floating-point control state (" + difference + ") under \"" + state->name + "\"");
      // Put back even when the report is skipped as a repeat; otherwise every later call would be
      // blamed for this one's change.
      probes::set_fp_state(*state);
    }
    if (probes::locale_now() != locale) {
      if (reported.insert("locale " + what).second) found->fail(what + " changed the C locale to " + probes::locale_now());
      std::setlocale(LC_ALL, locale_name.c_str());
    }
  }
};
// The observer is a plain function that is told only the call's name, so the watch has to be
// reached through a global. test_fp_state fills it in before the observer is set.
fp_watch the_fp_watch;

void after_component_call(const std::string& what) {
  try {
    the_fp_watch.check(what);
  } catch (...) {
    // Out of memory for the text: the call scope's end must not throw.
  }
}

// Every kind of call a host makes, each looked at as its scope closes: the load (DllMain, the
// export, set_module_location, services ready), the client's slots, the factories, the component
// version, the descriptors, presets of every kind, the effects at work, and the unload.
void fp_state_calls(const std::wstring& component, random& rng, findings& found) {
  // Being a local, the component is loaded here and unloaded on return, both under the control
  // state the caller has set.
  component_under_test c(component, found);
  module_client_interface& client = c.component().client();
  call("protocol_version", [&] { client.protocol_version(); });
  call("is_debug_build", [&] { client.is_debug_build(); });
  call("get_factory_list", [&] { client.get_factory_list(); });
  quiet_abort abort;
  memory_writer writer;
  call("save_config", [&] { client.save_config(&writer, abort); });
  // Built only now, from what save_config wrote, so that load_config reads the component's own
  // data.
  memory_reader reader(writer.all());
  call("load_config", [&] { client.load_config(&reader, abort); });
  const std::string path = to_utf8(component);
  call("set_module_location", [&] { client.set_module_location(path.c_str(), c.component().file_name().c_str()); });
  // Off and then on again, so that the rest of the calls find the services ready.
  call("set_services_ready(false)", [&] { client.set_services_ready(false); });
  call("set_services_ready(true)", [&] { client.set_services_ready(true); });
  for (service_factory_base* f : c.records()) {
    service_ref<service_base> service;
    call("create_instance", [&] { f->create_instance(service); });
    if (!service) continue;
    if (*f->service_class_guid == interface_guids::componentversion) {
      service_ref<componentversion> version;
      call("query of the componentversion", [&] { version = query_service<componentversion>(service.get()); });
      if (version) {
        host_string text;
        call("report_file_name", [&] { version->report_file_name(text); });
        call("report_name", [&] { version->report_name(text); });
        call("report_version", [&] { version->report_version(text); });
        call("report_about_text", [&] { version->report_about_text(text); });
      }
      // Released inside a named call rather than at the end of the block, where a change it made
      // would be put down to some other call.
      call("release of the componentversion", [&] { version = nullptr; });
    }
    call("release of a service", [&] { service = nullptr; });
  }
  for (const effect_info& e : c.effects()) {
    const std::string what = "\"" + e.name + "\": ";
    host_string name;
    call(what + "display_name", [&] { e.entry->display_name(name); });
    call(what + "has_settings_dialog", [&] { e.entry->has_settings_dialog(); });
    checked_preset preset;
    default_preset_of(e, preset);
    GUID other = e.guid;
    // Changing bits of the first field gives an owner that is not this effect, with bytes that
    // would otherwise fit. The result is not looked at: refusing is a path through the component's
    // code as well.
    other.Data1 ^= 0x5A5A5A5Au;
    checked_preset foreign(other, preset.bytes());
    create_effect(e, foreign);
    std::vector<uint8_t> bytes = preset.bytes();
    // Every byte goes up by one, 255 wrapping to 0, for data the effect may or may not accept. The
    // call below drops the returned reference at once, so the release falls within it too.
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(b + 1);
    checked_preset changed(e.guid, bytes);
    call(what + "create_effect and release of a changed preset", [&] { create_effect(e, changed); });
    service_ref<dsp> made = create_effect(e, preset);
    if (!made) continue;
    effect_driver fx(std::move(made), e.name);
    // Eight blocks on one instance: the fourth asks for process, and the last carries the end of
    // playback.
    for (int k = 0; k < 8; ++k) {
      guarded_list list;
      const std::vector<float> samples = noise(rng, 2 * 600, 1.0f);
      list.append().fill(samples.data(), 600, 2, 44100, 3);
      fx.run(list, k == 7 ? dsp::flag_end_of_playback : 0, found, k == 3);
      fx.latency();
    }
    call(what + "wants_track_end_notice", [&] { fx.effect->wants_track_end_notice(); });
    call(what + "drop_state", [&] { fx.effect->drop_state(); });
    // Both references have to go for the effect to be released here, in a named call, instead of
    // later in the driver's destructor.
    call(what + "release", [&] {
      fx.effect = nullptr;
      fx.effect_v2 = nullptr;
    });
  }
}

void test_fp_state(const std::wstring& component, findings& found) {
  random rng(found.seed());
  fp_watch& watch = the_fp_watch;
  watch.found = &found;
  // Taken before the first load, so that this is the host's own locale and not one the component
  // has set.
  watch.locale = probes::locale_now();
  watch.locale_name = std::setlocale(LC_ALL, nullptr);
  // The whole series of calls is repeated, with a new load, under each state. Code that saves and
  // restores the state correctly passes them all, while code that sets a fixed state passes at
  // most where that happens to match.
  for (const probes::fp_state& state : probes::unusual_fp_states) {
    probes::set_fp_state(state);
    watch.state = &state;
    watch.reported.clear();
    set_component_call_observer(&after_component_call);
    try {
      fp_state_calls(component, rng, found);
    } catch (...) {
      // Turned off before the exception goes on: the watch points at found and at the state, and
      // must not be used once this test is left.
      set_component_call_observer(nullptr);
      throw;
    }
    set_component_call_observer(nullptr);
    // Checked by hand, because the component goes when fp_state_calls returns and the observer is
    // off by now.
    watch.check("unloading the component (its DllMain)");
  }
  // The last unusual state would otherwise stay on this thread and change the arithmetic of
  // whatever runs next.
  probes::set_mxcsr(probes::default_mxcsr);
  probes::set_x87_control(probes::default_x87);
}

void test_handles(const std::wstring& component, findings& found) {
  // Two measurements: first, handles and threads left by many calls on one living instance; then,
  // heap bytes left by instances that have lived and gone.
  component_under_test c(component, found);
  for (const effect_info& e : c.effects()) {
    auto fx = fresh(e);
    guarded_list list;
    const std::vector<float> samples(2 * 64, 0.25f);
    auto one = [&](bool use_process) {
      list.clear();
      list.append().fill(samples.data(), 64, 2, 44100, 3);
      fx->run(list, 0, found, use_process);
    };
    // Ten calls through both entry points come before the first count, so that what an effect
    // opens once and keeps is not taken for a leak.
    for (int k = 0; k < 10; ++k) one(k % 2 == 0);
    const int handles = probes::valid_handle_count();
    const int threads = probes::thread_count();
    // Over so many calls even a handle lost now and then shows. With the thousand through process
    // they make the 11 000 of the messages.
    for (int k = 0; k < 10000; ++k) one(false);
    for (int k = 0; k < 1000; ++k) one(true);
    const int handles_after = probes::valid_handle_count();
    const int threads_after = probes::thread_count();
    // Only growth counts; there is no allowance, so a single handle left over fails.
    if (handles_after > handles)
      found.fail("\"" + e.name + "\": 11 000 processing calls leave " + std::to_string(handles_after - handles) +
                 " handles open");
    if (threads_after > threads)
      found.fail("\"" + e.name + "\": 11 000 processing calls leave " + std::to_string(threads_after - threads) +
                 " threads");
  }
  // Memory an instance takes while it processes is given back when it is released. The first
  // life does what the component does once.
  random rng(found.seed());
  // Enough for the largest case, 8 channels by 4096 frames. The smaller ones read only its
  // beginning.
  const std::vector<float> samples = noise(rng, 8 * 4096);
  for (const effect_info& e : c.effects()) {
    // A whole life: nine blocks in three formats and three sizes, so that buffers are made and
    // resized, then an empty list with the end of playback. The driver goes at the closing brace,
    // and the effect with it.
    auto life = [&] {
      auto fx = fresh(e);
      const format formats[] = {{2, 44100}, {8, 96000}, {1, 8000}};
      for (const format f : formats) {
        for (const uint32_t frames : {4096u, 512u, 1u}) {
          guarded_list list;
          list.append().fill(samples.data(), frames, f.channels, f.rate, default_mask(f.channels));
          fx->run(list, 0, found);
        }
      }
      guarded_list last;
      fx->run(last, dsp::flag_end_of_playback, found);
    };
    life();
    constexpr int lives = 10;
    const uint64_t heap = probes::heap_bytes_in_use();
    for (int k = 0; k < lives; ++k) life();
    const uint64_t heap_after = probes::heap_bytes_in_use();
    // Ten lives tell a steady loss from nothing: 960 bytes left over are reported as 96 an
    // instance.
    if (heap_after > heap)
      found.fail("\"" + e.name + "\": " + std::to_string(lives) +
                 " instances that processed audio and were released hold " + std::to_string(heap_after - heap) +
                 " bytes of the heap still (" + std::to_string((heap_after - heap) / lives) + " an instance)");
  }
}

void test_throughput(const std::wstring& component, findings& found) {
  // Only reports: no speed is a failure, as the result depends on the machine.
  component_under_test c(component, found);
  random rng(found.seed());
  const std::vector<float> input = noise(rng, 4096 * 2);
  for (const effect_info& e : c.effects()) {
    auto fx = fresh(e);
    guarded_list list;
    constexpr int blocks = 640;  // about 60 s of audio
    double in_calls = 0.0;
    for (int k = 0; k < blocks; ++k) {
      list.clear();
      list.append().fill(input.data(), 4096, 2, 44100, 3);
      fx->run(list, 0, found);
      in_calls += fx->last_call_seconds;  // the host's checks of the block aside
    }
    // 640 blocks of 4096 frames are 59.4 s of audio; 0.594 s spent in the calls would be printed
    // as 100x.
    const double audio = blocks * 4096.0 / 44100.0;
    char text[160];
    // A long effect name is cut at the buffer's end by snprintf rather than written past it. If
    // the calls took no measurable time, the speed is printed as 0.
    std::snprintf(text, sizeof text,
                  "\"%s\": %.0fx real time (44.1 kHz stereo, 4096-frame blocks, %.1f s of audio in %.4f s)",
                  e.name.c_str(), in_calls > 0 ? audio / in_calls : 0.0, audio, in_calls);
    found.note(text);
  }
}

// How deep each processing call goes into the stack of a player's audio thread, over formats and
// block sizes up to the largest.
void test_stack(const std::wstring& component, findings& found) {
  // One instance goes through all the formats, twice each, and only the deepest call is reported,
  // with its format and entry point.
  component_under_test c(component, found);
  random rng(found.seed());
  struct one_call {
    uint32_t channels, rate, frames, flags;
    bool use_process;
  };
  const one_call calls[] = {{2, 44100, 4096, 0, false},
                            {2, 44100, 4096, 0, true},
                            {1, 8000, 1, 0, false},
                            {6, 48000, 512, 0, false},
                            {8, 192000, 65536, 0, false},
                            {2, 44100, 65536, 0, true},
                            {8, 384000, 65536, dsp::flag_end_of_playback, false}};
  // Sized for 8 channels by 65536 frames, the largest call in the table; the others read a part of
  // it.
  const std::vector<float> samples = noise(rng, 8 * 65536);
  const std::size_t thread_stack = thread_stack_size();
  for (const effect_info& e : c.effects()) {
    auto fx = fresh(e);
    std::size_t deepest = 0;
    std::string where;
    for (const one_call& k : calls) {
      for (int again = 0; again < 2; ++again) {  // a new format, then the same again
        guarded_list list;
        list.append().fill(samples.data(), k.frames, k.channels, k.rate, default_mask(k.channels));
        bool reached_floor = false;
        const std::size_t used = stack_used_by([&] { fx->run(list, k.flags, found, k.use_process); }, &reached_floor);
        // Only a new maximum gets its description written, so `where` always belongs to `deepest`;
        // of two equal depths the first is named.
        if (used <= deepest) continue;
        deepest = used;
        char text[120];
        std::snprintf(text, sizeof text, "%s, %u Hz, %u channels, %u frames%s",
                      k.use_process ? "process" : "process_abortable", k.rate, k.channels, k.frames,
                      reached_floor ? "; all the stack there was" : "");
        where = text;
      }
    }
    // Rounded up to whole KiB, while the test below compares bytes: one byte more than 256 KiB
    // reads as 257, so a figure over the budget never looks equal to it.
    const std::string figures =
        std::to_string((deepest + 1023) / 1024) + " KiB of stack in one processing call (" + where + ")";
    if (deepest > stack_budget)
      found.strict("\"" + e.name + "\" takes " + figures + ", more than the budget of " +
                   std::to_string(stack_budget / 1024) + " KiB; a player's audio thread has " +
                   std::to_string(player_thread_stack / 1024) + " KiB in all");
    else
      found.note("\"" + e.name + "\": at most " + figures + "; budget " + std::to_string(stack_budget / 1024) +
                 " KiB of a " + std::to_string(thread_stack / 1024) + " KiB thread");
  }
}

void test_allocations(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  // Declared after the component and so destroyed before it, while the module it was made for is
  // still loaded.
  import_counter counter(c.module());
  if (counter.entries().empty()) found.note("the component imports none of the heap or handle functions counted");
  // Waits are counted in the system's functions, so that a runtime DLL's count too.
  wait_counter waits;
  if (!waits.not_covered().empty()) {
    std::string names;
    for (const std::string& n : waits.not_covered()) names += (names.empty() ? "" : ", ") + n;
    found.note("waits in " + names + " are not counted: their entry is not the system-call stub the counter patches");
  }
  random rng(found.seed());
  struct steady {
    uint32_t channels, rate, frames;
  };
  const steady formats[] = {{2, 44100, 4096}, {6, 48000, 512}, {1, 8000, 1}, {8, 192000, 2048}};
  for (const effect_info& e : c.effects()) {
    auto fx = fresh(e);
    // The counter is declared outside the loop, so it outlives each driver that points to it.
    fx->waits = &waits;
    std::string quiet;
    for (const steady& s : formats) {
      const std::vector<float> samples = noise(rng, static_cast<std::size_t>(s.frames) * s.channels);
      guarded_list list;
      // The host's own list is filled in here as well; the import counter is made for the
      // component's module, so these allocations are not charged to the effect.
      auto one = [&](bool use_process) {
        list.clear();
        list.append().fill(samples.data(), s.frames, s.channels, s.rate, default_mask(s.channels));
        fx->run(list, 0, found, use_process);
      };
      // Three pairs of snapshots cut the calls into two stretches. The first three calls may
      // allocate, since the effect is adapting to the format, and are only noted; the twenty after
      // them have to be quiet.
      const auto at_change = counter.counts();
      const auto waits_at_change = waits.counts();
      for (int k = 0; k < 3; ++k) one(false);  // the effect sees the format and the block size
      const auto before = counter.counts();
      const auto waits_before = waits.counts();
      constexpr int calls = 20;
      for (int k = 0; k < calls; ++k) one(false);
      const auto after = counter.counts();
      const auto waits_after = waits.counts();
      char where[96];
      std::snprintf(where, sizeof where, "%u Hz, %u channels, %u-frame blocks", s.rate, s.channels, s.frames);
      // The number of calls is passed along to get a figure per call: 40 heap calls over the
      // twenty blocks are 2 a call.
      const std::string steady_calls = counter.difference(before, after, calls);
      const std::string steady_waits = waits.difference(waits_before, waits_after, calls);
      // Without the newer interface the same calls go through process, so the report names the
      // entry point that was really used.
      const std::string entry = fx->effect_v2 ? "process_abortable" : "process";
      if (!steady_calls.empty())
        found.strict("\"" + e.name + "\" calls the heap or makes kernel objects in " + entry + " during steady playback (" +
                     where + "), per call: " + steady_calls);
      if (!steady_waits.empty())
        found.strict("\"" + e.name + "\" waits in " + entry + " during steady playback (" + where +
                     "), waits that can block per call: " + steady_waits);
      // Collects the formats in which the effect stayed quiet, for one closing note instead of one
      // per format.
      if (steady_calls.empty() && steady_waits.empty()) quiet += (quiet.empty() ? "" : "; ") + std::string(where);
      const std::string settling = counter.difference(at_change, before);
      if (!settling.empty()) found.note("\"" + e.name + "\" at a new format (" + where + "): " + settling);
      const std::string settling_waits = waits.difference(waits_at_change, waits_before);
      if (!settling_waits.empty()) found.note("\"" + e.name + "\" waits at a new format (" + where + "): " + settling_waits);
      // The older entry point: its own abort signal, an event per call, is the protocol's.
      if (fx->effect_v2) {
        // Needed only for an effect with the newer interface; for any other, the calls above
        // already went through process.
        const auto p0 = counter.counts();
        const auto w0 = waits.counts();
        for (int k = 0; k < calls; ++k) one(true);
        const auto p1 = counter.counts();
        const auto w1 = waits.counts();
        // The same two snapshots are read twice, for heap calls and for kernel objects apart,
        // because only the first count against the effect here: each call of process brings an
        // event of its own.
        const std::string heap = counter.difference(p0, p1, calls, false, true);
        const std::string kernel = counter.difference(p0, p1, calls, true, false);
        const std::string waited = waits.difference(w0, w1, calls);
        if (!heap.empty())
          found.strict("\"" + e.name + "\" calls the heap in process during steady playback (" + where + "), per call: " + heap);
        if (!waited.empty())
          found.strict("\"" + e.name + "\" waits in process during steady playback (" + where +
                       "), waits that can block per call: " + waited);
        // Noted for the first format only, since the signal is made per call whatever the format.
        if (!kernel.empty() && &s == &formats[0])
          found.note("\"" + e.name + "\" process, per call: " + kernel +
                     " (the abort signal process makes for each call, by the protocol)");
      }
    }
    // Left out when no format was quiet; the reports above have then said why.
    if (!quiet.empty())
      found.note("\"" + e.name + "\": no heap call, kernel object or wait in steady processing (" + quiet + ")");
  }
}

}  // namespace

// Enters every test of this part at level 4 with its name, a line of description and its function.
// The two marked as a failure at level 5 report through found.strict where they exceed their
// limits.
void add_audio_tests(std::vector<test_case>& tests) {
  tests.push_back({"process-random", 4, "random block sequences, formats and wild samples; guard samples kept",
                   test_process_random});
  tests.push_back(
      {"output-values", 4, "finite input of every kind comes out finite: no NaN, no infinity", test_output_values});
  tests.push_back({"drop-state", 4, "after drop_state, the output of a fresh instance", test_drop_state});
  tests.push_back(
      {"block-split", 4, "the output does not depend on the block split (unless the latency does)", test_block_split});
  tests.push_back(
      {"latency", 4, "an impulse's delay equals the reported latency, at 44.1, 48 and 96 kHz", test_latency});
  tests.push_back({"end-flags", 4, "end of track and end of playback, undefined flag bits ignored", test_end_flags});
  tests.push_back({"threads", 4, "instances of several presets, interleaved and on many threads, sound as each alone",
                   test_threads});
  tests.push_back({"fp-state", 4, "the floating-point control state and C locale unchanged by every call, the load included",
                   test_fp_state});
  tests.push_back({"handles", 4, "no handle, thread or heap memory left by processing", test_handles});
  tests.push_back({"throughput", 4, "speed at 44.1 kHz stereo (a report)", test_throughput});
  tests.push_back({"allocations", 4, "no heap call, kernel object or wait in steady processing (a failure at level 5)",
                   test_allocations});
  tests.push_back(
      {"stack", 4, "the stack one processing call takes, within 256 KiB (a failure at level 5)", test_stack});
}

}  // namespace validate
