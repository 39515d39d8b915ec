// The benchmark cases of bench_zelkin on the portable core, built for this machine, with
// Google Benchmark. The effects are reached as a host reaches them (the export, the factory
// list, the descriptors). After Google Benchmark's own table the ratios are printed, each from
// the fastest of five repetitions.
//
//   bench_zelkin_native [--smoke] [Google Benchmark options]
//
// --smoke runs every case once on small blocks, only to show that they run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_host.h"
#include "bench/bench_timing.h"
#include "effects/difference_kernel.h"

namespace {

// Cases are registered as closures under slash-separated names, run later by the library, and
// looked up by those same names to form the printed ratios. main sets the two globals first: smoke
// picks sizes and iteration counts while cases are registered, and client is read when a module
// case runs. Each case builds its effect, block list and work buffers inside its closure, while
// the input samples are shared between cases. ratio_reporter gathers one time per case as results
// arrive, and main divides them once the run is over.
bool smoke = false;
module_client* client = nullptr;

using clock_type = std::chrono::steady_clock;

// Times `run` alone on every iteration; `prepare` runs first, untimed.
template <typename Prepare, typename Run>
void timed(benchmark::State& state, Prepare prepare, Run run) {
  // The time set here counts only because add switches the case to manual time; a slow prepare
  // lengthens the run but not the figure.
  for (auto _ : state) {
    prepare();
    const auto t0 = clock_type::now();
    run();
    const auto t1 = clock_type::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
}

// The prepare step for cases whose run leaves everything ready for the next one.
void nothing() {}

// Registers a case timed by hand; a smoke run does one iteration of each.
template <typename Fn>
void add(const std::string& name, Fn fn) {
  // fn runs only after the registering function has returned, so it must own what it uses; this is
  // why the cases capture by value and share their input through a shared_ptr.
  benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name.c_str(), fn);
  b->UseManualTime();
  if (smoke) {
    // Without repetitions there is no "min" aggregate, so ReportRuns takes the plain iteration run
    // instead.
    b->Iterations(1);
  } else {
    // The machine may be shared: the fastest of five repetitions is the figure.
    b->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics("min", [](const std::vector<double>& v) {
      // v holds one time per repetition. ReportRuns finds this result by the statistic's name,
      // "min", so the two must stay the same.
      return *std::min_element(v.begin(), v.end());
    });
  }
}

struct cache_flush {
  std::vector<char> buffer = std::vector<char>(smoke ? 1u << 16 : 96u << 20);
  void operator()() {
    // Each flush writes a value one above the last: 1 on the first call, 2 on the second. memset
    // converts it to unsigned char, so 255 is followed by 0.
    std::memset(buffer.data(), static_cast<int>(buffer[64] + 1), buffer.size());
    bench::keep(buffer.data());
  }
};

// The strength effect, its kernel paths, memcpy and the straightforward loop on one stereo
// block of `frames` frames; a large block starts every run out of the caches.
void register_strength(const std::string& group, uint32_t frames, bool large) {
  // Each closure that uses the samples holds a share, so they outlive this function. 4096 frames
  // make 8192 samples or 32 KiB; 8 Mi frames make 16 Mi samples or 64 MiB.
  const auto pristine = std::make_shared<std::vector<float>>(bench::test_audio(static_cast<std::size_t>(frames) * 2));
  const std::size_t bytes = pristine->size() * sizeof(float);
  const auto flush = large ? std::make_shared<cache_flush>() : nullptr;
  // Copies the pointer, so the cases of a group share one flush buffer; with a null pointer the
  // call does nothing.
  const auto maybe_flush = [flush] {
    if (flush) (*flush)();
  };

  add(group + "/memcpy", [=](benchmark::State& state) {
    // The vector is zero-filled here, so its memory has been written to before the first timed
    // copy.
    std::vector<float> copy(pristine->size());
    timed(state, maybe_flush, [&] {
      std::memcpy(copy.data(), pristine->data(), bytes);
      bench::keep(copy.data());
    });
  });
  // The effect itself at `percent`; the flush, when there is one, before every run.
  const auto add_module = [&](const std::string& name, int32_t percent) {
    // The outer lambda captures by reference, as it is called only while register_strength runs.
    // This one runs later and needs its own copies.
    add(name, [=](benchmark::State& state) {
      service_ref<dsp_v2> fx = bench::make_effect(*client, bench::strength_preset(percent));
      bench::chunk_list_impl list;
      // The reference is used again before every run, which relies on the effect filtering in
      // place and leaving the block in the list.
      bench::chunk& block = bench::add_block(list, *pristine, frames, 2, 44100);
      service_ref<track_handle> track;
      bench::abort_signal abort;
      // The samples are restored first, or each run would filter the output of the last. The flush
      // must follow the copy, which would otherwise bring the block back into the caches.
      timed(
          state, [&] { std::memcpy(block.sample_data(), pristine->data(), bytes), maybe_flush(); },
          [&] { fx->process_abortable(list, track, 0, abort); });
    });
  };
  add_module(group + "/module", 100);
  if (!large) add_module(group + "/module_33", 33);
  for (const difference_kernel_variant& variant : difference_kernel_variants) {
    const difference_kernel_isa isa = variant.isa;
    // The set of kernel cases depends on the machine, so main checks that a case has a time before
    // it prints its row.
    if (!difference_kernel_available(isa) || large) continue;
    add(group + "/kernel_" + variant.name, [=](benchmark::State& state) {
      std::vector<float> work(pristine->size()), history(2, 0.0f);
      timed(
          state, [&] { std::memcpy(work.data(), pristine->data(), bytes); },
          [&] {
            emphasise_differences_with(isa, work.data(), frames, 2, history.data(), 1.0f);
            bench::keep(work.data());
          });
    });
  }
  add(group + "/straightforward", [=](benchmark::State& state) {
    std::vector<float> work(pristine->size()), history(2, 0.0f);
    timed(
        state, [&] { std::memcpy(work.data(), pristine->data(), bytes), maybe_flush(); },
        [&] {
          // history is not reset: a run starts from the last input frame of the one before. That
          // changes the values of the first frame, not the amount of work.
          bench::straightforward_filter(work.data(), frames, 2, history.data(), 1.0f);
          bench::keep(work.data());
        });
  });
}

void register_delay(uint32_t frames) {
  const auto samples = std::make_shared<std::vector<float>>(bench::test_audio(static_cast<std::size_t>(frames) * 2));
  const std::size_t bytes = samples->size() * sizeof(float);
  add("delay_4096/two_memcpy", [=](benchmark::State& state) {
    std::vector<float> held(samples->size()), out(samples->size());
    timed(state, nothing, [&] {
      // The held block must go out before the new one overwrites it; in the other order out would
      // receive the current block.
      std::memcpy(out.data(), held.data(), bytes);
      std::memcpy(held.data(), samples->data(), bytes);
      bench::keep(out.data());
    });
  });
  add("delay_4096/module", [=](benchmark::State& state) {
    service_ref<dsp_v2> fx = bench::make_effect(*client, bench::delay_preset());
    bench::chunk_list_impl list;
    service_ref<track_handle> track;
    bench::abort_signal abort;
    bench::add_block(list, *samples, frames, 2, 44100);
    // This untimed call primes the delay, which keeps the first block and empties the list. With
    // the block added next, every timed call takes one block in and puts one out, so the list is
    // ready for the following call.
    fx->process_abortable(list, track, 0, abort);
    bench::add_block(list, *samples, frames, 2, 44100);
    timed(state, nothing, [&] { fx->process_abortable(list, track, 0, abort); });
  });
}

void register_walk(uint32_t blocks) {
  // One-frame blocks keep the sample work small beside the calls made per block. Each case gets
  // its own list, since the effect rewrites the samples.
  const auto make_list = [blocks] {
    auto list = std::make_shared<bench::chunk_list_impl>();
    for (uint32_t i = 0; i < blocks; ++i) bench::add_block(*list, {0.25f, -0.25f}, 1, 2, 44100);
    return list;
  };
  add("walk/host_walk", [=](benchmark::State& state) {
    const auto list = make_list();
    uint64_t touched = 0;
    timed(state, nothing, [&] {
      touched += bench::walk_list(*list);
    });
    bench::keep(&touched);
  });
  add("walk/module", [=](benchmark::State& state) {
    const auto list = make_list();
    service_ref<dsp_v2> fx = bench::make_effect(*client, bench::strength_preset(100));
    service_ref<track_handle> track;
    bench::abort_signal abort;
    // Without the reset the filter would feed on its own output and the values would drift from
    // run to run. By the formula in straightforward_filter, 0.25 after a history of 0 becomes
    // (0.25 - 0) * 1 + 0.25 = 0.5.
    timed(
        state, [&] { bench::reset_walk(*list); },
        [&] { fx->process_abortable(*list, track, 0, abort); });
  });
  // With no blocks in the list, this case and the next time the entry points alone; their ratio
  // shows what process adds.
  add("entry/process_abortable", [=](benchmark::State& state) {
    service_ref<dsp_v2> fx = bench::make_effect(*client, bench::strength_preset(100));
    bench::chunk_list_impl empty;
    service_ref<track_handle> track;
    bench::abort_signal abort;
    timed(state, nothing, [&] { fx->process_abortable(empty, track, 0, abort); });
  });
  add("entry/process", [=](benchmark::State& state) {
    service_ref<dsp_v2> fx = bench::make_effect(*client, bench::strength_preset(100));
    bench::chunk_list_impl empty;
    service_ref<track_handle> track;
    timed(state, nothing, [&] { fx->process(empty, track, 0); });
  });
}

void register_load_config(uint32_t records) {
  // Record i takes 16 + 4 + (7i mod 61) bytes, so the first three take 20, 27 and 34.
  const auto stream = std::make_shared<std::vector<uint8_t>>(bench::unknown_records(records));
  add("load_config/host_walk", [=](benchmark::State& state) {
    bench::abort_signal abort;
    timed(state, nothing, [&] {
      // A pass uses the reader up, so each run makes a new one. Both cases pay for that inside the
      // timed part.
      bench::reader in(*stream);
      bench::walk_records(in, abort);
    });
  });
  add("load_config/module", [=](benchmark::State& state) {
    bench::abort_signal abort;
    timed(state, nothing, [&] {
      bench::reader in(*stream);
      client->load_config(&in, abort);
    });
  });
}

// Google Benchmark's console table, and each case's time kept for the ratios.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      // Single repetitions of a repeated case are passed over, so that they cannot replace its
      // minimum.
      const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
      const bool fastest = r.run_type == Run::RT_Aggregate && r.aggregate_name == "min";
      // function_name is the name given to add, without the suffixes the library appends for
      // iterations, repeats or manual time, so main can look it up unchanged.
      if (single || fastest) times[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    // The option is taken out before Initialize, which does not know it, and smoke must be set
    // before any case is registered.
    if (std::strcmp(argv[i], "--smoke") == 0) {
      smoke = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  client = trelvo_get_interface(nullptr, nullptr);

  const uint32_t large_frames = smoke ? 4096 : 8u << 20;
  register_strength("strength_4096", 4096, false);
  // In a smoke run large is false, so this group skips the flush and also gets the module_33 and
  // kernel cases.
  register_strength("strength_16Mi", large_frames, !smoke);
  register_delay(4096);
  register_walk(smoke ? 64 : 65536);
  register_load_config(smoke ? 64 : 100000);

  ratio_reporter reporter;
  // Every case is timed by hand: only its own work, never the untimed preparation.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& t = reporter.times;
  // A case without a time, for instance one left out by a filter option, gives 0.00 rather than a
  // division by zero.
  const auto ratio = [&](const char* a, const char* b) {
    const auto i = t.find(a), j = t.find(b);
    return i != t.end() && j != t.end() && j->second > 0 ? i->second / j->second : 0.0;
  };
  std::printf("\nratios (native, %s kernel chosen)\n", difference_kernel_variant_of(active_difference_kernel()).name);
  // One row: the time of `a` over the time of `b`.
  const auto figure = [&](const std::string& what, const char* a, const char* b, const char* target = "") {
    std::printf("  %-54s%6.2f%s\n", (what + ":").c_str(), ratio(a, b), target);
  };
  // In the throughput and speed rows the module or kernel is the divisor, so larger is better:
  // memcpy at 2 us against the module at 5 us gives 0.40.
  figure("strength 100 %, 4096 frames, throughput / memcpy", "strength_4096/memcpy", "strength_4096/module",
         " (target >= 0.3)");
  figure("strength 100 %, 4096 frames, speed / straightforward", "strength_4096/straightforward",
         "strength_4096/module", " (target >= 3)");
  figure("strength 33 %, 4096 frames, throughput / memcpy", "strength_4096/memcpy", "strength_4096/module_33");
  figure("strength 33 %, 4096 frames, speed / straightforward", "strength_4096/straightforward",
         "strength_4096/module_33");
  for (const difference_kernel_variant& variant : difference_kernel_variants) {
    const char* path = variant.name;
    const std::string name = std::string("strength_4096/kernel_") + path;
    if (t.count(name) != 0) {
      figure("kernel path " + std::string(path) + " alone, throughput / memcpy", "strength_4096/memcpy", name.c_str());
    }
  }
  figure("strength 16 Mi samples, throughput / memcpy", "strength_16Mi/memcpy", "strength_16Mi/module",
         " (target >= 0.9)");
  figure("strength 16 Mi samples, speed / straightforward", "strength_16Mi/straightforward", "strength_16Mi/module");
  figure("delay 4096 stereo frames, throughput / two memcpy", "delay_4096/two_memcpy", "delay_4096/module");
  // From this row on the module's time is on top, so smaller is better. Both cases cover the same
  // number of blocks, so the ratio of totals is also the ratio per block.
  figure("walk per block / the host's own pass over the list", "walk/module", "walk/host_walk");
  figure("process / process_abortable on an empty list", "entry/process", "entry/process_abortable");
  figure("load_config / the host reading the records itself", "load_config/module", "load_config/host_walk");
  benchmark::Shutdown();
  return 0;
}
