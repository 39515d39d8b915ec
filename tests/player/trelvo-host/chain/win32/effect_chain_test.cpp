// The effect chain driver against in-process effects of the test's own, which use only the
// chunk_list and audio_chunk operations a component may call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "player/trelvo-host/chain/effect_chain.h"
#include "player/player_kit/host_chunk.h"
#include "player/player_kit/host_error.h"
#include "tests/player/trelvo-host/chain/win32/memory_audio.h"
#include "tests/player/trelvo-host/chain/win32/static_effect.h"

namespace {

// Records the flags, the track and the channel masks of every list before its own work.
class fake_effect : public static_effect {
 public:
  std::vector<uint32_t> flags_seen;
  std::vector<uint32_t> masks_seen;
  // Stays false once a single list has come without a track, so one check after the run covers
  // them all.
  bool track_given = true;

 protected:
  virtual void on_list(chunk_list& list, uint32_t flags) = 0;

 private:
  // Records before calling on_list because the effect may insert or remove blocks; the masks are
  // therefore those that arrived, not those that leave.
  void run(chunk_list& list, const service_ref<track_handle>& track, uint32_t flags) override {
    flags_seen.push_back(flags);
    track_given = track_given && !track.is_empty();
    for (uint32_t i = 0; i < list.block_count(); ++i) masks_seen.push_back(list.block_at(i)->channel_mask());
    on_list(list, flags);
  }
};

// The tests own the effects as locals and declare them before any chain that refers to them, so
// they are destroyed after it.
service_ref<dsp> ref_of(fake_effect& e) { return service_ref<dsp>(static_cast<dsp*>(&e)); }

void copy_block(audio_chunk& to, const audio_chunk& from) {
  const uint32_t n = from.frame_count() * from.channel_count();
  // The resize comes before sample_data() is read, since growing may move the storage, and it
  // gives room to a newly inserted block, which starts with no capacity.
  to.resize_samples(n);
  std::copy(from.sample_data(), from.sample_data() + n, to.sample_data());
  to.set_frame_count(from.frame_count());
  to.set_channel_layout(from.channel_count(), from.channel_mask());
  to.set_sample_rate(from.get_sample_rate());
}

class gain : public fake_effect {
  void on_list(chunk_list& list, uint32_t) override {
    for (uint32_t i = 0; i < list.block_count(); ++i) {
      audio_chunk& c = *list.block_at(i);
      for (uint32_t k = 0; k < c.frame_count() * c.channel_count(); ++k) c.sample_data()[k] *= 2.0f;
    }
  }
};

class negate : public fake_effect {
  void on_list(chunk_list& list, uint32_t) override {
    for (uint32_t i = 0; i < list.block_count(); ++i) {
      audio_chunk& c = *list.block_at(i);
      for (uint32_t k = 0; k < c.frame_count() * c.channel_count(); ++k) c.sample_data()[k] = -c.sample_data()[k];
    }
  }
};

// Puts every block out one block late, as the component's delay does; drops the held block at
// the end of playback.
class one_block_delay : public fake_effect {
 public:
  // With a block of 4096 frames held at 44100 Hz this is about 0.093 s; the chain tests compare
  // the driver's largest figure with it.
  double latency_seconds() override { return held_frames == 0 ? 0.0 : double(held_frames) / held_rate; }

 private:
  // With A held and a list of [B], A goes in at 0 and i moves to 1, B is copied to held and
  // removed, and [A] remains. The reference to B has to survive the insertion. With nothing held,
  // --i at 0 wraps to the largest uint32_t and the loop's ++i brings it back to 0, which is well
  // defined for unsigned values.
  void on_list(chunk_list& list, uint32_t flags) override {
    for (uint32_t i = 0; i < list.block_count(); ++i) {
      audio_chunk& current = *list.block_at(i);
      if (held_frames != 0) {
        // The held block has to leave before the current one overwrites it below.
        copy_block(*list.insert_at(i, held_frames), held);
        ++i;
      }
      copy_block(held, current);
      held_frames = current.frame_count();
      held_rate = current.get_sample_rate();
      list.remove_at(i);
      --i;
    }
    // Runs after the loop, so a last list that carries audio still puts out the block held before
    // it and loses only its own.
    if (flags & dsp::flag_end_of_playback) held_frames = 0;
  }
  host_chunk held;
  // 0 means that nothing is held; the samples in held may be stale then.
  uint32_t held_frames = 0;
  uint32_t held_rate = 1;
};

// Splits every block in two: the first half is inserted in front, the current keeps the rest.
class splitter : public fake_effect {
  void on_list(chunk_list& list, uint32_t) override {
    for (uint32_t i = 0; i < list.block_count(); ++i) {
      const uint32_t half = list.block_at(i)->frame_count() / 2;
      // A block of one frame has half = 0 and passes whole. An odd block gives its extra frame to
      // the second part: 783 frames become 391 and 392.
      if (half != 0) i = split_block(list, i, half);
    }
  }
};

// Makes the first sample of every block NaN.
class poison : public fake_effect {
  void on_list(chunk_list& list, uint32_t) override {
    // One sample per block, whatever the channel count, so the tests can predict the number of
    // NaNs from the number of blocks.
    for (uint32_t i = 0; i < list.block_count(); ++i) list.block_at(i)->sample_data()[0] = std::nanf("");
  }
};

// Keeps everything and gives nothing back.
class black_hole : public fake_effect {
  void on_list(chunk_list& list, uint32_t) override {
    while (list.block_count() != 0) list.remove_at(0);
  }
};

struct run_result {
  chain_totals totals;
  std::vector<float> out;
};

// Adds the effects as stages in the order given, all under one name, and runs the source through
// them into a sink in memory; nothing requests an abort.
run_result run(std::vector<fake_effect*> effects, memory_source& source, chain_options options) {
  effect_chain chain;
  for (fake_effect* e : effects) chain.add("fake", ref_of(*e));
  memory_sink sink;
  host_abort abort;
  run_result r;
  r.totals = chain.run(source, sink, options, abort);
  r.out = sink.samples;
  return r;
}

std::vector<float> first_frames(const memory_source& s, std::size_t frames, uint32_t channels) {
  // Samples are interleaved, so a frame takes as many of them as there are channels.
  return std::vector<float>(s.samples.begin(), s.samples.begin() + std::ptrdiff_t(frames * channels));
}

TEST(EffectChain, InPlaceEffectSeesEveryBlockOnceAndTheEndOfPlaybackInAListOfItsOwn) {
  memory_source source(2, 44100, 3, 10000);
  gain g;
  // The options are the block size in frames and whether to drain. 10000 frames in blocks of 4096
  // make lists of 4096, 4096 and 1808, hence three flags of 0 before the end of playback.
  const run_result r = run({&g}, source, {4096, true});
  ASSERT_EQ(r.out.size(), source.samples.size());
  // Doubling a float is exact here, so equality is the right comparison.
  for (std::size_t i = 0; i < r.out.size(); ++i) ASSERT_EQ(r.out[i], source.samples[i] * 2.0f) << i;
  EXPECT_EQ(g.flags_seen, (std::vector<uint32_t>{0, 0, 0, dsp::flag_end_of_playback}));
  EXPECT_EQ(r.totals.silence_frames, 0u);
  EXPECT_EQ(r.totals.frames_in, 10000u);
  EXPECT_EQ(r.totals.frames_written, 10000u);
  EXPECT_TRUE(g.track_given);
}

TEST(EffectChain, AStageReplacedBetweenListsTakesOverAtTheNextList) {
  memory_source source(1, 8000, 4, 3000);
  gain doubler;
  negate replacement;
  effect_chain chain;
  chain.add("fake", ref_of(doubler));
  memory_sink sink;
  host_abort abort;
  std::vector<uint64_t> told;
  // The callback runs after each list with the input frames so far, so a replacement made at 1000
  // first works on frame 1000. The replaced effect is not told of the end of playback; only its
  // successor is.
  chain.run(source, sink, {1000, true}, abort, [&](uint64_t frames) {
    told.push_back(frames);
    if (frames == 1000) chain.replace(0, ref_of(replacement));
  });
  EXPECT_EQ(told, (std::vector<uint64_t>{1000, 2000, 3000}));
  ASSERT_EQ(sink.samples.size(), 3000u);
  for (std::size_t i = 0; i < 3000; ++i)
    ASSERT_EQ(sink.samples[i], i < 1000 ? source.samples[i] * 2.0f : -source.samples[i]) << i;
  EXPECT_EQ(doubler.flags_seen, std::vector<uint32_t>{0});
  EXPECT_EQ(replacement.flags_seen, (std::vector<uint32_t>{0, 0, dsp::flag_end_of_playback}));
  EXPECT_EQ(chain.stages()[0].name, "fake");
}

TEST(EffectChain, DrainingGivesBackEveryFrameOfADelayedStream) {
  // Blocks of 1 frame up to one larger than the input: at 20000 the effect holds all 10000 frames,
  // and a single silent block of 20000 still pushes them out.
  for (uint32_t block : {1u, 1000u, 4096u, 20000u}) {
    SCOPED_TRACE(block);
    memory_source source(2, 48000, 3, 10000);
    one_block_delay d;
    const run_result r = run({&d}, source, {block, true});
    EXPECT_EQ(r.out, source.samples);
    EXPECT_EQ(r.totals.silence_frames, block) << "one block of silence pushes out the held block";
    EXPECT_EQ(d.flags_seen.back(), dsp::flag_end_of_playback);
    EXPECT_EQ(std::count(d.flags_seen.begin(), d.flags_seen.end(), dsp::flag_end_of_playback), 1);
  }
}

TEST(EffectChain, TwoDelaysAndASplitterStillGiveBackTheInputInOrder) {
  memory_source source(1, 8000, 4, 9999);
  one_block_delay a, b;
  splitter s;
  // Splitting puts the last block of 783 frames into b as 391 and 392, so b's delay is about half
  // a block and silent halves can come out along with the last real one. More frames then leave
  // the chain than are written.
  const run_result r = run({&a, &s, &b}, source, {1024, true});
  EXPECT_EQ(r.out, source.samples);
  EXPECT_EQ(r.totals.frames_written, 9999u);
  EXPECT_GT(r.totals.frames_out, 9999u) << "the silence that came out was trimmed";
}

TEST(EffectChain, WithoutDrainingTheLastInputListEndsPlaybackAndItsHeldBlockIsLost) {
  memory_source source(2, 44100, 3, 10000);  // blocks of 4096, 4096 and 1808
  one_block_delay d;
  const run_result r = run({&d}, source, {4096, false});
  EXPECT_EQ(r.out, first_frames(source, 8192, 2));
  // The third list carries audio and the end flag together: b4 its own 1808 frames are dropped,
  // the second block comes out, which gives 8192 frames.
  EXPECT_EQ(d.flags_seen, (std::vector<uint32_t>{0, 0, dsp::flag_end_of_playback}));
  EXPECT_EQ(r.totals.silence_frames, 0u);
}

TEST(EffectChain, ReportsTheLargestLatencyAfterAListOfInputNotOfDrainingSilence) {
  struct row {
    uint64_t frames;
    double latency;
  };
  // The input of 100 frames is the telling case: draining makes the effect hold a silent block of
  // 4096, and that larger latency must not replace the 100 frames held for real input.
  for (const row& r : {row{10000, 4096.0 / 44100}, row{100, 100.0 / 44100}}) {
    memory_source source(2, 44100, 3, r.frames);
    one_block_delay d;
    effect_chain chain;
    chain.add("delay", ref_of(d));
    memory_sink sink;
    host_abort abort;
    chain.run(source, sink, {4096, true}, abort);
    EXPECT_DOUBLE_EQ(chain.stages()[0].max_latency_seconds, r.latency) << r.frames;
    EXPECT_EQ(d.latency_seconds(), 0.0) << "nothing is held after the end of playback";
  }
}

TEST(EffectChain, SixDelaysGiveBackTheirInputBitForBitWhateverItsLengthAndTheBlockSize) {
  // Only the first delay holds anything while the input flows; the others are reached during
  // the draining, one block of silence after the other.
  struct row {
    uint64_t frames;
    uint32_t block;
  };
  // The rows cover an input shorter than a block, one of exactly a block, many blocks, single
  // frames, and a block of 1048576 frames that swallows the whole input.
  for (const row& r : {row{1, 4096}, row{1000, 4096}, row{4096, 4096}, row{10000, 1000}, row{10000, 1}, row{441000, 1u << 20}}) {
    SCOPED_TRACE(std::to_string(r.frames) + " frames in blocks of " + std::to_string(r.block));
    memory_source source(1, 44100, 4, r.frames);
    one_block_delay d[6];
    const run_result result = run({&d[0], &d[1], &d[2], &d[3], &d[4], &d[5]}, source, {r.block, true});
    EXPECT_EQ(result.out, source.samples);
    EXPECT_EQ(result.totals.frames_written, r.frames);
  }
}

TEST(EffectChain, AnEffectThatKeepsAudioBackIsAnErrorNamingItAfterABoundedAmountOfSilence) {
  // A black hole first or after a delay, or one that gives back a single frame of each list:
  // each one holds more and more of the silence.
  class trickle : public fake_effect {
    void on_list(chunk_list& list, uint32_t) override {
      while (list.block_count() > 1) list.remove_at(1);
      // Leaves one frame of each list, so 5000 frames in blocks of 1000 give back 5. A driver that
      // waited only for some output would go on draining it.
      if (list.block_count() == 1) list.block_at(0)->set_frame_count(1);
    }
  };
  struct row {
    const char* what;
    // Also decides the setup: 1 puts the delay in front of the effect at fault. The message counts
    // from 1, hence the + 1 in the check.
    std::size_t culprit;  // 0-based
  };
  for (const row& r : {row{"alone", 0}, row{"after a delay", 1}, row{"trickle", 0}}) {
    SCOPED_TRACE(r.what);
    memory_source source(1, 8000, 4, 5000);
    one_block_delay d;
    black_hole h;
    trickle drip;
    std::vector<fake_effect*> effects;
    if (r.culprit == 1) effects.push_back(&d);
    // The cast gives both branches a common type; pointers to two unrelated derived classes have
    // none.
    effects.push_back(std::string(r.what) == "trickle" ? static_cast<fake_effect*>(&drip) : &h);
    effect_chain chain;
    for (fake_effect* e : effects) chain.add("keeper", ref_of(*e));
    memory_sink sink;
    host_abort abort;
    try {
      chain.run(source, sink, {1000, true}, abort);
      ADD_FAILURE() << "the run went through";
    } catch (const host_error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("effect " + std::to_string(r.culprit + 1) + " \"keeper\" keeps audio back"), std::string::npos)
          << message;
    }
    // What it held while the input reached it (the 5000 frames at most) and two blocks more.
    EXPECT_LE(chain.stages()[r.culprit].frames_in, 3 * 5000u) << "the silence is bounded by what the input made it hold";
  }
}

TEST(EffectChain, AnEmptyInputStillEndsPlayback) {
  // There is no input list to carry the flag and nothing held to drain, so with either setting the
  // effect sees a single list, the one that ends playback.
  for (bool drain : {true, false}) {
    memory_source source(2, 44100, 3, 0);
    one_block_delay d;
    const run_result r = run({&d}, source, {4096, drain});
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(d.flags_seen, std::vector<uint32_t>{dsp::flag_end_of_playback});
  }
}

TEST(EffectChain, TheSourcesChannelMaskReachesEveryBlockSilenceIncluded) {
  // 0x60F has six bits set, matching the six channels. The delay makes the driver send silence, so
  // the masks recorded include those of blocks that did not come from the source.
  memory_source source(6, 48000, 0x60F, 3000);
  one_block_delay d;
  run({&d}, source, {1024, true});
  ASSERT_FALSE(d.masks_seen.empty());
  for (uint32_t m : d.masks_seen) EXPECT_EQ(m, 0x60Fu);
}

TEST(EffectChain, AnEffectWithoutTheV2InterfaceIsDrivenThroughProcess) {
  memory_source source(1, 8000, 4, 100);
  gain g;
  g.v1_only = true;
  // 100 frames in blocks of 64 make lists of 64 and 36.
  const run_result r = run({&g}, source, {64, true});
  EXPECT_EQ(g.plain_calls, 3);  // two input lists and the end of playback
  EXPECT_EQ(r.out.size(), 100u);
}

TEST(EffectChain, AnAbortStopsTheRunWithAnError) {
  memory_source source(1, 8000, 4, 100);
  gain g;
  effect_chain chain;
  chain.add("gain", ref_of(g));
  memory_sink sink;
  host_abort abort;
  abort.request_abort();
  EXPECT_TRUE(abort.abort_requested());
  // A timeout of 0 only tests the event, so the check cannot hang if it is not set.
  EXPECT_EQ(WaitForSingleObject(abort.abort_event(), 0), WAIT_OBJECT_0);
  EXPECT_THROW(chain.run(source, sink, {64, true}, abort), host_error);
  // The request was made before the run, so it has to be noticed before the first list reaches an
  // effect.
  EXPECT_TRUE(g.flags_seen.empty());
}

TEST(EffectChain, CountsNonFiniteSamplesPerStageAndBlamesTheFirstThatMadeSome) {
  gain louder, loudest;
  poison nan;
  struct {
    std::vector<fake_effect*> effects;
    bool nan_at_input;
    int maker;  // the index of the stage blamed, -1 for none
  } cases[] = {
      {{&louder}, false, -1},
      {{&louder}, true, -1},  // NaN in, NaN out: no effect made it
      {{&louder, &nan, &loudest}, false, 1},
      {{&louder, &nan, &loudest}, true, 1},
  };
  for (const auto& c : cases) {
    memory_source source(2, 44100, 3, 10000);
    // Index 7 is the second channel of frame 3, a sample the poison effect does not overwrite. The
    // input's NaN and the three made later therefore add up to 4.
    if (c.nan_at_input) source.samples[7] = std::nanf("");
    effect_chain chain;
    for (fake_effect* e : c.effects) chain.add("fake", ref_of(*e));
    memory_sink sink;
    host_abort abort;
    chain.run(source, sink, chain_options{4096, true}, abort);
    const std::vector<chain_stage>& stages = chain.stages();
    EXPECT_EQ(stages.front().non_finite_in, c.nan_at_input ? 1u : 0u);
    const chain_stage* maker = first_to_make_non_finite(stages);
    // The pointer points into the vector of stages, so subtracting its start gives the index.
    EXPECT_EQ(maker == nullptr ? -1 : int(maker - stages.data()), c.maker);
    uint64_t in_sink = 0;
    for (const float v : sink.samples) in_sink += std::isnan(v) ? 1 : 0;
    EXPECT_EQ(stages.back().non_finite_out, in_sink);  // nothing to drain: what came out was written
    EXPECT_EQ(in_sink, (c.nan_at_input ? 1u : 0u) + (c.maker >= 0 ? 3u : 0u));  // a NaN in each of 3 blocks
  }
}

TEST(HostChunkList, IndicesOutsideTheListAndTheUnusedSlotAreErrorsNotCrashes) {
  host_chunk_list list;
  list.append().fill_silence(10, 2, 44100, 3);
  EXPECT_THROW(list.block_at(1), host_error);
  EXPECT_THROW(list.remove_at(1), host_error);
  // An index equal to the count is allowed and appends, as the insertion at 1 below shows; 2 lies
  // beyond it.
  EXPECT_THROW(list.insert_at(2, 10), host_error);
  EXPECT_THROW(list.unused_operation(), host_error);
  audio_chunk* fresh = list.insert_at(1, 10);
  // The size passed to insert_at does not become a frame count or visible capacity: the caller has
  // to resize and describe the block itself.
  EXPECT_EQ(fresh->frame_count(), 0u);
  EXPECT_EQ(fresh->channel_count(), 0u);
  EXPECT_EQ(fresh->sample_capacity(), 0u);
  EXPECT_EQ(list.block_count(), 2u);
  list.remove_at(0);
  // Removing a block shifts the indices but leaves the others where they are in memory, so
  // pointers to them stay good.
  EXPECT_EQ(list.block_at(0), fresh);
}

TEST(HostChunkList, ReusesItsBlocks) {
  host_chunk_list list;
  host_chunk* first = &list.append();
  first->fill_silence(4096, 2, 44100, 3);
  const float* storage = first->sample_data();
  // Clearing puts the block back for reuse rather than freeing it, so a steady stream of lists
  // needs no new buffers.
  list.clear();
  host_chunk& again = list.append();
  EXPECT_EQ(&again, first);
  EXPECT_TRUE(again.is_empty()) << "a block from the pool comes back empty";
  again.fill_silence(4096, 2, 44100, 3);
  EXPECT_EQ(again.sample_data(), storage) << "and keeps its buffer";
}

}  // namespace
