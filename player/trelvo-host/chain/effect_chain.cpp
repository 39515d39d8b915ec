/*
 * Pulls blocks from a source, sends them through the stages in order and writes what comes out to
 * a sink. One chunk list, list_, carries the audio all the way: run clears and refills it, process
 * lets each stage change it in place, and deliver hands its blocks on. Frame counts kept per stage
 * tell how much each holds back; with draining on, run feeds silence until the input is out, and
 * check_holding ends that with an error when a stage keeps too much.
 */
#include "player/trelvo-host/chain/effect_chain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "boundary/player_side/host_boundary.h"
#include "player/player_kit/win32/component_timeout.h"
#include "player/player_kit/host_error.h"

namespace {

// Passed to deliver as the limit when whole blocks are to be written, however many there are.
constexpr uint64_t no_limit = UINT64_MAX;

}  // namespace

effect_chain::effect_chain() : track_ref_(&track_) {}

void effect_chain::add(const std::string& name, service_ref<dsp> effect, const std::string& context) {
  stages_.emplace_back();
  stages_.back().name = name;
  // Built once here, so process can hand over a pointer for each block without making a string.
  // Numbers start at 1, as the stage is already in the list.
  stages_.back().call_name = "effect " + std::to_string(stages_.size()) + " \"" + name + "\" processing a block" +
                             (context.empty() ? "" : " of " + context);
  replace(stages_.size() - 1, std::move(effect));
}

void effect_chain::replace(std::size_t index, service_ref<dsp> effect) {
  chain_stage& stage = stages_.at(index);
  // Must come before the move below, which empties `effect`.
  stage.effect_v2 = query_service<dsp_v2>(effect.get());
  stage.effect = std::move(effect);
  // What the old instance held is gone with it; the new one starts holding nothing.
  if (stage.frames_in > stage.frames_out) written_off_ += stage.frames_in - stage.frames_out;
  // With 1000 frames in and 900 out, 100 are written off and the stage counts as holding 0, so the
  // drain in run does not wait for frames that cannot come.
  stage.frames_out = stage.frames_in;
}

namespace {

uint64_t frames_in_list(host_chunk_list& list) {
  uint64_t frames = 0;
  const uint32_t count = list.block_count();
  for (uint32_t i = 0; i < count; ++i) {
    const host_chunk& block = list.at(i);
    if (!block.is_empty()) frames += block.frame_count();
  }
  return frames;
}

// NaN and the infinities: every exponent bit set.
uint64_t non_finite_in_list(host_chunk_list& list) {
  uint64_t count = 0;
  const uint32_t blocks = list.block_count();
  for (uint32_t i = 0; i < blocks; ++i) {
    const host_chunk& block = list.at(i);
    if (block.is_empty()) continue;
    // The smaller of the two counts keeps the loop inside the samples present when a block claims
    // more frames than it has; deliver reports such a block later. The product is taken in 64
    // bits.
    const uint64_t samples = uint64_t{std::min(block.frame_count(), block.readable_frames())} * block.channel_count();
    const float* data = block.sample_data();
    uint32_t found = 0;
    for (uint64_t k = 0; k < samples; ++k) {
      uint32_t bits;
      std::memcpy(&bits, data + k, sizeof bits);
      // Infinity is 0x7F800000 and matches; 1.0 is 0x3F800000 and does not.
      found += (bits & 0x7F800000u) == 0x7F800000u;
    }
    count += found;
  }
  return count;
}

uint64_t latency_frames(double seconds, uint32_t rate) {
  // Rounded up: 0.001 s at 44100 Hz is 44.1 frames, so 45. Negative values and NaN give 0, and
  // huge ones are capped at 2^40, because converting a double that does not fit the integer is
  // undefined.
  const double frames = std::ceil(seconds * rate);
  return frames > 0.0 ? frames < 0x1p40 ? static_cast<uint64_t>(frames) : uint64_t{1} << 40 : 0;
}

}  // namespace

void effect_chain::process(uint32_t flags, host_abort& abort, bool measure_latency, uint64_t input_frames,
                           uint32_t rate) {
  uint64_t frames = frames_in_list(list_);
  uint64_t non_finite = non_finite_in_list(list_);
  for (chain_stage& stage : stages_) {
    stage.non_finite_in += non_finite;
    // The input still reaches a stage while it has been handed fewer frames than the chain took.
    const bool reached = stage.frames_in < input_frames;
    // Added only after `reached` is taken: input_frames already includes the current block, so a
    // stage that has passed everything on so far would otherwise look finished during that very
    // block.
    stage.frames_in += frames;
    if (reached && frames > stage.largest_list) stage.largest_list = frames;
    const component_call call(&stage.call_name);
    host_boundary::call_module([&] {
      if (stage.effect_v2)
        stage.effect_v2->process_abortable(list_, track_ref_, flags, abort);
      else
        stage.effect->process(list_, track_ref_, flags);
    });
    // Counted again after each stage: the result is this stage's output and the next one's input.
    frames = frames_in_list(list_);
    stage.frames_out += frames;
    non_finite = non_finite_in_list(list_);
    stage.non_finite_out += non_finite;
    if (!measure_latency && !reached) continue;
    const double latency = host_boundary::call_module([&] { return stage.effect->latency_seconds(); });
    if (measure_latency && latency > stage.max_latency_seconds) stage.max_latency_seconds = latency;
    if (!reached) continue;
    // An effect may have returned more than it was given; the unsigned difference would wrap, so
    // that counts as holding 0.
    const uint64_t held = stage.frames_in > stage.frames_out ? stage.frames_in - stage.frames_out : 0;
    // The larger of what the stage really held and the latency it reports becomes the measure
    // check_holding uses. It stops growing once the input no longer reaches the stage.
    stage.most_held = std::max({stage.most_held, held, latency_frames(latency, rate)});
  }
}

void effect_chain::check_holding(uint64_t input_frames, uint64_t silence_frames, uint32_t block_frames) const {
  for (std::size_t i = 0; i < stages_.size(); ++i) {
    const chain_stage& stage = stages_[i];
    const uint64_t held = stage.frames_in > stage.frames_out ? stage.frames_in - stage.frames_out : 0;
    // Two lists of slack: with most_held 1000, largest_list 1024 and blocks of 512, 3048 frames
    // are allowed. A stage that swallows all the silence holds more with every block and so passes
    // this bound in the end.
    const uint64_t allowed = stage.most_held + 2 * std::max<uint64_t>(stage.largest_list, block_frames);
    if (held <= allowed) continue;
    const uint64_t kept = stage.frames_out < input_frames ? input_frames - stage.frames_out : 0;
    throw host_error("effect " + std::to_string(i + 1) + " \"" + stage.name + "\" keeps audio back: after " +
                     std::to_string(silence_frames) + " frames of silence it still owes " + std::to_string(kept) +
                     " of the " + std::to_string(input_frames) + " input frames and holds " + std::to_string(held) +
                     ", more than the " + std::to_string(stage.most_held) + " it held while the input reached it");
  }
}

void effect_chain::deliver(audio_sink& sink, chain_totals& totals, uint64_t limit) {
  const uint32_t count = list_.block_count();
  for (uint32_t i = 0; i < count; ++i) {
    const host_chunk& block = list_.at(i);
    if (block.is_empty()) continue;
    const uint32_t frames = block.frame_count();
    if (block.readable_frames() < frames)
      throw host_error("the chain returned a block of " + std::to_string(frames) + " frames with samples for only " +
                       std::to_string(block.readable_frames()));
    // frames_out counts everything the chain returned, frames_written only what went to the sink.
    // The drain loop relies on the first, the limit on the second.
    totals.frames_out += frames;
    uint64_t take = frames;
    // With a limit of 1000 and 900 written, a block of 512 gives 100 frames; later blocks give 0
    // but still count in frames_out.
    if (limit != no_limit) take = totals.frames_written < limit ? std::min<uint64_t>(frames, limit - totals.frames_written) : 0;
    if (take == 0) continue;
    sink.write(block, static_cast<uint32_t>(take));
    totals.frames_written += take;
  }
}

chain_totals effect_chain::run(audio_source& source, audio_sink& sink, const chain_options& options,
                               host_abort& abort, const std::function<void(uint64_t)>& progress) {
  if (options.block_frames == 0) throw host_error("the block size must be at least 1 frame");
  chain_totals totals;
  bool flagged_end = false;
  auto check_abort = [&] {
    if (abort.abort_requested()) throw host_error("interrupted");
  };

  while (!source.finished()) {
    check_abort();
    list_.clear();
    const uint32_t n = source.read(list_.append(), options.block_frames);
    // A read of 0 frames ends the input even if the source does not call itself finished; the end
    // flag is then sent after the loop.
    if (n == 0) break;
    // Has to precede process, which compares each stage's count with a total that includes this
    // block.
    totals.frames_in += n;
    const bool last = source.finished();
    // When draining, the flag waits, since silence still follows the last block.
    const uint32_t flags = !options.drain && last ? dsp::flag_end_of_playback : 0;
    process(flags, abort, true, totals.frames_in, source.sample_rate());
    flagged_end = flags != 0;
    ++totals.lists;
    deliver(sink, totals, no_limit);
    if (progress) progress(totals.frames_in);
  }

  if (options.drain) {
    // Silence until every input frame has come out. An honest effect gives audio back once it
    // is handed more than it holds, so the silence needs no limit of its own: an effect that
    // holds more than it ever did while the input reached it has kept audio back for good.
    while (totals.frames_out + written_off_ < totals.frames_in) {
      check_abort();
      list_.clear();
      list_.append().fill_silence(options.block_frames, source.channels(), source.sample_rate(), source.channel_mask());
      totals.silence_frames += options.block_frames;
      process(0, abort, false, totals.frames_in, source.sample_rate());
      ++totals.lists;
      // Silence goes in as whole blocks, so more frames than the input may come out; the limit
      // cuts the surplus off.
      deliver(sink, totals, totals.frames_in);
      if (totals.frames_out + written_off_ < totals.frames_in)
        check_holding(totals.frames_in, totals.silence_frames, options.block_frames);
    }
  }
  // True after a drain, for an empty source, or when the last read gave nothing.
  if (!flagged_end) {
    // The end of playback comes in a list of its own once nothing is left to play.
    list_.clear();
    process(dsp::flag_end_of_playback, abort, false, totals.frames_in, source.sample_rate());
    ++totals.lists;
    // After a drain the output stays no longer than the input; without one, whatever the effects
    // release at the end is written in full.
    deliver(sink, totals, options.drain ? totals.frames_in : no_limit);
  }
  list_.clear();
  return totals;
}

const chain_stage* first_to_make_non_finite(const std::vector<chain_stage>& stages) {
  // Totals are compared, so a stage that takes in 5 such samples and returns 5 is passed over. The
  // pointer refers into `stages`.
  for (const chain_stage& stage : stages)
    if (stage.non_finite_out > stage.non_finite_in) return &stage;
  return nullptr;
}
