// The live preview against a descriptor of the test's own, whose effects multiply every sample
// by their preset's one byte, and a dialog that the test opens, closes and watches.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "player/player_kit/host_error.h"
#include "player/trelvo-host/commands/live_preview.h"
#include "tests/player/trelvo-host/chain/win32/memory_audio.h"
#include "tests/support/bounded_wait.h"

namespace {

constexpr GUID scale_guid = {0x5C41E000, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};

// Multiplies by a factor fixed at creation. Counted, but owned by the descriptor.
class scale_effect final : public dsp_v2 {
 public:
  explicit scale_effect(float f) : factor(f) {}
  int32_t release() override { return --count; }
  int32_t add_ref() override { return ++count; }
  bool query(service_ref<service_base>& out, const GUID& guid) override {
    if (guid != dsp_v2::interface_guid && guid != dsp::interface_guid) return false;
    out = static_cast<service_base*>(static_cast<dsp_v2*>(this));
    return true;
  }
  void process(chunk_list&, const service_ref<track_handle>&, uint32_t) override {}
  void drop_state() override {}
  double latency_seconds() override { return 0.0; }
  bool wants_track_end_notice() override { return false; }
  void process_abortable(chunk_list& list, const service_ref<track_handle>&, uint32_t,
                         trelvo_io::abort_callback&) override {
    for (uint32_t i = 0; i < list.block_count(); ++i) {
      audio_chunk& c = *list.block_at(i);
      for (uint32_t k = 0; k < c.frame_count() * c.channel_count(); ++k) c.sample_data()[k] *= factor;
    }
  }

  const float factor;
  std::atomic<int32_t> count{0};
};

// Makes a scale_effect for a preset of one byte, the factor; refuses a 0.
class scale_descriptor final : public dsp_entry {
 public:
  int32_t release() override { return 1; }
  int32_t add_ref() override { return 1; }
  bool query(service_ref<service_base>&, const GUID&) override { return false; }
  void display_name(corvil::string_base& out) override { out.replace_text("scale", 5); }
  bool make_default_preset(dsp_preset& preset) override {
    const uint8_t one = 1;
    preset.assign_owner(scale_guid);
    preset.assign_bytes(&one, 1);
    return true;
  }
  bool create_effect(service_ref<dsp>& out, const dsp_preset& preset) override {
    if (preset.owner_guid() != scale_guid || preset.byte_count() != 1 || preset.byte_data()[0] == 0) return false;
    const std::lock_guard<std::mutex> lock(mutex);
    made.emplace_back(static_cast<float>(preset.byte_data()[0]));
    out = static_cast<dsp*>(static_cast<dsp_v2*>(&made.back()));
    return true;
  }
  GUID* effect_guid(GUID* out) override {
    *out = scale_guid;
    return out;
  }
  bool has_settings_dialog() override { return true; }
  bool edit_preset(dsp_preset&, HWND) override { return false; }

  std::mutex mutex;
  std::deque<scale_effect> made;  // every instance made, in order
};

host_preset scale_preset(uint8_t factor) { return host_preset(scale_guid, {factor}); }

// Playback time that only the test moves. It tells the test when the playing thread waits for
// a block, and for which time, so that the test acts between two blocks of its choosing.
class manual_clock final : public live_preview::pace_clock {
 public:
  double now() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return now_;
  }
  void wait_until(slim_lock& lock, slim_condition& changed, double due, const std::function<bool()>& stop) override {
    if (stop() || now() >= due) return;  // no wait
    {
      const std::lock_guard<std::mutex> own(mutex_);
      waiter_mutex_ = lock.mutex();
      waiter_ = &changed;
      dues_.push_back(due);
    }
    noticed_.notify_all();
    changed.wait(lock, [&] { return stop() || now() >= due; });
  }

  // Waits until the playing thread waits for the block due at `due` seconds.
  void await_wait_for(double due) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    const bool waiting = noticed_.wait_for(lock, test_wait::hang_guard, [&] {
      return std::find(dues_.begin(), dues_.end(), due) != dues_.end();
    });
    ASSERT_TRUE(waiting) << test_wait::ran_out("the playing thread waiting for the block due at " +
                                                   std::to_string(due) + " s",
                                               std::chrono::steady_clock::now() - start);
  }

  // Moves the time on and wakes the playing thread if it waits.
  void advance_to(double seconds) {
    slim_mutex* waiter_mutex;
    slim_condition* waiter;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      now_ = seconds;
      waiter_mutex = waiter_mutex_;
      waiter = waiter_;
    }
    if (waiter == nullptr) return;
    // The waiter checks the time under its mutex: once this lock is had, it has either seen the
    // new time or is waiting to be woken.
    { const std::lock_guard<slim_mutex> lock(*waiter_mutex); }
    waiter->notify_all();
  }

  // Every due time the playing thread has had to wait for, in order.
  std::vector<double> dues() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return dues_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable noticed_;
  double now_ = 0.0;
  std::vector<double> dues_;
  slim_mutex* waiter_mutex_ = nullptr;
  slim_condition* waiter_ = nullptr;
};

// Throws from the first write, as a full disk would.
class failing_sink final : public audio_sink {
 public:
  void write(const host_chunk&, uint32_t) override { throw host_error("disk full"); }
};

class LivePreview : public ::testing::Test {
 protected:
  LivePreview() : source(1, 8000, 4, 4000) {
    effect.entry = service_ref<dsp_entry>(&descriptor);
    effect.guid = scale_guid;
    effect.name = "scale";
  }

  std::unique_ptr<live_preview> make(audio_sink& to, const host_preset& start) {
    live_preview::dialog_watch watch{[this] { return shown.load(); }, [this] { close_requests.raise(); }};
    return std::make_unique<live_preview>(effect, start, source, to, chain_options{1000, true},
                                          [this](const std::string& line) {
                                            const std::lock_guard<std::mutex> lock(printed_mutex);
                                            printed.push_back(line);
                                          },
                                          watch, &clock);
  }

  // Each factor over the stretch of input from its first frame to the next one's.
  void expect_output(const std::vector<std::pair<uint64_t, float>>& stretches) const {
    ASSERT_EQ(sink.samples.size(), source.samples.size());
    for (std::size_t s = 0; s < stretches.size(); ++s) {
      const uint64_t end = s + 1 < stretches.size() ? stretches[s + 1].first : source.samples.size();
      for (uint64_t i = stretches[s].first; i < end; ++i)
        ASSERT_EQ(sink.samples[i], source.samples[i] * stretches[s].second) << i;
    }
  }

  scale_descriptor descriptor;
  effect_entry effect;
  memory_source source;
  memory_sink sink;
  std::atomic<bool> shown{false};
  test_wait::counter close_requests;
  manual_clock clock;
  std::mutex printed_mutex;
  std::vector<std::string> printed;
};

TEST_F(LivePreview, OnlyTheLastOfSeveralOffersBetweenTwoBlocksIsHeard) {
  {
    auto preview = make(sink, scale_preset(1));
    preview->start();
    // Before the dialog shows nothing plays, so both offers land before the first block.
    preview->offer(scale_preset(2));
    preview->offer(scale_preset(3));
    shown = true;
    preview->dialog_closed();
    const chain_totals totals = preview->finish();
    EXPECT_EQ(totals.frames_in, 4000u);
  }
  EXPECT_EQ(printed, std::vector<std::string>{"heard: hex:03 from frame 0 (0 s)"});
  expect_output({{0, 3.0f}});
  ASSERT_EQ(descriptor.made.size(), 2u) << "the start's instance and the last offer's, none for the one between";
  for (const scale_effect& e : descriptor.made) EXPECT_EQ(e.count.load(), 0) << "every instance is released";
  EXPECT_EQ(close_requests.value(), 0);
}

TEST_F(LivePreview, AnOfferTheEffectRefusesLeavesTheInstanceBeforePlaying) {
  {
    auto preview = make(sink, scale_preset(2));
    preview->start();
    preview->offer(scale_preset(0));
    preview->dialog_closed();
    preview->finish();
  }
  EXPECT_EQ(printed, (std::vector<std::string>{"refused: hex:00 at frame 0 (0 s); the instance before plays on",
                                               "heard: hex:02 from frame 0 (0 s)"}));
  expect_output({{0, 2.0f}});
}

TEST_F(LivePreview, WhileTheDialogIsOpenTheAudioKeepsThePaceOfPlayback) {
  // Blocks of 1000 frames at 8000 Hz: one is due every 0.125 s of the clock.
  std::size_t played_at_start = 0, played_at_offer = 0;
  {
    auto preview = make(sink, scale_preset(1));
    shown = true;
    preview->start();
    // At 0 s the first block has played, and the second waits for its time.
    clock.await_wait_for(0.125);
    played_at_start = sink.samples.size();
    // 0.15 s in: the second block has played, the third waits; an offer now is heard from it.
    clock.advance_to(0.15);
    clock.await_wait_for(0.25);
    played_at_offer = sink.samples.size();
    preview->offer(scale_preset(5));
    // Closed: the rest at full speed, without waiting for the clock.
    preview->dialog_closed();
    preview->finish();
  }
  EXPECT_EQ(played_at_start, 1000u);
  EXPECT_EQ(played_at_offer, 2000u);
  EXPECT_EQ(clock.dues(), (std::vector<double>{0.125, 0.25})) << "no block waited once the dialog had closed";
  ASSERT_EQ(printed.size(), 2u) << "at full speed the input would have ended before the offer";
  EXPECT_EQ(printed[1], "heard: hex:05 from frame 2000 (0.25 s)");
  expect_output({{0, 1.0f}, {2000, 5.0f}});
}

TEST_F(LivePreview, AFailureClosesTheDialogAndIsToldByFinish) {
  failing_sink broken;
  auto preview = make(broken, scale_preset(1));
  shown = true;
  preview->start();
  EXPECT_EQ(close_requests.wait_for(2, "a second request to close the dialog"), "")
      << "asked again while the dialog stays open";
  preview->dialog_closed();
  EXPECT_THROW(
      {
        try {
          preview->finish();
        } catch (const host_error& e) {
          EXPECT_STREQ(e.what(), "disk full");
          throw;
        }
      },
      host_error);
}

TEST_F(LivePreview, EndingBeforeTheDialogShowsPlaysNothing) {
  {
    auto preview = make(sink, scale_preset(1));
    preview->start();
    preview->offer(scale_preset(2));
  }
  EXPECT_TRUE(printed.empty());
  EXPECT_TRUE(sink.samples.empty());
  ASSERT_EQ(descriptor.made.size(), 1u);
  EXPECT_EQ(descriptor.made[0].count.load(), 0);
}

}  // namespace
