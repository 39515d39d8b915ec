// What the component leaves behind in the host's process, seen from the host's side of the
// built DLL: the floating-point control state and the C locale as the host set them after every
// kind of call, bit-exact output under the default control state, no handle left over after
// 100 000 process calls, and nothing (memory, handle, thread) left over after loading, using
// and unloading the component 100 times.
#include <clocale>
#include <cstdint>
#include <cstring>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "module/component_version.h"
#include "player/validator/probes/probes.h"
#include "tests/host_side/host_audio_objects.h"
#include "tests/host_side/host_objects_impl.h"
#include "tests/host_side/module_objects.h"
#include "tests/support/reference_models.h"
#include "tests/support/win32/dialog_driver.h"

namespace {

const GUID with_presets_guid = guid_from_bytes(with_presets_guid_bytes);
const GUID without_presets_guid = guid_from_bytes(without_presets_guid_bytes);

// ------------------------------------------------------------------ the control state

// The probes are the validator's (trelvo-host validate), so both check the same thing.
using probes::locale_now;
using probes::mxcsr;
using probes::mxcsr_control_bits;
using probes::set_mxcsr;
using probes::set_x87_control;
using probes::x87_control;
using host_state = probes::fp_state;
const auto& unusual_states = probes::unusual_fp_states;

// Checks after each call that the state is the host's.
class state_watch {
 public:
  explicit state_watch(const host_state& s) : state_(s), locale_(locale_now()) {
    set_mxcsr(s.mxcsr);
    set_x87_control(s.x87);
  }
  ~state_watch() {
    set_mxcsr(0x1F80);
    set_x87_control(0x027F);
  }
  void after(const char* call) {
    ++checked;
    const uint32_t now = mxcsr();
    EXPECT_EQ(now & mxcsr_control_bits, state_.mxcsr & mxcsr_control_bits)
        << call << " changed MXCSR under \"" << state_.name << "\": " << std::hex << now;
    EXPECT_EQ(x87_control(), state_.x87) << call << " changed the x87 control word under \"" << state_.name << "\"";
    EXPECT_EQ(locale_now(), locale_) << call << " changed the C locale";
    // Put everything back for the next call, whatever happened.
    set_mxcsr(state_.mxcsr);
    set_x87_control(state_.x87);
  }
  int checked = 0;

 private:
  host_state state_;
  std::string locale_;
};

// ------------------------------------------------------------------ calls by slot

constexpr int client_protocol = 0, client_factories = 1, client_save = 2, client_load = 3, client_location = 4,
              client_ready = 5, client_debug = 6;

template <typename R, typename... A>
R call_slot(void* object, int slot, A... args) {
  return slot_of<R(HOST_THISCALL*)(void*, A...)>(object, slot)(object, args...);
}

// A list whose second block is missing: the module must refuse it with an exception.
class broken_list_effect {
 public:
  static bool process(const module_effect& fx) {
    recording_chunk_list list;
    list.add(std::vector<float>(8, 0.5f), 4, 2, 44100, 3);
    list.add(std::vector<float>(8, 0.5f), 4, 2, 44100, 3);
    list.blocks[1].reset();  // block_at(1) answers null
    void* track = nullptr;
    try {
      fx.process(list, track, 0);
    } catch (const std::exception&) {
      return true;
    }
    return false;
  }
};

// Every kind of call a host makes, each followed by the check.
void call_everything(state_watch& watch) {
  loaded_module& dll = loaded_module::get();
  auto entry = reinterpret_cast<trelvo_get_interface_fn>(
      reinterpret_cast<void*>(GetProcAddress(dll.module, "trelvo_get_interface")));
  void* client = entry(nullptr, dll.module);
  watch.after("trelvo_get_interface");
  call_slot<int32_t>(client, client_protocol);
  watch.after("protocol_version");
  call_slot<bool>(client, client_debug);
  watch.after("is_debug_build");
  call_slot<void>(client, client_ready, true);
  watch.after("set_services_ready");
  call_slot<void>(client, client_location, "C:\\plugins\\dsp_zelkin.dll", "dsp_zelkin.dll");
  watch.after("set_module_location");
  host_abort abort;
  {
    host_writer writer;
    call_slot<void>(client, client_save, static_cast<stream_writer*>(&writer), static_cast<trelvo_io::abort_callback*>(&abort));
    watch.after("save_config");
    std::vector<uint8_t> stream(16, 0x33);
    stream.insert(stream.end(), {3, 0, 0, 0, 1, 2, 3});
    host_reader reader(stream);
    call_slot<void>(client, client_load, static_cast<stream_reader*>(&reader), static_cast<trelvo_io::abort_callback*>(&abort));
    watch.after("load_config");
    host_reader cut(std::vector<uint8_t>(18, 0x33));  // ends inside a length: the host's exception passes through
    bool passed = false;
    try {
      call_slot<void>(client, client_load, static_cast<stream_reader*>(&cut), static_cast<trelvo_io::abort_callback*>(&abort));
    } catch (const host_stream_end&) {
      passed = true;
    }
    EXPECT_TRUE(passed);
    watch.after("load_config that throws");
  }
  auto* head = call_slot<service_factory_base*>(client, client_factories);
  watch.after("get_factory_list");

  for (service_factory_base* f = head; f != nullptr; f = f->next) {
    void* holder = nullptr;
    slot_of<void(HOST_THISCALL*)(void*, void**)>(f, 0)(f, &holder);
    watch.after("create_instance");
  }
  // The component version.
  {
    module_service version(nullptr);
    for (service_factory_base* f = head; f != nullptr; f = f->next) {
      if (f->next == nullptr) {
        void* holder = nullptr;
        slot_of<void(HOST_THISCALL*)(void*, void**)>(f, 0)(f, &holder);
        version = module_service(holder);
      }
    }
    host_string text;
    for (int slot = 3; slot <= 6; ++slot) {
      call_slot<void>(version.get(), slot, static_cast<corvil::string_base*>(&text));
      watch.after("componentversion report");
    }
  }
  // Both descriptors and their effects.
  for (std::size_t d = 0; d < 2; ++d) {
    const module_descriptor descriptor = descriptor_of(d);
    host_string name;
    descriptor.display_name(name);
    watch.after("display_name");
    counting_preset preset;
    descriptor.make_default_preset(preset);
    watch.after("make_default_preset");
    descriptor.effect_guid();
    watch.after("effect_guid");
    descriptor.has_settings_dialog();
    watch.after("has_settings_dialog");
    void* out = nullptr;
    const counting_preset refused(d == 0 ? without_presets_guid : with_presets_guid, {});
    descriptor.create_effect(out, refused);
    watch.after("create_effect refused");
    void* v2 = nullptr;
    descriptor.query(v2, GUID{});
    watch.after("descriptor query");
    if (d == 1) {
      descriptor.edit_preset(preset, nullptr);
      watch.after("edit_preset without settings");
    } else {
      // A preset the dialog cannot read opens nothing.
      counting_preset odd(with_presets_guid, {1, 2, 3});
      struct no_callback {
        virtual void preset_changed(const void*) {}
      } callback;
      call_slot<void>(descriptor.get(), 9, static_cast<const counting_preset*>(&odd), static_cast<HWND>(nullptr),
                      static_cast<void*>(&callback));
      watch.after("edit_preset_live that opens nothing");
    }

    ASSERT_TRUE(descriptor.create_effect(out, preset));
    watch.after("create_effect");
    const module_effect fx(out);
    fx.add_ref();
    watch.after("add_ref");
    void* as_v2 = nullptr;
    fx.query(as_v2, GUID{});
    watch.after("effect query");
    recording_chunk_list list;
    std::vector<float> samples(2048);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 97) * 1e-3f - 0.04f;
    list.add(samples, 1024, 2, 44100, 3);
    list.add(samples, 1024, 2, 48000, 3);
    void* track = nullptr;
    fx.process(list, track, 0);
    watch.after("process");
    fx.process_abortable(list, track, 1, abort);  // the end of a track
    watch.after("process_abortable");
    fx.latency_seconds();
    watch.after("latency_seconds");
    fx.wants_track_end_notice();
    watch.after("wants_track_end_notice");
    fx.drop_state();
    watch.after("drop_state");
    fx.process_abortable(list, track, 2, abort);
    watch.after("process_abortable at the end of playback");
    EXPECT_TRUE(broken_list_effect::process(fx));
    watch.after("process that throws");
    fx.release();
    watch.after("release");
    fx.release();
    watch.after("the last release");
  }
}

TEST(HostHygiene, EveryCallLeavesTheHostsControlStateAndLocale) {
  REQUIRE_MODULE();
  // A locale of the host's choosing, if the system has one; the C locale otherwise.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_NUMERIC, "German_Germany.1252") == nullptr) std::setlocale(LC_NUMERIC, "C");
  for (const host_state& s : unusual_states) {
    SCOPED_TRACE(s.name);
    state_watch watch(s);
    call_everything(watch);
    EXPECT_GT(watch.checked, 40);
    std::printf("[ hygiene  ] %d calls under \"%s\" (MXCSR %#x, x87 %#x), locale %s\n", watch.checked, s.name,
                s.mxcsr, s.x87, locale_now().c_str());
  }
  std::setlocale(LC_ALL, previous.c_str());
}

TEST(HostHygiene, TheDialogLeavesTheHostsControlState) {
  REQUIRE_MODULE();
  ASSERT_TRUE(dialog_test::init_common_controls());
  const module_descriptor descriptor = descriptor_of(0);
  state_watch watch(unusual_states[0]);
  const counting_preset start(with_presets_guid, {100, 0, 0, 0});
  struct host_callback {
    virtual void preset_changed(const void*) { ++calls; }
    int calls = 0;
  } callback;
  const dialog_test::drive_result result = dialog_test::drive(
      [&] {
        call_slot<void>(descriptor.get(), 9, static_cast<const counting_preset*>(&start), static_cast<HWND>(nullptr),
                        static_cast<void*>(&callback));
      },
      [&](dialog_test::dialog_view& d) {
        HWND slider = d.item(1000);
        d.send(slider, TBM_SETPOS, TRUE, 150);
        d.send(WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 150), reinterpret_cast<LPARAM>(slider));
        d.send(d.item(IDOK), BM_CLICK, 0, 0);
      });
  for (const std::string& failure : result.failures) ADD_FAILURE() << failure;
  watch.after("edit_preset_live with the dialog");
  EXPECT_EQ(callback.calls, 1);
}

// ------------------------------------------------------------------ bit-exact output

TEST(HostHygiene, OutputIsBitExactUnderTheDefaultControlState) {
  REQUIRE_MODULE();
  set_mxcsr(0x1F80);
  set_x87_control(0x027F);
  reference::signal_source src(1234);
  for (const int32_t percent : {100, -50, 137}) {
    const auto v = static_cast<uint32_t>(percent);
    const counting_preset preset(with_presets_guid, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                                 static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)});
    void* out = nullptr;
    ASSERT_TRUE(descriptor_of(0).create_effect(out, preset));
    const module_effect fx(out);
    reference::strength_model model(reference::strength_of(percent));
    host_abort abort;
    void* track = nullptr;
    for (int call = 0; call < 50; ++call) {
      const uint32_t channels = 1 + static_cast<uint32_t>(call / 10);
      const uint32_t frames = src.between(1, 700);
      std::vector<float> samples(std::size_t(frames) * channels);
      for (float& x : samples) x = src.sample();  // subnormals among them
      recording_chunk_list list;
      list.add(samples, frames, channels, 44100, 0);
      fx.process_abortable(list, track, 0, abort);
      model.process(samples.data(), static_cast<uint32_t>(samples.size()), frames, channels);
      ASSERT_TRUE(reference::same_bits(list.at(0).samples(), samples)) << percent << ", call " << call;
      EXPECT_EQ(mxcsr() & mxcsr_control_bits, 0x1F80u);
    }
    EXPECT_EQ(fx.release(), 0);
  }
}

// ------------------------------------------------------------------ handles, memory, threads

using probes::next_handle_value;

TEST(HostHygiene, TheHandleProbeSeesALeakedHandle) {
  const uintptr_t before = next_handle_value();
  EXPECT_EQ(next_handle_value(), before);
  HANDLE leaked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_NE(next_handle_value(), before);
  CloseHandle(leaked);
  EXPECT_EQ(next_handle_value(), before);
}

TEST(HostHygiene, TheValidHandleCountSeesALeakedHandle) {
  const int before = probes::valid_handle_count();
  EXPECT_GT(before, 0);
  HANDLE leaked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(probes::valid_handle_count(), before + 1);
  CloseHandle(leaked);
  EXPECT_EQ(probes::valid_handle_count(), before);
}

// broken_list_effect::process on one of several host threads. The component's half of the call
// (its exception, its unwinding, the MSVC exception that carries it out) runs on all of them at
// once; the host's half, the exception thrown again as this program's own and caught, is taken in
// turn. This program's C++ runtime (libgcc_s_dw2-1.dll over winpthreads) gives its unwinder's lock
// an event the first time two threads wait for it, and keeps it as long as the process lives: a
// handle of the test program's own, there or not as its threads happen to meet in the unwinder.
bool refused_with_host_unwinding_in_turn(const module_effect& fx, SRWLOCK& host_unwinding) {
  recording_chunk_list list;
  list.add(std::vector<float>(8, 0.5f), 4, 2, 44100, 3);
  list.add(std::vector<float>(8, 0.5f), 4, 2, 44100, 3);
  list.blocks[1].reset();  // block_at(1) answers null
  void* track = nullptr;
  void* const object = fx.get();
  auto call = [&] {
    slot_of<void(HOST_THISCALL*)(void*, recording_chunk_list*, void* const*, uint32_t)>(object,
                                                                                        module_effect::process_slot)
        .operation(object, &list, &track, 0);
  };
  zelkin_captured captured;
  if (!host_boundary::call_capturing<decltype(call), void>(call, nullptr, captured)) return false;
  AcquireSRWLockExclusive(&host_unwinding);  // a slim lock waits without a handle
  bool caught = false;
  try {
    host_boundary::throw_from_component(captured);
  } catch (const std::exception&) {
    caught = true;
  }
  ReleaseSRWLockExclusive(&host_unwinding);
  return caught;
}

TEST(HostHygiene, AHundredThousandProcessCallsLeaveNoHandle) {
  REQUIRE_MODULE();
  // Each call makes two requests of the Wine server (an event created and closed); four host
  // threads, each driving an effect of its own, keep it busy. The threads start before the first
  // count and end after the second, waiting on events made before it: this program's threads
  // library (winpthreads) takes locks of its own as a thread starts and ends, and gives a lock an
  // event for good the first time a thread has to wait for it.
  constexpr int threads = 4, calls_per_thread = 25000;
  std::vector<void*> effects(threads, nullptr);
  for (void*& out : effects) ASSERT_TRUE(descriptor_of(0).create_effect(out, counting_preset(with_presets_guid, {100, 0, 0, 0})));
  SRWLOCK host_unwinding = SRWLOCK_INIT;
  auto drive = [&host_unwinding](void* object, int calls, std::atomic<int>& refusals) {
    const module_effect fx(object);
    recording_chunk_list list;
    list.add(std::vector<float>(16, 0.25f), 8, 2, 44100, 3);
    void* track = nullptr;
    for (int i = 0; i < calls; ++i) {
      fx.process(list, track, 0);  // each call creates and closes an event of its own
      // Also when it ends in an exception.
      if (i % 1000 == 0 && !refused_with_host_unwinding_in_turn(fx, host_unwinding)) ++refusals;
    }
  };
  std::atomic<int> missing_exceptions{0};
  drive(effects[0], 1, missing_exceptions);  // anything the first call sets up once
  const HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE finish = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::vector<HANDLE> waiting(threads), done(threads);
  for (HANDLE& h : waiting) h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (HANDLE& h : done) h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::vector<std::thread> hosts;
  for (int k = 0; k < threads; ++k) {
    hosts.emplace_back([&, k] {
      SignalObjectAndWait(waiting[k], start, INFINITE, FALSE);
      drive(effects[k], calls_per_thread, missing_exceptions);
      SignalObjectAndWait(done[k], finish, INFINITE, FALSE);
    });
  }
  WaitForMultipleObjects(threads, waiting.data(), TRUE, INFINITE);
  const uintptr_t before = next_handle_value();
  const int valid_before = probes::valid_handle_count();  // also a handle above the lowest free value
  SetEvent(start);
  WaitForMultipleObjects(threads, done.data(), TRUE, INFINITE);
  const uintptr_t after = next_handle_value();
  const int valid_after = probes::valid_handle_count();
  SetEvent(finish);
  for (std::thread& h : hosts) h.join();
  for (HANDLE h : waiting) CloseHandle(h);
  for (HANDLE h : done) CloseHandle(h);
  CloseHandle(start);
  CloseHandle(finish);
  EXPECT_EQ(missing_exceptions, 0);
  EXPECT_EQ(after, before);
  EXPECT_EQ(valid_after, valid_before);
  for (void* object : effects) EXPECT_EQ(module_effect(object).release(), 0);
}

using probes::heap_bytes_in_use;
using probes::thread_count;

// Memory is counted in the heaps themselves (probes::heap_bytes_in_use).
TEST(HostHygiene, TheHeapProbeSeesAnEffectThatWasNotReleased) {
  REQUIRE_MODULE();
  const uint64_t before = heap_bytes_in_use();
  void* out = nullptr;
  ASSERT_TRUE(descriptor_of(1).create_effect(out, counting_preset(without_presets_guid, {})));
  EXPECT_GT(heap_bytes_in_use(), before);
  EXPECT_EQ(module_effect(out).release(), 0);
  EXPECT_EQ(heap_bytes_in_use(), before);
}

// One life of the component: load, the host's usual calls, unload.
void one_life(const std::wstring& path) {
  HMODULE module = LoadLibraryW(path.c_str());
  ASSERT_NE(module, nullptr);
  auto entry = reinterpret_cast<trelvo_get_interface_fn>(
      reinterpret_cast<void*>(GetProcAddress(module, "trelvo_get_interface")));
  ASSERT_NE(entry, nullptr);
  void* client = entry(nullptr, module);
  call_slot<void>(client, client_location, "C:\\plugins\\dsp_zelkin_life.dll", "dsp_zelkin_life.dll");
  host_abort abort;
  {
    std::vector<uint8_t> stream(16, 0x44);
    stream.insert(stream.end(), {2, 0, 0, 0, 9, 9});
    host_reader reader(stream);
    call_slot<void>(client, client_load, static_cast<stream_reader*>(&reader), static_cast<trelvo_io::abort_callback*>(&abort));
    host_writer writer;
    call_slot<void>(client, client_save, static_cast<stream_writer*>(&writer), static_cast<trelvo_io::abort_callback*>(&abort));
  }
  auto* head = call_slot<service_factory_base*>(client, client_factories);
  int records = 0;
  for (service_factory_base* f = head; f != nullptr; f = f->next, ++records) {
    void* holder = nullptr;
    slot_of<void(HOST_THISCALL*)(void*, void**)>(f, 0)(f, &holder);
    const module_descriptor descriptor(holder);
    if (*f->service_class_guid == componentversion::interface_guid) {
      host_string text;
      for (int slot = 3; slot <= 6; ++slot) call_slot<void>(holder, slot, static_cast<corvil::string_base*>(&text));
      continue;
    }
    host_string name;
    descriptor.display_name(name);
    counting_preset preset;
    descriptor.make_default_preset(preset);
    void* out = nullptr;
    ASSERT_TRUE(descriptor.create_effect(out, preset));
    const module_effect fx(out);
    recording_chunk_list list;
    list.add(std::vector<float>(512, 0.125f), 256, 2, 44100, 3);
    list.add(std::vector<float>(600, -0.5f), 100, 6, 48000, 63);
    void* track = nullptr;
    fx.process(list, track, 0);
    fx.process_abortable(list, track, 0, abort);
    EXPECT_TRUE(broken_list_effect::process(fx));  // an exception on the way out, too
    EXPECT_EQ(fx.release(), 0);
  }
  EXPECT_GT(records, 0);
  ASSERT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr) << "the component is still loaded";
}

TEST(HostHygiene, AHundredLivesOfTheComponentLeaveNoMemoryHandleOrThread) {
  // A copy under a name of its own, so that no other test's reference keeps it loaded; the
  // host's helper library stays loaded, as the player keeps it.
  wchar_t folder[MAX_PATH], exe[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
  const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  ASSERT_TRUE(n != 0 && n != MAX_PATH);
  std::wstring original(exe, n);
  original.erase(original.find_last_of(L"\\/") + 1);
  original += L"dsp_zelkin.dll";
  const std::wstring path =
      std::wstring(folder) + L"dsp_zelkin_lives_" + std::to_wstring(GetCurrentProcessId()) + L".dll";
  ASSERT_TRUE(CopyFileW(original.c_str(), path.c_str(), FALSE));
  ASSERT_NE(LoadLibraryW(L"shared.dll"), nullptr);

  for (int i = 0; i < 5; ++i) one_life(path);  // the loader's and the runtime's first-time work
  const uintptr_t handles = next_handle_value();
  const int threads = thread_count();
  const uint64_t heap = heap_bytes_in_use();
  for (int i = 0; i < 100; ++i) {
    one_life(path);
    if (HasFatalFailure()) break;
  }
  const uint64_t heap_after = heap_bytes_in_use();
  EXPECT_EQ(next_handle_value(), handles);
  EXPECT_EQ(thread_count(), threads);
  EXPECT_GT(threads, 0);
  std::printf("[ lives    ] heaps in use %llu -> %llu bytes, %d threads, next handle %#lx\n",
              static_cast<unsigned long long>(heap), static_cast<unsigned long long>(heap_after), threads,
              static_cast<unsigned long>(handles));
  EXPECT_EQ(heap_after, heap);
  DeleteFileW(path.c_str());
}

}  // namespace
