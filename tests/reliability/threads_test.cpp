// Effects on many threads at once: every instance keeps to its own state and stays bit-exact;
// references to one instance added and dropped from many threads while another thread drives it
// destroy it exactly once, after its last user.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "audio/abort_callback_impl.h"
#include "audio/dsp_entry.h"
#include "effects/dsp_zelkin.h"
#include "effects/dsp_zelkin_nopreset.h"
#include "services/service_factory.h"
#include "services/service_factory_impl.h"
#include "tests/support/effect_test_support.h"
#include "tests/support/reference_models.h"
#include "tests/support/bounded_wait.h"
#include "tests/support/failing_heap.h"

namespace {

dsp_entry* descriptor(int n) {
  service_factory_base* f = factory_list_head;
  for (int i = 0; i < n && f != nullptr; ++i) f = f->next;
  service_ref<service_base> out;
  if (f != nullptr) f->create_instance(out);
  return static_cast<dsp_entry*>(out.get());
}

service_ref<dsp_v2> make_effect(int record, const dsp_preset& preset) {
  service_ref<dsp> made;
  service_ref<dsp_v2> v2;
  if (descriptor(record)->create_effect(made, preset)) v2 = query_service<dsp_v2>(made.get());
  return v2;
}

// One thread's work: its own signal through its own pair of effects, checked against the
// models as it goes. Returns the number of mismatching blocks.
int drive_pair(uint64_t seed, int calls) {
  reference::signal_source src(seed);
  const int32_t percent = static_cast<int32_t>(src.between(0, 250)) - 50;
  service_ref<dsp_v2> strength = make_effect(0, strength_preset(percent));
  service_ref<dsp_v2> delay = make_effect(1, preset_with(dsp_zelkin_nopreset_class_guid, {}));
  if (!strength || !delay) return -1;
  reference::strength_model strength_model(reference::strength_of(percent));
  reference::delay_model delay_model;
  int mismatches = 0;
  uint32_t channels = 2;
  trelvo_io::abort_callback_impl abort;
  for (int call = 0; call < calls; ++call) {
    if (src.between(0, 15) == 0) channels = src.between(1, 8);
    test_chunk_list to_strength, to_delay;
    std::vector<reference::block> blocks;
    for (uint32_t n = src.between(1, 4); n > 0; --n) {
      reference::block b;
      b.frames = src.between(1, 512);
      b.channels = channels;
      b.rate = 44100 + src.between(0, 2) * 3900;
      b.mask = audio_chunk::default_channel_mask(channels);
      b.samples.resize(std::size_t(b.frames) * channels);
      for (float& x : b.samples) x = src.sample();
      to_strength.add(make_chunk(b.frames, b.channels, b.rate, b.samples));
      to_delay.add(make_chunk(b.frames, b.channels, b.rate, b.samples));
      blocks.push_back(b);
    }
    strength->process_abortable(to_strength, no_track(), 0, abort);
    delay->process_abortable(to_delay, no_track(), 0, abort);
    std::size_t out = 0;
    for (reference::block& b : blocks) {
      reference::block held;
      if (delay_model.exchange(b, held)) {
        if (out >= to_delay.size() || !reference::same_bits(samples_of(to_delay.at(out)), held.samples) ||
            to_delay.at(out).get_sample_rate() != held.rate) {
          ++mismatches;
        }
        ++out;
      }
      strength_model.process(b);
    }
    if (out != to_delay.size()) ++mismatches;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      if (!reference::same_bits(samples_of(to_strength.at(i)), blocks[i].samples)) ++mismatches;
    }
  }
  return mismatches;
}

// One call of the strength effect at 120 % on a block of its own; whether the output equals the
// model's.
bool process_checked(dsp_v2& fx, int call, reference::signal_source& src, reference::strength_model& model,
                     trelvo_io::abort_callback& abort) {
  const uint32_t channels = call % 50 < 25 ? 2 : 5;  // the history is reallocated now and then
  test_chunk_list list;
  reference::block b;
  b.frames = src.between(1, 700);
  b.channels = channels;
  b.samples.resize(std::size_t(b.frames) * channels);
  for (float& x : b.samples) x = src.sample();
  list.add(make_chunk(b.frames, channels, 44100, b.samples));
  fx.process_abortable(list, no_track(), 0, abort);
  model.process(b);
  return reference::same_bits(samples_of(list.at(0)), b.samples);
}

TEST(Threads, ManyInstancesProcessAtOnceAndEachStaysBitExact) {
  constexpr int threads = 16;
  std::vector<std::thread> workers;
  std::vector<int> mismatches(threads, 0);
  std::atomic<bool> go{false};
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      mismatches[t] = drive_pair(1000 + static_cast<uint64_t>(t), 150);
    });
  }
  go = true;
  for (auto& w : workers) w.join();
  for (int t = 0; t < threads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

TEST(Threads, ReferencesComeAndGoOnManyThreadsWhileAnotherProcesses) {
  failing_heap heap;  // counts the effect's blocks; refuses nothing
  constexpr int holders = 8;
  constexpr int least_calls = 400;
  for (int trial = 0; trial < 3; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::size_t live_before = heap.live_blocks();
    service_ref<dsp_v2> host = make_effect(0, strength_preset(120));
    ASSERT_TRUE(host);
    dsp_v2* const fx = host.get();
    std::atomic<bool> processing{false};
    std::atomic<bool> stop{false};
    std::atomic<int> mismatches{0};
    std::atomic<long> references{0};
    test_wait::counter started;     // holders that have made their first references
    std::atomic<int> overlapped{0};  // holders that have made references while the processor ran
    std::string processor_failure;
    int calls = 0;

    // The processing thread holds a reference of its own for as long as it runs. It starts once
    // every holder is taking and dropping references, and goes on past its 400 calls until each
    // of them has done so while it processed: however the threads are scheduled, the references
    // come and go while it processes.
    std::thread processor([&, ref = service_ref<dsp_v2>(fx)] {
      processor_failure = started.wait_for(holders, "every holder making its first references");
      processing = true;
      reference::signal_source src(7 + static_cast<uint64_t>(trial));
      reference::strength_model model(reference::strength_of(120));
      trelvo_io::abort_callback_impl abort;
      const auto began = std::chrono::steady_clock::now();
      for (int call = 0; call < least_calls || overlapped.load() < holders; ++call) {
        if (call >= least_calls && call % 64 == 0 && std::chrono::steady_clock::now() - began > test_wait::hang_guard) {
          processor_failure = test_wait::ran_out(
              "every holder making references while the processor ran (" + std::to_string(overlapped.load()) +
                  " of " + std::to_string(holders) + ")",
              std::chrono::steady_clock::now() - began);
          break;
        }
        if (!process_checked(*ref, call, src, model, abort)) ++mismatches;
        calls = call + 1;
      }
      stop = true;
    });

    std::vector<std::thread> others;
    for (int t = 0; t < holders; ++t) {
      others.emplace_back([&] {
        long made = 0;
        bool counted_start = false, counted_overlap = false;
        do {
          const bool during = processing.load();
          service_ref<dsp_v2> a(fx);
          service_ref<dsp_v2> b(a);
          service_ref<dsp> c = query_service<dsp>(b.get());
          service_ref<dsp_v2> d;
          d = std::move(b);
          if (!c || c->latency_seconds() != 0.0) ++mismatches;
          made += 3;
          if (!counted_start) {
            counted_start = true;
            started.raise();
          }
          if (during && !counted_overlap) {
            counted_overlap = true;
            ++overlapped;
          }
        } while (!stop);
        references += made;
      });
    }
    processor.join();
    for (auto& o : others) o.join();
    EXPECT_EQ(processor_failure, "");
    EXPECT_GE(calls, least_calls);
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(references, 0);
    EXPECT_EQ(overlapped.load(), holders) << "every holder made references while the processor ran";
    // Only the host's reference is left: its release destroys the effect and frees its blocks.
    EXPECT_EQ(fx->add_ref(), 2);
    EXPECT_EQ(fx->release(), 1);
    host = nullptr;
    EXPECT_EQ(heap.live_blocks(), live_before);
  }
}

}  // namespace
