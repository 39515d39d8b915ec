// Benchmarks of the built component, loaded as a host loads it (LoadLibraryW, the export, the
// factory list, the descriptors), each figure printed beside the limit it is measured against
// in the same run.
//
//   bench_zelkin.exe [--smoke] [--only CASE] [COMPONENT.dll]
//
// --smoke runs every case once on small blocks, only to show that they run. --only runs one
// case: strength, delay, walk or load_config.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_host.h"
#include "bench/bench_timing.h"
#include "effects/difference_kernel.h"

namespace {

struct options {
  bool smoke = false;
  std::wstring only;  // every case when empty
  std::wstring component = L"dsp_zelkin.dll";
};

double ns_per_tick = 1.0;

std::string micro(double ticks) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f us", ticks * ns_per_tick / 1000.0);
  return text;
}

void row(const char* figure, double value, const char* target, const char* limit) {
  std::printf("| %-66s | %6.2f | %-6s | %-31s |\n", figure, value, target, limit);
}

void heading(const char* figure) { std::printf("| %-66s | %6s | %-6s | %-31s |\n", figure, "", "", ""); }

// Pushes the working set out of the caches, so that a large block starts from memory.
struct cache_flush {
  explicit cache_flush(bool wanted) : buffer(wanted ? 96u << 20 : 0) {}
  std::vector<char> buffer;
  void operator()() {
    if (buffer.empty()) return;
    std::memset(buffer.data(), static_cast<int>(buffer[64] + 1), buffer.size());
    bench::keep(buffer.data());
  }
};

// The strength effect on one stereo block, against memcpy of its bytes and the straightforward
// loop, each on the same pristine samples. For the small block the kernel's paths, linked
// straight into this program, run in the same race.
void strength_block(module_client_interface& client, uint32_t frames, bool large, int rounds) {
  const std::vector<float> pristine = bench::test_audio(static_cast<std::size_t>(frames) * 2);
  const std::size_t bytes = pristine.size() * sizeof(float);
  service_ref<dsp_v2> fx = bench::make_effect(client, bench::strength_preset(100));
  if (!fx) throw std::runtime_error("the component makes no strength effect");
  bench::chunk_list_impl list;
  bench::chunk& block = bench::add_block(list, pristine, frames, 2, 44100);
  std::vector<float> copy(pristine.size()), plain(pristine.size()), history(2, 0.0f);
  service_ref<track_handle> track;
  bench::abort_signal abort;
  cache_flush flush(large);

  const auto restore = [&](float* to) {
    std::memcpy(to, pristine.data(), bytes);
    flush();
  };
  std::vector<bench::contender> field = {
      {"memcpy", [&] { flush(); }, [&] { std::memcpy(copy.data(), pristine.data(), bytes); bench::keep(copy.data()); }},
      {"module", [&] { restore(block.sample_data()); }, [&] { fx->process_abortable(list, track, 0, abort); }},
      {"straightforward", [&] { restore(plain.data()); },
       [&] { bench::straightforward_filter(plain.data(), frames, 2, history.data(), 1.0f); bench::keep(plain.data()); }},
  };
  // A strength with a long mantissa (33 % = 0.33f) never takes the float shortcut.
  service_ref<dsp_v2> fx33 = bench::make_effect(client, bench::strength_preset(33));
  bench::chunk_list_impl list33;
  bench::chunk& block33 = bench::add_block(list33, pristine, frames, 2, 44100);
  field.push_back({"module at 33 %", [&] { restore(block33.sample_data()); },
                   [&] { fx33->process_abortable(list33, track, 0, abort); }});
  std::vector<difference_kernel_isa> paths;
  for (const difference_kernel_variant& variant : difference_kernel_variants) {
    const difference_kernel_isa isa = variant.isa;
    if (large || !difference_kernel_available(isa)) continue;
    paths.push_back(isa);
    field.push_back({variant.label, [&] { restore(plain.data()); },
                     [&, isa] { emphasise_differences_with(isa, plain.data(), frames, 2, history.data(), 1.0f); bench::keep(plain.data()); }});
  }
  const std::vector<double> t = bench::race(field, rounds);
  char figure[96];
  std::snprintf(figure, sizeof figure, "strength 100 %%, %u stereo frames (%s): module %s", frames,
                large ? "64 MiB" : "32 KiB", micro(t[1]).c_str());
  heading(figure);
  row("  throughput / memcpy of the same bytes", t[0] / t[1], large ? ">= 0.9" : ">= 0.3", "memcpy");
  row("  speed / the straightforward loop", t[2] / t[1], large ? "" : ">= 3", "straightforward per-sample loop");
  row("  at 33 %: throughput / memcpy", t[0] / t[3], "", "memcpy");
  row("  at 33 %: speed / the straightforward loop", t[2] / t[3], "", "straightforward per-sample loop");
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::snprintf(figure, sizeof figure, "  kernel path %s alone, 100 %%: throughput / memcpy", difference_kernel_variant_of(paths[i]).label);
    row(figure, t[0] / t[4 + i], "", "memcpy");
  }
  bench::keep(block.sample_data());
}

// The delay effect copies each block twice: against two memcpy of its bytes.
void delay_block(module_client_interface& client, uint32_t frames, int rounds) {
  const std::vector<float> samples = bench::test_audio(static_cast<std::size_t>(frames) * 2);
  const std::size_t bytes = samples.size() * sizeof(float);
  service_ref<dsp_v2> fx = bench::make_effect(client, bench::delay_preset());
  if (!fx) throw std::runtime_error("the component makes no delay effect");
  bench::chunk_list_impl list;
  bench::add_block(list, samples, frames, 2, 44100);
  service_ref<track_handle> track;
  bench::abort_signal abort;
  fx->process_abortable(list, track, 0, abort);  // the first block is held; the list is empty
  bench::add_block(list, samples, frames, 2, 44100);
  std::vector<float> held(samples.size()), out(samples.size());
  const std::vector<bench::contender> field = {
      {"two memcpy", {}, [&] {
         std::memcpy(out.data(), held.data(), bytes);
         std::memcpy(held.data(), samples.data(), bytes);
         bench::keep(out.data());
       }},
      // Each call puts the held block out and keeps the current one: the list stays one block long.
      {"module", {}, [&] { fx->process_abortable(list, track, 0, abort); }},
  };
  const std::vector<double> t = bench::race(field, rounds);
  char figure[96];
  std::snprintf(figure, sizeof figure, "delay, %u stereo frames: module %s", frames, micro(t[1]).c_str());
  heading(figure);
  row("  throughput / two memcpy of the same bytes", t[0] / t[1], "", "two memcpy");
}

// The effect base's walk over many one-frame blocks, and what process adds over
// process_abortable (one Win32 event per call).
void walk(module_client_interface& client, uint32_t blocks, int rounds) {
  service_ref<dsp_v2> fx = bench::make_effect(client, bench::strength_preset(100));
  bench::chunk_list_impl list;
  for (uint32_t i = 0; i < blocks; ++i) bench::add_block(list, {0.25f, -0.25f}, 1, 2, 44100);
  service_ref<track_handle> track;
  bench::abort_signal abort;
  const auto restore = [&] {
    bench::reset_walk(list);
  };
  uint64_t touched = 0;
  const std::vector<bench::contender> field = {
      // The host's own pass over the same list: the calls every walk makes at the least.
      {"host walk", {}, [&] {
         touched += bench::walk_list(list);
       }},
      {"module", restore, [&] { fx->process_abortable(list, track, 0, abort); }},
  };
  const std::vector<double> t = bench::race(field, rounds);
  char figure[96];
  std::snprintf(figure, sizeof figure, "walk, %u one-frame blocks: %.1f ns per block", blocks,
                t[1] * ns_per_tick / blocks);
  heading(figure);
  row("  ns per block, its host-object calls crossing the boundary", t[1] * ns_per_tick / blocks, "<= 100",
      "9 host calls, 2 in MSVC frames");
  row("  cost per block / the host's own pass over the list", t[1] / t[0], "", "host's list walk");
  bench::keep(&touched);

  // An empty list isolates what each entry point costs by itself.
  bench::chunk_list_impl empty;
  bench::chunk_list_impl one;
  const std::vector<float> samples = bench::test_audio(8192);
  bench::add_block(one, samples, 4096, 2, 44100);
  const std::vector<bench::contender> entries = {
      {"process_abortable", {}, [&] { fx->process_abortable(empty, track, 0, abort); }},
      {"process", {}, [&] { fx->process(empty, track, 0); }},
      {"one 4096-frame block", {}, [&] { fx->process_abortable(one, track, 0, abort); }},
  };
  const std::vector<double> e = bench::race(entries, rounds * 40);
  std::snprintf(figure, sizeof figure, "process over process_abortable: +%s per call", micro(e[1] - e[0]).c_str());
  heading(figure);
  row("  extra per call / one 4096-frame stereo block's processing", (e[1] - e[0]) / e[2], "",
      "CreateEventW + CloseHandle");
}

void load_config(module_client_interface& client, uint32_t records, int rounds) {
  const std::vector<uint8_t> stream = bench::unknown_records(records);
  bench::abort_signal abort;
  const std::vector<bench::contender> field = {
      {"host walk", {}, [&] { bench::reader in(stream); bench::walk_records(in, abort); }},
      {"module", {}, [&] { bench::reader in(stream); client.load_config(&in, abort); }},
  };
  const std::vector<double> t = bench::race(field, rounds);
  char figure[96];
  std::snprintf(figure, sizeof figure, "load_config, %u unknown records (%u KiB): %.1f ns per record", records,
                static_cast<unsigned>(stream.size() >> 10), t[1] * ns_per_tick / records);
  heading(figure);
  row("  time / the host reading the same records itself", t[1] / t[0], "", "host's read and skip calls");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  options opt;
  for (int i = 1; i < argc; ++i) {
    if (std::wcscmp(argv[i], L"--smoke") == 0) {
      opt.smoke = true;
    } else if (std::wcscmp(argv[i], L"--only") == 0 && i + 1 < argc) {
      opt.only = argv[++i];
    } else {
      opt.component = argv[i];
    }
  }
  HMODULE module = LoadLibraryW(opt.component.c_str());
  if (module == nullptr) {
    std::fprintf(stderr, "bench_zelkin: cannot load the component (error %lu)\n", GetLastError());
    return 1;
  }
  auto entry = reinterpret_cast<trelvo_get_interface_fn>(
      reinterpret_cast<void*>(GetProcAddress(module, "trelvo_get_interface")));
  module_client_interface* client = entry != nullptr ? entry(nullptr, module) : nullptr;
  if (client == nullptr) {
    std::fprintf(stderr, "bench_zelkin: the DLL has no trelvo_get_interface or returned no client\n");
    return 1;
  }
  try {
    ns_per_tick = bench::nanoseconds_per_tick(opt.smoke ? 5 : 200);
    const int scale = opt.smoke ? 0 : 1;
    std::printf("PE32 under Wine, the built component through its interfaces; best kernel path here: %s\n",
                difference_kernel_variant_of(active_difference_kernel()).label);
    std::printf("| %-66s | %6s | %-6s | %-31s |\n", "figure", "ratio", "target", "measured against");
    std::printf("|%s|--------|--------|%s|\n", std::string(68, '-').c_str(), std::string(33, '-').c_str());
    const auto wanted = [&](const wchar_t* name) { return opt.only.empty() || opt.only == name; };
    if (wanted(L"strength")) {
      strength_block(*client, 4096, false, scale ? 4000 : 1);
      strength_block(*client, opt.smoke ? 4096 : 8u << 20, !opt.smoke, scale ? 9 : 1);
    }
    if (wanted(L"delay")) delay_block(*client, 4096, scale ? 4000 : 1);
    if (wanted(L"walk")) walk(*client, opt.smoke ? 64 : 65536, scale ? 60 : 1);
    if (wanted(L"load_config")) load_config(*client, opt.smoke ? 64 : 100000, scale ? 40 : 1);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_zelkin: %s\n", e.what());
    return 1;
  }
  return 0;
}
