/*
 * Runs audio from a source through an ordered row of effects and into a sink. All blocks travel in
 * the one shared list_: run fills it, process lets each stage work on it in turn, and deliver
 * hands what is left to the sink and keeps the totals. Once the source ends, run can feed silence
 * until as many frames have come out as went in, and it finishes by making sure the end of
 * playback has been signalled. Stages are added before run, in the order the audio passes them.
 */
#include "player/trelvo-host/effect_chain.h"

#include <algorithm>
#include <cmath>

#include "boundary/host_boundary.h"
#include "player/trelvo-host/host_error.h"

namespace {

constexpr uint64_t no_limit = UINT64_MAX;

}  // namespace

effect_chain::effect_chain() : track_ref_(&track_) {}

void effect_chain::add(const std::string& name, service_ref<dsp> effect) {
  // The empty stage goes in first so that replace can fill it, which leaves one place that sets
  // both effect references.
  stages_.emplace_back();
  stages_.back().name = name;
  replace(stages_.size() - 1, std::move(effect));
}

void effect_chain::replace(std::size_t index, service_ref<dsp> effect) {
  chain_stage& stage = stages_.at(index);
  // This query has to precede the move below, which leaves the parameter without its reference.
  stage.effect_v2 = query_service<dsp_v2>(effect.get());
  stage.effect = std::move(effect);
}

void effect_chain::process(uint32_t flags, host_abort& abort, bool measure_latency) {
  for (chain_stage& stage : stages_) {
    host_boundary::call_module([&] {
      if (stage.effect_v2)
        stage.effect_v2->process_abortable(list_, track_ref_, flags, abort);
      else
        stage.effect->process(list_, track_ref_, flags);
    });
    if (!measure_latency) continue;
    // The latency is asked for after every list of real input and the highest answer kept, because
    // the drain in run is sized from it.
    const double latency = host_boundary::call_module([&] { return stage.effect->latency_seconds(); });
    if (latency > stage.max_latency_seconds) stage.max_latency_seconds = latency;
  }
}

void effect_chain::deliver(audio_sink& sink, chain_totals& totals, uint64_t limit) {
  const uint32_t count = list_.block_count();
  for (uint32_t i = 0; i < count; ++i) {
    const host_chunk& block = list_.at(i);
    if (block.is_empty()) continue;
    const uint32_t frames = block.frame_count();
    // Without this check the sink would be told to read more frames than the block has samples
    // for.
    if (block.readable_frames() < frames)
      throw host_error("the chain returned a block of " + std::to_string(frames) + " frames with samples for only " +
                       std::to_string(block.readable_frames()));
    totals.frames_out += frames;
    uint64_t take = frames;
    // With a limit of 10000 and 8192 frames written, a block of 4096 gives 1808 and later blocks
    // give nothing. frames_out still counts the full block, and that count is what ends the drain
    // loop.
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
    if (n == 0) break;
    totals.frames_in += n;
    // Asked after the read, so that the block just read can be recognised as the last one and
    // carry the flag when there is no drain.
    const bool last = source.finished();
    const uint32_t flags = !options.drain && last ? dsp::flag_end_of_playback : 0;
    process(flags, abort, true);
    flagged_end = flags != 0;
    ++totals.lists;
    deliver(sink, totals, no_limit);
    if (progress) progress(totals.frames_in);
  }

  if (options.drain) {
    // Enough silence for every latency the effects reported, or for a whole input's worth of
    // delay, plus a few blocks; an effect that holds more than that loses the rest.
    double latency_frames = 0.0;
    for (const chain_stage& stage : stages_) latency_frames += std::ceil(stage.max_latency_seconds * source.sample_rate());
    // Converting a double that does not fit uint64_t is undefined; a huge sum or a NaN fails the
    // comparison and becomes 2^40 instead.
    const uint64_t latency = latency_frames < 0x1p40 ? static_cast<uint64_t>(latency_frames) : uint64_t{1} << 40;
    // For 1000 frames in, a latency of 3000 and blocks of 4096 the cap is 19384, so the loop gives
    // up after five blocks of silence.
    const uint64_t cap = std::max(totals.frames_in, latency) + 4ull * options.block_frames;
    while (totals.frames_out < totals.frames_in) {
      if (totals.silence_frames >= cap) {
        totals.drain_incomplete = true;
        break;
      }
      check_abort();
      list_.clear();
      list_.append().fill_silence(options.block_frames, source.channels(), source.sample_rate(), source.channel_mask());
      totals.silence_frames += options.block_frames;
      process(0, abort, false);
      ++totals.lists;
      deliver(sink, totals, totals.frames_in);
    }
  }
  if (!flagged_end) {
    // The end of playback comes in a list of its own once nothing is left to play.
    list_.clear();
    process(dsp::flag_end_of_playback, abort, false);
    ++totals.lists;
    // Effects may release more audio on the flag, so a drained run is still trimmed to the input
    // length here.
    deliver(sink, totals, options.drain ? totals.frames_in : no_limit);
  }
  list_.clear();
  return totals;
}
