// The effect base: the walk over the host's list, insertions, end notices, the restoring of the
// run's pointers and the abort signal of the older entry point.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "audio/abort_callback_impl.h"
#include "audio/audio_chunk_impl.h"
#include "audio/dsp_entry.h"
#include "audio/dsp_impl_base.h"
#include "tests/support/test_chunk_list.h"

namespace {

// An effect whose block handling is a script; it records what the base shows it.
class scripted_effect : public dsp_impl_base_t<dsp_v2> {
 public:
  void drop_state() override {}
  double latency_seconds() override { return 0.0; }
  // Counts the questions as well as answering, so a test can tell "not asked" from "asked and
  // declined".
  bool wants_track_end_notice() override {
    ++wants_asked;
    return wants_notice;
  }
  void on_track_end(trelvo_io::abort_callback& abort) override {
    // Counted before the script runs, so a notice that throws is still recorded.
    ++track_ends;
    if (at_end) at_end(*this, abort);
  }
  void on_playback_end(trelvo_io::abort_callback& abort) override {
    ++playback_ends;
    if (at_end) at_end(*this, abort);
  }
  bool process_block(audio_chunk& chunk, trelvo_io::abort_callback& abort) override {
    // Recorded before the script runs. A script can therefore read offered.size() as the number of
    // the current block, starting at 1, and a block that throws is in the list too.
    offered.push_back(&chunk);
    seen_lists.push_back(current_list);
    seen_tracks.push_back(current_track);
    // Without a script each block is kept; false from a script asks the base to remove the block.
    return on_block ? on_block(*this, chunk, abort) : true;
  }

  using dsp_impl_base_t::insert_block;
  // The base's pointers are out of reach for the tests, so these two show them, mainly to check
  // that they are null again between runs.
  chunk_list* list_now() const { return current_list; }
  track_handle* track_now() const { return current_track; }

  std::function<bool(scripted_effect&, audio_chunk&, trelvo_io::abort_callback&)> on_block;
  std::function<void(scripted_effect&, trelvo_io::abort_callback&)> at_end;
  bool wants_notice = false;
  int wants_asked = 0, track_ends = 0, playback_ends = 0;
  // Addresses for comparison only: a block that was rejected may no longer exist when a test looks
  // here.
  std::vector<audio_chunk*> offered;
  std::vector<chunk_list*> seen_lists;
  std::vector<track_handle*> seen_tracks;
};

using effect = service_impl_t<scripted_effect>;

// A track the host owns; the base must neither call nor count it.
class counting_track final : public track_handle {
 public:
  // Never deletes, since the tests keep the track on the stack. The count only shows whether
  // somebody took or dropped a reference.
  int32_t release() override { return --count; }
  int32_t add_ref() override { return ++count; }
  bool query(service_ref<service_base>&, const GUID&) override {
    ++queries;
    return false;
  }
  int32_t count = 0;
  int queries = 0;
};

// Identifies the remaining blocks by address and order, so a replaced block is noticed even if its
// contents match.
std::vector<audio_chunk*> pointers_of(test_chunk_list& list) {
  std::vector<audio_chunk*> result;
  for (auto& block : list.blocks) result.push_back(block.get());
  return result;
}

TEST(EffectBase, AnEmptyListOffersNothingButStillSendsTheEndNotice) {
  effect fx;
  test_chunk_list list;
  trelvo_io::abort_callback_impl abort;
  fx.process_abortable(list, no_track(), dsp::flag_end_of_playback, abort);
  EXPECT_TRUE(fx.offered.empty());
  EXPECT_EQ(fx.playback_ends, 1);
}

TEST(EffectBase, EndNoticesFollowTheFlags) {
  struct flags_case {
    uint32_t flags;
    bool wants;
    int track_ends, playback_ends, wants_asked;
  };
  // Bit 1 asks wants_track_end_notice and sends the track notice only if the answer is true. Bit 2
  // sends the playback notice without asking and takes precedence, so flags 3 give just that one.
  // Other bits are ignored: 4 does nothing, and 0xFFFFFFFD, which has every bit but 2, behaves
  // like 1.
  const flags_case cases[] = {
      {0, true, 0, 0, 0},  {4, true, 0, 0, 0},  {1, false, 0, 0, 1}, {1, true, 1, 0, 1},
      {2, true, 0, 1, 0},  {3, true, 0, 1, 0},  {3, false, 0, 1, 0}, {0xFFFFFFFDu, true, 1, 0, 1},
  };
  for (const flags_case& c : cases) {
    // A new effect for each row keeps its counters from adding up across rows.
    effect fx;
    fx.wants_notice = c.wants;
    test_chunk_list list;
    list.add(make_chunk(4, 2, 44100));
    trelvo_io::abort_callback_impl abort;
    fx.process_abortable(list, no_track(), c.flags, abort);
    EXPECT_EQ(fx.track_ends, c.track_ends) << "flags " << c.flags;
    EXPECT_EQ(fx.playback_ends, c.playback_ends) << "flags " << c.flags;
    EXPECT_EQ(fx.wants_asked, c.wants_asked) << "flags " << c.flags;
    EXPECT_EQ(fx.offered.size(), 1u);
  }
}

// A block lacking frames, channels or a rate is dropped before the effect sees it.
TEST(EffectBase, EmptyBlocksAreRemovedWithoutBeingOffered) {
  effect fx;
  test_chunk_list list;
  audio_chunk* first = &list.add(make_chunk(4, 2, 44100));
  list.add(make_chunk(0, 2, 44100));   // no frames
  list.add(make_chunk(4, 0, 44100));   // no channels
  list.add(make_chunk(4, 2, 0));       // no rate
  audio_chunk* last = &list.add(make_chunk(4, 2, 44100));
  trelvo_io::abort_callback_impl abort;
  fx.process_abortable(list, no_track(), 0, abort);
  EXPECT_EQ(fx.offered, (std::vector<audio_chunk*>{first, last}));
  EXPECT_EQ(pointers_of(list), (std::vector<audio_chunk*>{first, last}));
  // The three bad blocks sit at 1, 2 and 3, but each removal moves the next one down to 1, so
  // index 1 is removed three times.
  EXPECT_EQ(list.removed, (std::vector<uint32_t>{1, 1, 1}));
}

TEST(EffectBase, RejectedBlocksAreRemovedAndEachIsOfferedOnce) {
  // Rejecting the block at index 0 steps the unsigned index below 0 and back.
  effect fx;
  fx.on_block = [](scripted_effect&, audio_chunk&, trelvo_io::abort_callback&) { return false; };
  test_chunk_list list;
  std::vector<audio_chunk*> original;
  for (int i = 0; i < 3; ++i) original.push_back(&list.add(make_chunk(2, 1, 8000)));
  trelvo_io::abort_callback_impl abort;
  fx.process_abortable(list, no_track(), 0, abort);
  EXPECT_EQ(fx.offered, original);
  EXPECT_EQ(list.size(), 0u);
  // After each removal the next block has moved to index 0, so the walk must stay there or it
  // would skip every second block.
  EXPECT_EQ(list.removed, (std::vector<uint32_t>{0, 0, 0}));
}

// An insertion during a block goes in front of it and moves it up by one. For the first block:
// insert at 0, the original is now at 1, remove at 1. The walk goes on at 1 with the second
// original, which gives insertions at 0, 1, 2 and removals at 1, 2, 3.
TEST(EffectBase, ABlockInsertedInFrontReplacesTheRejectedOne) {
  effect fx;
  std::vector<audio_chunk*> made;
  fx.on_block = [&made](scripted_effect& self, audio_chunk& chunk, trelvo_io::abort_callback&) {
    // The blocks have 1, 2 and 3 frames, so the hints are 10, 20 and 30, all different, and a
    // mixed-up one would show.
    audio_chunk& fresh = self.insert_block(chunk.frame_count() * 10);
    fresh.fill_from(nullptr, 1, 1, 1, 0);
    made.push_back(&fresh);
    return false;
  };
  test_chunk_list list;
  std::vector<audio_chunk*> original;
  for (uint32_t i = 1; i <= 3; ++i) original.push_back(&list.add(make_chunk(i, 1, 8000)));
  trelvo_io::abort_callback_impl abort;
  fx.process_abortable(list, no_track(), 0, abort);
  EXPECT_EQ(fx.offered, original);  // the inserted blocks are never offered
  EXPECT_EQ(pointers_of(list), made);
  EXPECT_EQ(list.inserted, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(list.hints, (std::vector<uint32_t>{10, 20, 30}));  // passed on unchanged
  EXPECT_EQ(list.removed, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(list.unused_calls, 0);
}

TEST(EffectBase, InsertingDuringAnEndNoticeAppends) {
  effect fx;
  fx.at_end = [](scripted_effect& self, trelvo_io::abort_callback&) {
    self.insert_block(0).fill_from(nullptr, 1, 1, 1, 0);
  };
  test_chunk_list list;
  list.add(make_chunk(2, 1, 8000));
  list.add(make_chunk(2, 1, 8000));
  trelvo_io::abort_callback_impl abort;
  fx.process_abortable(list, no_track(), dsp::flag_end_of_playback, abort);
  // The walk is over when the notice is sent, so the position is the end of the two-block list,
  // index 2.
  EXPECT_EQ(list.inserted, (std::vector<uint32_t>{2}));
  EXPECT_EQ(list.size(), 3u);
}

TEST(EffectBase, TheCountIsAskedAgainBeforeEveryStep) {
  effect fx;
  test_chunk_list list;
  for (int i = 0; i < 3; ++i) list.add(make_chunk(2, 1, 8000));
  trelvo_io::abort_callback_impl abort;
  fx.process_abortable(list, no_track(), 0, abort);
  // Three blocks take four questions: one before each block and one that finds the end. Asking
  // afresh is what lets the list grow or shrink during the walk.
  EXPECT_EQ(list.count_calls, 4);
}

TEST(EffectBase, TheRunSeesItsListAndTrackAndBothAreRestoredOnEveryExit) {
  counting_track track;
  // Holds a reference of its own, so the count is read after this line; any later difference would
  // come from the run.
  const service_ref<track_handle> holder(&track);
  const int32_t count_before = track.count;
  effect fx;
  test_chunk_list list;
  list.add(make_chunk(2, 1, 8000));
  list.add(make_chunk(2, 1, 8000));
  trelvo_io::abort_callback_impl abort;
  fx.process_abortable(list, holder, 0, abort);
  EXPECT_EQ(fx.seen_lists, (std::vector<chunk_list*>{&list, &list}));
  EXPECT_EQ(fx.seen_tracks, (std::vector<track_handle*>{&track, &track}));
  EXPECT_EQ(fx.list_now(), nullptr);
  EXPECT_EQ(fx.track_now(), nullptr);
  EXPECT_EQ(track.count, count_before);  // no reference taken
  EXPECT_EQ(track.queries, 0);

  // A throwing block: the exception reaches the caller, the pointers are back, the blocks
  // handled before it stay as they are.
  fx.on_block = [](scripted_effect& self, audio_chunk&, trelvo_io::abort_callback&) {
    // The first block of this run is rejected and removed, the second throws. The list held three
    // blocks, so two must be left.
    if (self.offered.size() == 2) throw std::runtime_error("block failed");
    return false;
  };
  // The script counts offered blocks, so those of the first run have to go.
  fx.offered.clear();
  list.add(make_chunk(2, 1, 8000));
  EXPECT_THROW(fx.process_abortable(list, holder, 0, abort), std::runtime_error);
  EXPECT_EQ(fx.list_now(), nullptr);
  EXPECT_EQ(fx.track_now(), nullptr);
  EXPECT_EQ(list.size(), 2u);

  // A throwing end notice, through the older entry point.
  fx.on_block = nullptr;
  // The block script was cleared above, so the walk completes and the exception can only come from
  // the notice.
  fx.at_end = [](scripted_effect&, trelvo_io::abort_callback&) { throw std::logic_error("end failed"); };
  EXPECT_THROW(fx.process(list, holder, dsp::flag_end_of_playback), std::logic_error);
  EXPECT_EQ(fx.list_now(), nullptr);
  EXPECT_EQ(fx.track_now(), nullptr);
}

// Restoring must mean putting back the previous value, not null, or the outer run would lose its
// list after the inner one.
TEST(EffectBase, ANestedRunLeavesTheOuterRunsPointersInPlace) {
  effect fx;
  test_chunk_list outer, inner;
  outer.add(make_chunk(2, 1, 8000));
  inner.add(make_chunk(2, 1, 8000));
  chunk_list* after_inner = nullptr;
  fx.on_block = [&](scripted_effect& self, audio_chunk&, trelvo_io::abort_callback& abort) {
    // True only for the outer block. The inner block arrives as number 2, which keeps the script
    // from nesting again.
    if (self.offered.size() == 1) {
      self.process_abortable(inner, no_track(), 0, abort);
      after_inner = self.list_now();
    }
    return true;
  };
  trelvo_io::abort_callback_impl abort;
  fx.process_abortable(outer, no_track(), 0, abort);
  EXPECT_EQ(after_inner, &outer);
  EXPECT_EQ(fx.list_now(), nullptr);
}

TEST(EffectBase, ProcessHandsOnAFreshQuietAbortSignal) {
  effect fx;
  std::vector<trelvo_io::abort_callback*> signals;
  fx.on_block = [&signals](scripted_effect&, audio_chunk&, trelvo_io::abort_callback& abort) {
    EXPECT_FALSE(abort.abort_requested());
    EXPECT_NE(abort.abort_event(), nullptr);
    signals.push_back(&abort);
    return true;
  };
  test_chunk_list list;
  list.add(make_chunk(2, 1, 8000));
  list.add(make_chunk(2, 1, 8000));
  fx.process(list, no_track(), 0);
  ASSERT_EQ(signals.size(), 2u);
  // Comparing the addresses is enough; the signal belongs to the process call and must not be used
  // after it returns.
  EXPECT_EQ(signals[0], signals[1]);  // one signal for the whole call
  EXPECT_EQ(list.size(), 2u);

  // process_abortable passes the caller's own signal through untouched.
  trelvo_io::abort_callback_impl mine;
  // The signal is already raised, yet both blocks are still offered: the base leaves it to the
  // effect to react to an abort. That makes 2 + 2 = 4 offered blocks in all.
  mine.request_abort();
  fx.on_block = [&mine](scripted_effect&, audio_chunk&, trelvo_io::abort_callback& abort) {
    EXPECT_EQ(&abort, &mine);
    return true;
  };
  fx.process_abortable(list, no_track(), 0, mine);
  EXPECT_EQ(fx.offered.size(), 4u);
}

// A list that fails the way a broken or exhausted host might.
class failing_list final : public chunk_list {
 public:
  // Claims one block whatever the other calls return, so the walk does ask for index 0.
  uint32_t block_count() override { return 1; }
  audio_chunk* block_at(uint32_t) override { return give_block ? &block : nullptr; }
  void remove_at(uint32_t) override { give_block = false; }
  void unused_operation() override {}
  audio_chunk* insert_at(uint32_t, uint32_t) override { return nullptr; }
  bool give_block = false;
  audio_chunk_impl block;
};

TEST(EffectBase, AHostListWithoutBlocksGetsAnExceptionNotACrash) {
  effect fx;
  failing_list list;
  trelvo_io::abort_callback_impl abort;
  // give_block is still false, so the list promises a block and returns null for it.
  EXPECT_THROW(fx.process_abortable(list, no_track(), 0, abort), std::invalid_argument);
  EXPECT_EQ(fx.list_now(), nullptr);

  list.give_block = true;
  // The block needs contents, or it would be removed as empty before the script could call
  // insert_block.
  list.block.fill_from(nullptr, 1, 1, 1, 0);
  fx.on_block = [](scripted_effect& self, audio_chunk&, trelvo_io::abort_callback&) {
    self.insert_block(1);
    return true;
  };
  // insert_at returns null here, which insert_block turns into bad_alloc instead of handing the
  // effect a null reference.
  EXPECT_THROW(fx.process_abortable(list, no_track(), 0, abort), std::bad_alloc);
  EXPECT_EQ(fx.list_now(), nullptr);
}

TEST(EffectBase, QueryAnswersDspV2ThenDspWithTheSameAddress) {
  service_ref<dsp> fx(new effect);
  service_ref<service_base> as_v2, as_dsp;
  ASSERT_TRUE(fx->query(as_v2, dsp_v2::interface_guid));
  ASSERT_TRUE(fx->query(as_dsp, dsp::interface_guid));
  // Compared as service_base pointers, because that is the type the query results carry.
  EXPECT_EQ(as_v2.get(), static_cast<service_base*>(fx.get()));
  EXPECT_EQ(as_dsp.get(), as_v2.get());
  EXPECT_EQ(fx->add_ref(), 4);  // the reference, the two answers, this one
  EXPECT_EQ(fx->release(), 3);

  // A GUID it does not implement: false, and the out reference keeps what it held.
  EXPECT_FALSE(fx->query(as_dsp, dsp_entry::interface_guid));
  EXPECT_EQ(as_dsp.get(), as_v2.get());
  // Still 4: the failed query neither took a reference nor dropped the one as_dsp already held.
  EXPECT_EQ(fx->add_ref(), 4);
  EXPECT_EQ(fx->release(), 3);
}

}  // namespace
