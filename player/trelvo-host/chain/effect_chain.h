#pragma once
// Drives a chain of effects over a stream of audio the way the player does: one chunk list
// per block of input, handed to each effect in turn through process_abortable, with the
// end-of-playback flag on the last list.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio/dsp.h"
#include "player/player_kit/host_chunk.h"
#include "player/player_kit/host_services.h"

class audio_source {
 public:
  virtual ~audio_source() = default;
  virtual uint32_t channels() const = 0;
  virtual uint32_t sample_rate() const = 0;
  virtual uint32_t channel_mask() const = 0;
  // Fills `block` (format and samples) with the next frames, at most max_frames; returns the
  // frame count, 0 at the end.
  virtual uint32_t read(host_chunk& block, uint32_t max_frames) = 0;
  // Whether every frame has been read.
  virtual bool finished() const = 0;
};

class audio_sink {
 public:
  virtual ~audio_sink() = default;
  // Takes the first `frames` frames of a non-empty block.
  virtual void write(const host_chunk& block, uint32_t frames) = 0;
};

struct chain_stage {
  std::string name;
  std::string call_name;  // "effect N \"NAME\"", for the time box of its calls
  service_ref<dsp> effect;
  // Empty when the effect offers only the older entry point without an abort signal.
  service_ref<dsp_v2> effect_v2;
  // The largest latency the effect reported after a list that carried input (the silence that
  // drains the chain does not count).
  double max_latency_seconds = 0.0;
  // Frames handed to the effect and given back by it, silence included.
  uint64_t frames_in = 0, frames_out = 0;
  // What the effect was seen to hold (frames in less frames out) or reported as its latency, at
  // most, after the lists that still brought it input; and the largest of those lists. While
  // the chain drains, the effect may hold that and two such lists, no more.
  uint64_t most_held = 0, largest_list = 0;
  // Samples that were NaN or infinite in the lists handed to the effect and in those it gave back.
  uint64_t non_finite_in = 0, non_finite_out = 0;
};

// The first stage that gave back more non-finite samples than it was handed (so that NaN at the
// input blames no effect), or null: the effect that made them.
const chain_stage* first_to_make_non_finite(const std::vector<chain_stage>& stages);

struct chain_options {
  uint32_t block_frames = 4096;
  // Feed silence after the input until the chain has given back as many frames as it took,
  // then trim to the input's length. Off: the last input block carries the end-of-playback
  // flag, as in the player, and whatever the effects still hold is lost.
  bool drain = true;
};

struct chain_totals {
  uint64_t frames_in = 0;        // input frames handed to the chain
  uint64_t frames_out = 0;       // frames the chain handed back, silence included
  uint64_t frames_written = 0;   // frames given to the sink (after trimming)
  uint64_t silence_frames = 0;   // frames of silence fed while draining
  uint64_t lists = 0;            // chunk lists processed
};

class effect_chain {
 public:
  effect_chain();
  effect_chain(const effect_chain&) = delete;
  effect_chain& operator=(const effect_chain&) = delete;

  // Adds an effect at the end of the chain (queries it for dsp_v2). `context` (the file, in a
  // batch) goes into the name of its calls for the time box.
  void add(const std::string& name, service_ref<dsp> effect, const std::string& context = std::string());
  // Puts another instance in the place of stage `index` (below the count); it starts with none
  // of the state of the one it replaces, which is released. Outside a list only: before run()
  // or from its `progress`.
  void replace(std::size_t index, service_ref<dsp> effect);
  const std::vector<chain_stage>& stages() const { return stages_; }

  // Runs the whole source through the chain into the sink. `progress` (if set) is told the
  // input frames taken so far after every list of input, between that list and the next.
  // host_error "interrupted" when `abort` rises. While draining, an effect that holds more than
  // it was seen to hold while the input reached it (chain_stage) keeps audio back for good: that
  // is a host_error naming it, since the output would be short.
  chain_totals run(audio_source& source, audio_sink& sink, const chain_options& options, host_abort& abort,
                   const std::function<void(uint64_t)>& progress = nullptr);

 private:
  void process(uint32_t flags, host_abort& abort, bool measure_latency, uint64_t input_frames, uint32_t rate);
  void check_holding(uint64_t input_frames, uint64_t silence_frames, uint32_t block_frames) const;
  void deliver(audio_sink& sink, chain_totals& totals, uint64_t limit);

  std::vector<chain_stage> stages_;
  host_chunk_list list_;
  host_track track_;
  uint64_t written_off_ = 0;  // frames that replaced instances held when they went
  service_ref<track_handle> track_ref_;
};
