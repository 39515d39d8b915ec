#pragma once
// An effect of a test's own, owned statically (its counting is not needed for the test's
// lifetimes), answering dsp_v2 and dsp; both process calls come to run().

#include <algorithm>
#include <cstdint>

#include "player/trelvo-host/chain/effect_chain.h"

class static_effect : public dsp_v2 {
 public:
  int32_t release() override { return 1; }
  int32_t add_ref() override { return 1; }
  bool query(service_ref<service_base>& out, const GUID& guid) override {
    if (guid == dsp_v2::interface_guid && !v1_only) {
      out = static_cast<service_base*>(static_cast<dsp_v2*>(this));
      return true;
    }
    if (guid == dsp::interface_guid) {
      out = static_cast<service_base*>(static_cast<dsp*>(this));
      return true;
    }
    return false;
  }
  void process(chunk_list& list, const service_ref<track_handle>& track, uint32_t flags) override {
    ++plain_calls;
    run(list, track, flags);
  }
  void drop_state() override {}
  double latency_seconds() override { return 0.0; }
  bool wants_track_end_notice() override { return false; }
  void process_abortable(chunk_list& list, const service_ref<track_handle>& track, uint32_t flags,
                         trelvo_io::abort_callback&) override {
    run(list, track, flags);
  }

  bool v1_only = false;  // answers dsp only, as an effect of the first version does
  int plain_calls = 0;   // calls of process, the first version's entry

 protected:
  virtual void run(chunk_list& list, const service_ref<track_handle>& track, uint32_t flags) = 0;

  // Cuts block i in two with the operations a component may call: its first `half` frames go
  // into a block inserted in front, the block itself keeps the rest. Returns the rest's index.
  static uint32_t split_block(chunk_list& list, uint32_t i, uint32_t half) {
    audio_chunk& block = *list.block_at(i);
    const uint32_t ch = block.channel_count(), frames = block.frame_count();
    audio_chunk& first = *list.insert_at(i, half);
    first.resize_samples(half * ch);
    std::copy(block.sample_data(), block.sample_data() + half * ch, first.sample_data());
    first.set_frame_count(half);
    first.set_channel_layout(ch, block.channel_mask());
    first.set_sample_rate(block.get_sample_rate());
    audio_chunk& rest = *list.block_at(i + 1);
    std::copy(rest.sample_data() + half * ch, rest.sample_data() + frames * ch, rest.sample_data());
    rest.set_frame_count(frames - half);
    return i + 1;
  }
};
