// Level 5, besides the strict findings of level 4: the configuration stream saved, loaded and
// damaged, the settings dialogs ended every way a user ends them, and 100 lives of the component.

#include "player/validator/test_table.h"

#include "foundation/platform_types.h"  // windows.h before commctrl.h

#include <commctrl.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "player/host_kit/win32/program_path.h"
#include "player/host_kit/host_error.h"
#include "player/host_kit/win32/text_encoding.h"
#include "player/validator/checked_preset.h"
#include "player/validator/probes.h"
#include "player/validator/test_helpers.h"
#include "services/interface_guids.h"
#include "services/service_factory.h"

namespace validate {

namespace {

// Saves, loads that stream back into the same client and saves again. The two streams are compared
// byte for byte, so a component that reorders its records or writes a changing value fails even if
// its settings survive.
void test_config_roundtrip(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  module_client_interface& client = c.component().client();
  quiet_abort abort;
  memory_writer first;
  call("save_config", [&] { client.save_config(&first, abort); });
  memory_reader back(first.all());
  call("load_config", [&] { client.load_config(&back, abort); });
  memory_writer second;
  call("save_config", [&] { client.save_config(&second, abort); });
  // The failure gives both sizes: equal sizes mean that the content differs, unequal ones that
  // something was added or lost.
  if (second.all() != first.all())
    found.fail("save_config after load_config of its own stream writes another stream (" +
               std::to_string(first.all().size()) + " bytes, then " + std::to_string(second.all().size()) + ")");
  found.note(std::to_string(first.all().size()) + " bytes of configuration");
}

void test_config_damaged(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  module_client_interface& client = c.component().client();
  // The random choices below start from the test's seed, so a failing run can be repeated with the
  // same seed and the same saved stream.
  random rng(found.seed());
  quiet_abort abort;
  memory_writer saved;
  call("save_config", [&] { client.save_config(&saved, abort); });
  const std::vector<uint8_t>& good = saved.all();
  int streams = 0, refused = 0;
  // Loads one damaged stream and counts it. The number goes into the name of the call, which tells
  // which stream was being loaded if the component crashes. All streams go to the same client, one
  // after another, so a later one also meets whatever state the earlier ones left.
  auto feed = [&](std::vector<uint8_t> bytes) {
    ++streams;
    memory_reader reader(std::move(bytes));
    reader.recording = false;  // a component that reads on at the end of the data hangs, as in a player
    try {
      call("load_config of damaged stream " + std::to_string(streams), [&] { client.load_config(&reader, abort); });
    } catch (const std::exception&) {
      ++refused;  // an exception is a fair answer to a damaged stream; a crash is not
    }
  };
  // The saved stream cut at every length, and with bytes changed.
  for (std::size_t n = 0; n < good.size() && n < 512; ++n) feed(std::vector<uint8_t>(good.begin(), good.begin() + n));
  // An empty saved stream is skipped: there is no byte to change, and size() - 1 would wrap around
  // to a huge index.
  for (int k = 0; k < 100 && !good.empty(); ++k) {
    std::vector<uint8_t> bytes = good;
    // Up to four bytes change: two picks may hit the same place, or write the value already there.
    for (int flips = 0; flips < 4; ++flips) bytes[rng.between(0, static_cast<uint32_t>(bytes.size() - 1))] = static_cast<uint8_t>(rng.next());
    feed(bytes);
  }
  // Records of random GUIDs, or of the GUIDs the saved stream holds, with lengths that lie.
  std::vector<std::vector<uint8_t>> keys;
  // Walks the saved stream as records of a 16-byte GUID, a 4-byte length and the payload, and
  // keeps up to 16 GUIDs. With a length of 8 in the first record, the second starts at 20 + 8 =
  // 28. The walk ends where fewer than 20 bytes are left, as no whole record header fits there.
  for (std::size_t at = 0; at + 20 <= good.size() && keys.size() < 16;) {
    keys.emplace_back(good.begin() + static_cast<std::ptrdiff_t>(at), good.begin() + static_cast<std::ptrdiff_t>(at + 16));
    uint32_t length;
    // Copied out with memcpy because the length may lie at an odd address in the byte vector.
    std::memcpy(&length, &good[at + 16], 4);
    at += 20 + length;
  }
  for (int k = 0; k < 300; ++k) {
    std::vector<uint8_t> bytes;
    const uint32_t records = rng.between(1, 4);
    for (uint32_t r = 0; r < records; ++r) {
      // A GUID from the saved stream gets past a component's check for its own keys and reaches
      // the code that parses the payload; a random one tests how unknown records are passed over.
      if (!keys.empty() && rng.between(0, 1) == 0) {
        const auto& key = keys[rng.between(0, static_cast<uint32_t>(keys.size() - 1))];
        bytes.insert(bytes.end(), key.begin(), key.end());
      } else {
        for (int b = 0; b < 16; ++b) bytes.push_back(static_cast<uint8_t>(rng.next()));
      }
      const uint32_t payload = rng.between(0, 64);
      const uint32_t pick = rng.between(0, 3);
      // Four kinds of length: the true one, the largest a uint32_t holds, one that is 1 to 100
      // bytes too long, and a random one. With a payload of 10 and 5 added, the record claims 15
      // bytes, so a reader that believes it takes 5 bytes of the next record or runs into the end
      // of the stream.
      const uint32_t length = pick == 0 ? payload : pick == 1 ? 0xFFFFFFFFu : pick == 2 ? payload + rng.between(1, 100) : static_cast<uint32_t>(rng.next());
      // Lowest byte first, the order in which the memcpy above reads a length on Windows: 15
      // becomes 0F 00 00 00.
      for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(length >> (8 * b)));
      for (uint32_t b = 0; b < payload; ++b) bytes.push_back(static_cast<uint8_t>(rng.next()));
    }
    // About a quarter of the streams are also cut at a random point, possibly inside a GUID or a
    // length. The bound is the present size, so resize only shortens.
    if (rng.between(0, 3) == 0) bytes.resize(rng.between(0, static_cast<uint32_t>(bytes.size())));
    feed(bytes);
  }
  // Plain noise without any record structure, up to 4096 bytes and possibly none.
  for (int k = 0; k < 50; ++k) {
    std::vector<uint8_t> bytes(rng.between(0, 4096));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng.next());
    feed(bytes);
  }
  // With a saved stream of 30 bytes the count is 30 cuts + 100 changed + 300 built from records +
  // 50 of noise = 480.
  found.note(std::to_string(streams) + " damaged streams, " + std::to_string(refused) + " refused with an exception");
}

// The host's receiver of live presets: records what comes and checks the owner.
class recording_callback final : public preset_edit_callback {
 public:
  explicit recording_callback(const GUID& owner) : owner_(owner) {}
  void preset_changed(const dsp_preset& preset) override {
    host_boundary::guard([&] {
      GUID owner;
      preset.owner_guid(&owner);
      // Stays set once a single preset had another owner, even if later ones are right.
      if (owner != owner_) wrong_owner = true;
      const uint8_t* data = preset.byte_data();
      // Copies the bytes, because the preset is only lent for the call. A null pointer counts as
      // an empty preset, whatever its byte count says.
      last.assign(data, data + (data != nullptr ? preset.byte_count() : 0));
      ++calls;
    });
  }
  std::vector<uint8_t> last;
  int calls = 0;
  bool wrong_owner = false;

 private:
  GUID owner_;
};

// The dialog a thread shows: its first visible top-level window.
HWND window_of_thread(DWORD thread) {
  HWND found = nullptr;
  struct each {
    static BOOL CALLBACK window(HWND w, LPARAM out) {
      // Hidden windows are passed over: a thread may own helper windows that a user never sees,
      // and a message posted to one of them would not end the dialog.
      if (!IsWindowVisible(w)) return TRUE;
      *reinterpret_cast<HWND*>(out) = w;
      // FALSE stops the enumeration, so the first visible window is the one that stays in `found`.
      return FALSE;
    }
  };
  EnumThreadWindows(thread, &each::window, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Why no window can be made in this process, or "" when one can: a window of the host's own,
// made and destroyed before the component is loaded, so that a host without a display is not
// taken for a component whose dialog does not appear.
std::string why_no_window() {
  // STATIC is a class the system registers itself, so a failure here speaks of the desktop or the
  // display and not of a missing window class. The window is made without WS_VISIBLE and never
  // shows.
  const HWND probe = CreateWindowExW(0, L"STATIC", L"trelvo-host probe", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                     nullptr, GetModuleHandleW(nullptr), nullptr);
  if (probe != nullptr) {
    DestroyWindow(probe);
    return "";
  }
  // Wine's ntdll exports wine_get_version and that of Windows does not.
  const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  if (!wine) return "no window can be made here (no interactive desktop), so no settings dialog can be shown";
  // With no buffer the call returns the size it needs, terminator included: ":0" gives 3, and an
  // unset variable 0.
  const bool display = GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) != 0;
  // Changing the prefix is the user's to do: the validator only names the commands.
  return std::string("no window can be made here: Wine has no display driver (") +
         (display ? "the X display in DISPLAY cannot be opened" : "DISPLAY is not set") +
         "). Wine's null driver shows dialogs without a display: wine reg add 'HKCU\\Software\\Wine\\Drivers' /v "
         "Graphics /d null /f, then wineserver -k to restart the prefix's server";
}

void test_dialogs(const std::wstring& component, findings& found) {
  const std::string no_window = why_no_window();
  if (!no_window.empty()) throw test_skip{no_window};
  // Registers the toolbar, status bar, trackbar and tooltip classes. A dialog whose template names
  // a control class that nobody registered is not created.
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  component_under_test c(component, found);
  int dialogs = 0;
  for (const effect_info& e : c.effects()) {
    if (!call("has_settings_dialog", [&] { return e.entry->has_settings_dialog(); })) continue;
    ++dialogs;
    checked_preset start;
    default_preset_of(e, start);
    struct ending {
      const char* name;
      UINT message;
      WPARAM wparam;
    };
    // Cancel and OK arrive as the button commands a dialog procedure handles. SC_CLOSE goes the
    // way of the title bar's close button, through the window's default handling, so a dialog can
    // handle the first two and still fail the third.
    const ending endings[] = {{"Cancel", WM_COMMAND, IDCANCEL}, {"OK", WM_COMMAND, IDOK}, {"the close button", WM_SYSCOMMAND, SC_CLOSE}};
    for (const ending& end : endings) {
      recording_callback callback(e.guid);
      // A new copy for each ending, so that an edit made under one cannot carry over to the next.
      checked_preset edited(e.guid, start.bytes());
      // Taken here, on the thread that will show the dialog; inside the lambda below the call
      // would give the id of the helper thread.
      const DWORD thread = GetCurrentThreadId();
      // Both flags are shared by two threads. `returned` tells the helper to stop polling when the
      // dialog call comes back without a window ever having appeared; without it the join below
      // would wait forever.
      std::atomic<bool> returned{false};
      std::atomic<bool> seen{false};
      // The user: waits for the dialog to appear, then ends it.
      std::thread user([&] {
        while (!returned) {
          HWND dialog = window_of_thread(thread);
          if (dialog != nullptr) {
            seen = true;
            // Posted and not sent, so the helper does not wait for the dialog to handle it; the
            // dialog's own message loop picks it up.
            PostMessageW(dialog, end.message, end.wparam, 0);
            return;
          }
          Sleep(5);  // polls for the window itself; nothing else is waited for
        }
      });
      bool changed = false;
      try {
        call("the settings dialog of \"" + e.name + "\", ended by " + end.name, [&] {
          // An effect with the v2 interface reports through the callback and leaves `changed`
          // false. An older one returns its answer in `changed` and never calls the callback. Each
          // check below therefore bites on one of the two paths only.
          if (e.entry_v2 != nullptr)
            e.entry_v2->edit_preset_live(start, nullptr, callback);
          else
            changed = e.entry->edit_preset(edited, nullptr);
        });
      } catch (...) {
        // The helper must be stopped and joined before the exception goes on: destroying a
        // std::thread that is still joinable ends the process.
        returned = true;
        user.join();
        throw;
      }
      returned = true;
      user.join();
      const std::string what = "the dialog of \"" + e.name + "\" ended by " + end.name;
      if (!seen) found.fail(what + ": no window appeared");
      if (callback.wrong_owner) found.fail(what + ": handed over a preset of another owner");
      const bool cancel = end.wparam != IDOK;
      // A live dialog may hand over any number of edits, but after a cancel the last one must be
      // the starting preset again, or the host would keep an edit the user gave up. No call at all
      // is fine too, as nothing was changed then.
      if (cancel && callback.calls > 0 && callback.last != start.bytes())
        found.fail(what + ": the last preset handed over is not the starting one");
      if (cancel && changed) found.fail(what + ": edit_preset reports a change");
    }
    found.note("the dialog of \"" + e.name + "\" ends by Cancel, OK and the close button");
  }
  if (dialogs == 0) found.note("no descriptor has a settings dialog");
}

// One life of the component: load, the host's usual calls, unload.
void one_life(const std::wstring& path, findings& found) {
  // Declared first and so destroyed last: the services, effects and presets below are gone before
  // the component is unloaded. One that outlived it would call into code no longer mapped.
  raw_load load(path, found);
  module_client_interface& client = *load.client;
  quiet_abort abort;
  std::string problem;
  const auto records = start_as_player(client, path, abort, problem);
  for (service_factory_base* f : records) {
    service_ref<service_base> service;
    call("create_instance", [&] { f->create_instance(service); });
    // The GUID is checked for being readable before it is dereferenced. Records of other classes
    // have had their service created, which is all this life asks of them.
    if (!readable_guid(f->service_class_guid) || *f->service_class_guid != interface_guids::dsp_entry || !service)
      continue;
    service_ref<dsp_entry> entry;
    call("query", [&] { entry = query_service<dsp_entry>(service.get()); });
    if (!entry) continue;
    checked_preset preset;
    if (!call("make_default_preset", [&] { return entry->make_default_preset(preset); })) continue;
    service_ref<dsp> made;
    if (!call("create_effect", [&] { return entry->create_effect(made, preset); }) || !made) continue;
    effect_driver driver(made, "an effect");
    // Gives up this function's own reference, so that it does not keep the effect alive beyond the
    // driver.
    made = nullptr;
    guarded_list list;
    // 512 samples are 256 frames of two channels, about 6 ms at 44100 Hz; the mask 3 stands for
    // front left and front right. The value is constant, as only the resources matter here and not
    // the sound.
    std::vector<float> samples(512, 0.125f);
    list.append().fill(samples.data(), 256, 2, 44100, 3);
    driver.run(list, 0, found);
    driver.run(list, dsp::flag_end_of_playback, found);
  }
  memory_writer writer;
  call("save_config", [&] { client.save_config(&writer, abort); });
  call("set_services_ready", [&] { client.set_services_ready(false); });
}

void test_lifetimes(const std::wstring& component, findings& found) {
  // A copy under a name of its own, so that nothing else keeps it loaded.
  scratch_folder folder;
  const std::wstring copy = folder.path() + L"lives-" + from_utf8(name_of_path(component));
  if (!CopyFileW(full_path_of(component).c_str(), copy.c_str(), FALSE))
    throw test_stop{"cannot copy the component: " + system_message(GetLastError())};
  // Holding the library for the whole test keeps it from being loaded and unloaded with each life,
  // which would mix its own start-up into the measured numbers.
  const HMODULE shared = LoadLibraryW((program_folder() + L"shared.dll").c_str());  // as the player keeps it
  for (int i = 0; i < 5; ++i) one_life(copy, found);  // the loader's and the runtime's first-time work
  // The baseline is read after the five warm-up lives, so that what is allocated once and kept
  // does not count as a leak.
  const int handles = probes::valid_handle_count();
  const int threads = probes::thread_count();
  const uint64_t heap = probes::heap_bytes_in_use();
  for (int i = 0; i < 100; ++i) one_life(copy, found);
  const int handles_after = probes::valid_handle_count();
  const int threads_after = probes::thread_count();
  const uint64_t heap_after = probes::heap_bytes_in_use();
  // Only growth fails. The heap is held to the byte: 16 bytes more after 100 lives are enough.
  if (handles_after > handles) found.fail("100 lives leave " + std::to_string(handles_after - handles) + " handles open");
  if (threads_after > threads) found.fail("100 lives leave " + std::to_string(threads_after - threads) + " threads");
  if (heap_after > heap) found.fail("100 lives leave " + std::to_string(heap_after - heap) + " more bytes in use in the heaps");
  // GetModuleHandleW adds no reference, so asking does not itself keep the component loaded.
  if (GetModuleHandleW(copy.c_str()) != nullptr) found.fail("the component stays loaded after its last FreeLibrary");
  found.note("heaps " + std::to_string(heap) + " -> " + std::to_string(heap_after) + " bytes, " +
             std::to_string(handles) + " handles, " + std::to_string(threads) + " threads");
  if (shared != nullptr) FreeLibrary(shared);
}

}  // namespace

void add_level5_tests(std::vector<test_case>& tests) {
  tests.push_back({"config-roundtrip", 5, "save_config, load_config, save_config: the same stream", test_config_roundtrip, "O-config-opaque"});
  tests.push_back({"config-damaged", 5, "load_config of cut, changed and random streams: no crash", test_config_damaged, "O-config-opaque"});
  tests.push_back({"dialogs", 5, "each settings dialog ends by Cancel, OK and the close button", test_dialogs, "O-dialogs"});
  tests.push_back({"lifetimes", 5, "100 loads and unloads leave no handle, thread or heap growth", test_lifetimes, "O-unload-frees"});
}

}  // namespace validate
