// Level 4, what processing costs the host: the floating-point control state and C locale after
// every call, handles, threads and heap memory, throughput, the stack one call takes, and heap
// calls, kernel objects and waits during steady processing.

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "module/component_version.h"
#include "module/module_client_interface.h"
#include "player/player_kit/host_string.h"
#include "player/validator/levels/audio_helpers.h"
#include "player/validator/probes/import_counter.h"
#include "player/validator/processes/player_stack.h"
#include "player/validator/probes/probes.h"
#include "player/validator/harness/test_support.h"
#include "player/validator/harness/test_table.h"
#include "player/validator/probes/wait_counter.h"
#include "services/interface_guids.h"
#include "services/service_factory.h"

namespace validate {

namespace {

// What the fp-state test looks at after every call into the component: the control state it set
// and the C locale, each change reported once per call and put back, so that the next call is
// judged on its own.
struct fp_watch {
  // Null until test_fp_state points it at the state under test. check dereferences this and found
  // without a test, so both must be set before the observer is installed.
  const probes::fp_state* state = nullptr;
  // The first is what probes::locale_now() gave and is compared; the second is setlocale's own
  // name and serves to put the locale back. It is a copy because a later setlocale call may
  // overwrite the string it returned.
  std::string locale, locale_name;
  findings* found = nullptr;
  // Keys are the call's name after "fp " or "locale ", so one call can be reported for both kinds
  // of change but not twice for the same kind.
  std::set<std::string> reported;

  void check(const std::string& what) {
    const std::string difference = probes::fp_state_difference(*state);
    if (!difference.empty()) {
      // insert gives true in second only for a new key. The state is put back below whether or not
      // the change was reported, so a repeated offender does not spoil the calls after it.
      if (reported.insert("fp " + what).second)
        found->fail(what + " changed the floating-point control state (" + difference + ") under \"" + state->name + "\"");
      probes::set_fp_state(*state);
    }
    if (probes::locale_now() != locale) {
      if (reported.insert("locale " + what).second) found->fail(what + " changed the C locale to " + probes::locale_now());
      std::setlocale(LC_ALL, locale_name.c_str());
    }
  }
};
// At namespace scope because the observer is a free function that is handed nothing but the call's
// name and has to find the watch by itself.
fp_watch the_fp_watch;

void after_component_call(const std::string& what) {
  try {
    the_fp_watch.check(what);
  } catch (...) {
    // Out of memory for the text: the call scope's end must not throw.
  }
}

// Every kind of call a host makes, each looked at as its scope closes: the load (DllMain, the
// export, set_module_location, services ready), the client's slots, the factories, the component
// version, the descriptors, presets of every kind, the effects at work, and the unload.
void fp_state_calls(const std::wstring& component, random& rng, findings& found) {
  component_under_test c(component, found);
  module_client_interface& client = c.component().client();
  call("protocol_version", [&] { client.protocol_version(); });
  call("is_debug_build", [&] { client.is_debug_build(); });
  call("get_factory_list", [&] { client.get_factory_list(); });
  quiet_abort abort;
  memory_writer writer;
  call("save_config", [&] { client.save_config(&writer, abort); });
  memory_reader reader(writer.all());
  call("load_config", [&] { client.load_config(&reader, abort); });
  const std::string path = to_utf8(component);
  call("set_module_location", [&] { client.set_module_location(path.c_str(), c.component().file_name().c_str()); });
  // False comes before true, so that the calls below run with services ready again.
  call("set_services_ready(false)", [&] { client.set_services_ready(false); });
  call("set_services_ready(true)", [&] { client.set_services_ready(true); });
  for (service_factory_base* f : c.records()) {
    service_ref<service_base> service;
    call("create_instance", [&] { f->create_instance(service); });
    if (!service) continue;
    if (*f->service_class_guid == interface_guids::componentversion) {
      service_ref<componentversion> version;
      call("query of the componentversion", [&] { version = query_service<componentversion>(service.get()); });
      if (version) {
        host_string text;
        call("report_file_name", [&] { version->report_file_name(text); });
        call("report_name", [&] { version->report_name(text); });
        call("report_version", [&] { version->report_version(text); });
        call("report_about_text", [&] { version->report_about_text(text); });
      }
      // Released in a scope of its own before the service it was queried from, so a change made by
      // either release is put down to the right one.
      call("release of the componentversion", [&] { version = nullptr; });
    }
    call("release of a service", [&] { service = nullptr; });
  }
  for (const effect_info& e : c.effects()) {
    const std::string what = "\"" + e.name + "\": ";
    host_string name;
    call(what + "display_name", [&] { e.entry->display_name(name); });
    call(what + "has_settings_dialog", [&] { e.entry->has_settings_dialog(); });
    checked_preset preset;
    default_preset_of(e, preset);
    GUID other = e.guid;
    // The mask is not zero, so the GUID always differs from the effect's own: a Data1 of 00000001
    // becomes 5A5A5A5B. The effect is then offered a preset that belongs to another one, and
    // whatever create_effect gives back is dropped at once.
    other.Data1 ^= 0x5A5A5A5Au;
    checked_preset foreign(other, preset.bytes());
    create_effect(e, foreign);
    std::vector<uint8_t> bytes = preset.bytes();
    // Each byte goes up by one and wraps, FF to 00, so the length stays while every byte differs.
    // A default preset with no bytes stays as it was.
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(b + 1);
    checked_preset changed(e.guid, bytes);
    // The instance, if one is made, is a temporary that dies inside the lambda, so its release
    // falls within this call too.
    call(what + "create_effect and release of a changed preset", [&] { create_effect(e, changed); });
    service_ref<dsp> made = create_effect(e, preset);
    if (!made) continue;
    effect_driver fx(std::move(made), e.name);
    // Eight stereo blocks of 600 frames: the fourth asks for process, the last carries the end of
    // playback.
    for (int k = 0; k < 8; ++k) {
      guarded_list list;
      const std::vector<float> samples = noise(rng, 2 * 600, 1.0f);
      list.append().fill(samples.data(), 600, 2, 44100, 3);
      fx.run(list, k == 7 ? dsp::flag_end_of_playback : 0, found, k == 3);
      fx.latency();
    }
    call(what + "wants_track_end_notice", [&] { fx.effect->wants_track_end_notice(); });
    call(what + "drop_state", [&] { fx.effect->drop_state(); });
    // Both references are dropped inside the named call; left to the end of the loop body, the
    // release would happen outside this scope.
    call(what + "release", [&] {
      fx.effect = nullptr;
      fx.effect_v2 = nullptr;
    });
  }
}

void test_fp_state(const std::wstring& component, findings& found) {
  random rng(found.seed());
  fp_watch& watch = the_fp_watch;
  watch.found = &found;
  // The baseline is taken here, before fp_state_calls loads the component, so a locale changed
  // during the load shows as a difference.
  watch.locale = probes::locale_now();
  watch.locale_name = std::setlocale(LC_ALL, nullptr);
  for (const probes::fp_state& state : probes::unusual_fp_states) {
    // Set before the component is loaded, so that its DllMain runs under the unusual state as
    // well.
    probes::set_fp_state(state);
    watch.state = &state;
    watch.reported.clear();
    set_component_call_observer(&after_component_call);
    try {
      fp_state_calls(component, rng, found);
    } catch (...) {
      // The observer must go before the exception leaves: it uses found, a pointer to this test's
      // findings, and calls made by later tests would still reach it.
      set_component_call_observer(nullptr);
      throw;
    }
    set_component_call_observer(nullptr);
    // fp_state_calls has returned, so its component_under_test is destroyed and the unload is
    // over. The observer is gone by now, hence the direct call.
    watch.check("unloading the component (its DllMain)");
  }
  // The loop ends with the last unusual state still set; the thread gets the default SSE and x87
  // control words back for what runs next.
  probes::set_mxcsr(probes::default_mxcsr);
  probes::set_x87_control(probes::default_x87);
}

void test_handles(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  for (const effect_info& e : c.effects()) {
    auto fx = fresh(e);
    guarded_list list;
    const std::vector<float> samples(2 * 64, 0.25f);
    auto one = [&](bool use_process) {
      list.clear();
      list.append().fill(samples.data(), 64, 2, 44100, 3);
      fx->run(list, 0, found, use_process);
    };
    // Ten calls, through process and the default entry in turn, let the component open what it
    // opens once. Those handles and threads then belong to the baseline and are not taken for
    // leaks.
    for (int k = 0; k < 10; ++k) one(k % 2 == 0);
    const int handles = probes::valid_handle_count();
    const int threads = probes::thread_count();
    // The two loops make up the 11 000 calls the messages speak of; change the counts and the
    // texts together. Only growth fails, a lower count passes.
    for (int k = 0; k < 10000; ++k) one(false);
    for (int k = 0; k < 1000; ++k) one(true);
    const int handles_after = probes::valid_handle_count();
    const int threads_after = probes::thread_count();
    if (handles_after > handles)
      found.fail("\"" + e.name + "\": 11 000 processing calls leave " + std::to_string(handles_after - handles) +
                 " handles open");
    if (threads_after > threads)
      found.fail("\"" + e.name + "\": 11 000 processing calls leave " + std::to_string(threads_after - threads) +
                 " threads");
  }
  // Memory an instance takes while it processes is given back when it is released. The first
  // life does what the component does once.
  random rng(found.seed());
  // Sized for the largest block, 8 channels of 4096 frames; the smaller ones read from the front,
  // 1024 values for 512 stereo frames.
  const std::vector<float> samples = noise(rng, 8 * 4096);
  for (const effect_info& e : c.effects()) {
    // One whole life of an instance: nine blocks in three formats, then an empty list with the end
    // of playback. The instance goes when fx leaves the scope, so the heap can be compared between
    // lives.
    auto life = [&] {
      auto fx = fresh(e);
      const format formats[] = {{2, 44100}, {8, 96000}, {1, 8000}};
      for (const format f : formats) {
        for (const uint32_t frames : {4096u, 512u, 1u}) {
          guarded_list list;
          list.append().fill(samples.data(), frames, f.channels, f.rate, default_mask(f.channels));
          fx->run(list, 0, found);
        }
      }
      guarded_list last;
      fx->run(last, dsp::flag_end_of_playback, found);
    };
    life();
    constexpr int lives = 10;
    const uint64_t heap = probes::heap_bytes_in_use();
    for (int k = 0; k < lives; ++k) life();
    const uint64_t heap_after = probes::heap_bytes_in_use();
    // The comparison also keeps the unsigned subtraction below from wrapping. A growth of 4000
    // bytes over ten lives reads as 400 an instance; one of 5 bytes still fails, though the
    // division shows 0.
    if (heap_after > heap)
      found.fail("\"" + e.name + "\": " + std::to_string(lives) +
                 " instances that processed audio and were released hold " + std::to_string(heap_after - heap) +
                 " bytes of the heap still (" + std::to_string((heap_after - heap) / lives) + " an instance)");
  }
}

void test_throughput(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  random rng(found.seed());
  const std::vector<float> input = noise(rng, 4096 * 2);
  for (const effect_info& e : c.effects()) {
    auto fx = fresh(e);
    guarded_list list;
    constexpr int blocks = 640;  // about 60 s of audio
    double in_calls = 0.0;
    for (int k = 0; k < blocks; ++k) {
      list.clear();
      list.append().fill(input.data(), 4096, 2, 44100, 3);
      fx->run(list, 0, found);
      in_calls += fx->last_call_seconds;  // the host's checks of the block aside
    }
    // 640 blocks of 4096 frames are 2 621 440 frames, or 59.4 s at 44.1 kHz. With 0.2 s spent in
    // the calls the report says 297x; a measured time of zero gives 0x instead of a division by
    // zero.
    const double audio = blocks * 4096.0 / 44100.0;
    char text[160];
    std::snprintf(text, sizeof text,
                  "\"%s\": %.0fx real time (44.1 kHz stereo, 4096-frame blocks, %.1f s of audio in %.4f s)",
                  e.name.c_str(), in_calls > 0 ? audio / in_calls : 0.0, audio, in_calls);
    found.note(text);
  }
}

// How deep each processing call goes into the stack of a player's audio thread, over formats and
// block sizes up to the largest.
void test_stack(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  random rng(found.seed());
  struct one_call {
    uint32_t channels, rate, frames, flags;
    bool use_process;
  };
  const one_call calls[] = {{2, 44100, 4096, 0, false},
                            {2, 44100, 4096, 0, true},
                            {1, 8000, 1, 0, false},
                            {6, 48000, 512, 0, false},
                            {8, 192000, 65536, 0, false},
                            {2, 44100, 65536, 0, true},
                            {8, 384000, 65536, dsp::flag_end_of_playback, false}};
  // Holds the largest call, 8 channels of 65536 frames. A bigger entry in the table above needs a
  // bigger buffer here, as fill is given a bare pointer.
  const std::vector<float> samples = noise(rng, 8 * 65536);
  const std::size_t thread_stack = thread_stack_size();
  for (const effect_info& e : c.effects()) {
    auto fx = fresh(e);
    std::size_t deepest = 0;
    std::string where;
    for (const one_call& k : calls) {
      for (int again = 0; again < 2; ++again) {  // a new format, then the same again
        guarded_list list;
        list.append().fill(samples.data(), k.frames, k.channels, k.rate, default_mask(k.channels));
        bool reached_floor = false;
        const std::size_t used = stack_used_by([&] { fx->run(list, k.flags, found, k.use_process); }, &reached_floor);
        // Only a deeper call replaces the record, so where names the first call that reached the
        // greatest depth.
        if (used <= deepest) continue;
        deepest = used;
        char text[120];
        std::snprintf(text, sizeof text, "%s, %u Hz, %u channels, %u frames%s",
                      k.use_process ? "process" : "process_abortable", k.rate, k.channels, k.frames,
                      reached_floor ? "; all the stack there was" : "");
        where = text;
      }
    }
    // Rounded up to whole KiB, so that a call a single byte over a 256 KiB budget is shown as 257
    // and not as equal to it.
    const std::string figures =
        std::to_string((deepest + 1023) / 1024) + " KiB of stack in one processing call (" + where + ")";
    if (deepest > stack_budget)
      found.strict("\"" + e.name + "\" takes " + figures + ", more than the budget of " +
                   std::to_string(stack_budget / 1024) + " KiB; a player's audio thread has " +
                   std::to_string(player_thread_stack / 1024) + " KiB in all");
    else
      found.note("\"" + e.name + "\": at most " + figures + "; budget " + std::to_string(stack_budget / 1024) +
                 " KiB of a " + std::to_string(thread_stack / 1024) + " KiB thread");
  }
}

void test_allocations(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  import_counter counter(c.module());
  // A note and no early return: the waits are counted apart from the module's imports and still
  // have to be judged.
  if (counter.entries().empty()) found.note("the component imports none of the heap or handle functions counted");
  // Waits are counted in the system's functions, so that a runtime DLL's count too.
  wait_counter waits;
  if (!waits.not_covered().empty()) {
    std::string names;
    for (const std::string& n : waits.not_covered()) names += (names.empty() ? "" : ", ") + n;
    found.note("waits in " + names + " are not counted: their entry is not the system-call stub the counter patches");
  }
  random rng(found.seed());
  struct steady {
    uint32_t channels, rate, frames;
  };
  const steady formats[] = {{2, 44100, 4096}, {6, 48000, 512}, {1, 8000, 1}, {8, 192000, 2048}};
  for (const effect_info& e : c.effects()) {
    auto fx = fresh(e);
    // The driver is lent the wait counter, which is declared outside the loop and so outlives
    // every fx.
    fx->waits = &waits;
    std::string quiet;
    for (const steady& s : formats) {
      const std::vector<float> samples = noise(rng, static_cast<std::size_t>(s.frames) * s.channels);
      guarded_list list;
      auto one = [&](bool use_process) {
        list.clear();
        list.append().fill(samples.data(), s.frames, s.channels, s.rate, default_mask(s.channels));
        fx->run(list, 0, found, use_process);
      };
      // Counts are taken at three points: before the format changes, after three settling calls,
      // and after 20 more. Work in the first stretch is only noted, since an effect may set itself
      // up for a new format; work in the second is a strict finding.
      const auto at_change = counter.counts();
      const auto waits_at_change = waits.counts();
      for (int k = 0; k < 3; ++k) one(false);  // the effect sees the format and the block size
      const auto before = counter.counts();
      const auto waits_before = waits.counts();
      constexpr int calls = 20;
      for (int k = 0; k < calls; ++k) one(false);
      const auto after = counter.counts();
      const auto waits_after = waits.counts();
      char where[96];
      std::snprintf(where, sizeof where, "%u Hz, %u channels, %u-frame blocks", s.rate, s.channels, s.frames);
      // Given the number of calls, difference reports per call; the settling figures further down
      // leave it out.
      const std::string steady_calls = counter.difference(before, after, calls);
      const std::string steady_waits = waits.difference(waits_before, waits_after, calls);
      const std::string entry = fx->effect_v2 ? "process_abortable" : "process";
      if (!steady_calls.empty())
        found.strict("\"" + e.name + "\" calls the heap or makes kernel objects in " + entry + " during steady playback (" +
                     where + "), per call: " + steady_calls);
      if (!steady_waits.empty())
        found.strict("\"" + e.name + "\" waits in " + entry + " during steady playback (" + where +
                     "), waits that can block per call: " + steady_waits);
      // Gathers the formats in which nothing was counted, for a single note after the loop.
      if (steady_calls.empty() && steady_waits.empty()) quiet += (quiet.empty() ? "" : "; ") + std::string(where);
      const std::string settling = counter.difference(at_change, before);
      if (!settling.empty()) found.note("\"" + e.name + "\" at a new format (" + where + "): " + settling);
      const std::string settling_waits = waits.difference(waits_at_change, waits_before);
      if (!settling_waits.empty()) found.note("\"" + e.name + "\" waits at a new format (" + where + "): " + settling_waits);
      // The older entry point: its own abort signal, an event per call, is the protocol's.
      if (fx->effect_v2) {
        const auto p0 = counter.counts();
        const auto w0 = waits.counts();
        for (int k = 0; k < calls; ++k) one(true);
        const auto p1 = counter.counts();
        const auto w1 = waits.counts();
        // The same two counts are read twice, once for the heap and once for kernel objects,
        // because they are judged differently: heap calls are a strict finding, while kernel
        // objects get a note.
        const std::string heap = counter.difference(p0, p1, calls, false, true);
        const std::string kernel = counter.difference(p0, p1, calls, true, false);
        const std::string waited = waits.difference(w0, w1, calls);
        if (!heap.empty())
          found.strict("\"" + e.name + "\" calls the heap in process during steady playback (" + where + "), per call: " + heap);
        if (!waited.empty())
          found.strict("\"" + e.name + "\" waits in process during steady playback (" + where +
                       "), waits that can block per call: " + waited);
        // Compares addresses to keep the note to the first format. This works because s is a
        // reference into formats; a copy would never match.
        if (!kernel.empty() && &s == &formats[0])
          found.note("\"" + e.name + "\" process, per call: " + kernel +
                     " (the abort signal process makes for each call, by the protocol)");
      }
    }
    if (!quiet.empty())
      found.note("\"" + e.name + "\": no heap call, kernel object or wait in steady processing (" + quiet + ")");
  }
}

}  // namespace

// All are level 4 tests. The stack and allocation tests report through strict, which their
// descriptions call a failure at level 5, and throughput sets no limit of its own.
void add_level4_resource_tests(std::vector<test_case>& tests) {
  tests.push_back({"fp-state", 4, "the floating-point control state and C locale unchanged by every call, the load included",
                   test_fp_state, "O-host-state O-quiet-load"});
  tests.push_back({"handles", 4, "no handle, thread or heap memory left by processing", test_handles, "O-no-leaks"});
  tests.push_back({"throughput", 4, "speed at 44.1 kHz stereo (a report)", test_throughput, "O-cost"});
  tests.push_back({"allocations", 4, "no heap call, kernel object or wait in steady processing (a failure at level 5)",
                   test_allocations, "O-realtime"});
  tests.push_back(
      {"stack", 4, "the stack one processing call takes, within 256 KiB (a failure at level 5)", test_stack, "O-stack"});
}

}  // namespace validate
