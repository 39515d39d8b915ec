// trelvo-host edit COMPONENT.dll EFFECT [--preset PRESET]
//                  [IN.wav OUT.wav [--block FRAMES] [--no-drain] [--format F]]
//
// Opens the settings dialog of one of the component's effects, as the player does from its DSP
// manager, and prints every preset the dialog hands over while it is open, then the preset that
// stays in force once it has closed:
//   received: hex:96000000
//   final: hex:96000000
// With an audio file it plays the player's part during the edit (live_preview.h): IN.wav goes
// through the effect at the pace of playback while the dialog is open, each preset received is
// put into force with a new instance at the next block (printed as "heard: hex:... from frame N
// (T s)"), the rest follows with the final preset, and OUT.wav records what was heard.

#include "foundation/platform_types.h"  // windows.h, before commctrl.h

#include <commctrl.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "boundary/player_side/host_boundary.h"
#include "audio/dsp_entry.h"
#include "host/host_objects.h"
#include "player/player_kit/win32/window_probe.h"
#include "player/player_kit/win32/host_output.h"
#include "player/trelvo-host/commands/command_start.h"
#include "player/trelvo-host/commands/commands.h"
#include "player/player_kit/win32/component.h"
#include "player/player_kit/win32/console_interrupt.h"
#include "player/trelvo-host/chain/effect_catalog.h"
#include "player/player_kit/host_error.h"
#include "player/player_kit/host_services.h"
#include "player/trelvo-host/commands/live_preview.h"
#include "player/trelvo-host/chain/preset_text.h"
#include "player/player_kit/win32/slim_lock.h"
#include "player/trelvo-host/wav/wav_stream.h"

namespace {

struct edit_request {
  std::string component, effect, preset, input, output;
  bool has_preset = false;
  bool has_audio = false;
  run_options run;
};

// The request `args` make; false for --help (the usage is printed).
bool parse(const std::vector<std::string>& args, edit_request& r) {
  bool audio_option = false;
  const parsed_command start = command_start("edit", args, [&](const option_spec* option, const std::string& value) {
    if (option == &preset_option) {
      if (r.has_preset) throw usage_error("edit takes one --preset");
      r.preset = value;
      r.has_preset = true;
    } else if (take_run_option(option, value, r.run)) {
      audio_option = true;
    } else {
      return false;
    }
    return true;
  });
  if (start.help) return false;
  const std::vector<std::string>& positional = start.arguments;
  // Two or four: the table's range of 2 to 4 lets three through.
  if (positional.size() == 3) throw usage_error(command_named("edit").count.wrong);
  if (audio_option && positional.size() != 4)
    throw usage_error("--block, --no-drain and --format go with IN.wav OUT.wav");
  r.component = positional[0];
  r.effect = positional[1];
  r.has_audio = positional.size() == 4;
  if (r.has_audio) {
    r.input = positional[2];
    r.output = positional[3];
  }
  return true;
}

// Lines from the dialog's thread and from the playing one, whole and at once.
void print_line(const std::string& line) {
  static slim_mutex printing;
  const std::lock_guard<slim_mutex> lock(printing);
  std::fputs((line + "\n").c_str(), host_stdout());
  std::fflush(host_stdout());
}

// Receives the dialog's presets: prints each one at once and hands it to the playing audio.
class printing_callback final : public preset_edit_callback {
 public:
  printing_callback(const GUID& effect, live_preview* preview) : effect_(effect), preview_(preview) {}
  void preset_changed(const dsp_preset& preset) override {
    host_boundary::guard([&] {
      last.assign_from(preset);
      received = true;
      print_line("received: " + preset_argument(preset, effect_));
      if (preview_ != nullptr) preview_->offer(preset);
    });
  }
  host_preset last;
  bool received = false;

 private:
  GUID effect_;
  live_preview* preview_;
};

// ModalDialog_Switch calls counted by our shared.dll, or -1 if another one is loaded.
int32_t modal_switch_calls() {
  using count_fn = int32_t (*)();
  HMODULE shared = GetModuleHandleW(L"shared.dll");
  auto count = shared == nullptr ? nullptr
                                 : reinterpret_cast<count_fn>(reinterpret_cast<void*>(
                                       GetProcAddress(shared, "stand_in_modal_switch_calls")));
  return count != nullptr ? count() : -1;
}

BOOL CALLBACK find_dialog(HWND window, LPARAM found) {
  wchar_t name[16] = {};
  GetClassNameW(window, name, 16);
  if (std::wstring(name) != L"#32770" || !IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// The settings dialog that `thread` shows, if any.
HWND dialog_of(DWORD thread) {
  HWND found = nullptr;
  EnumThreadWindows(thread, find_dialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

live_preview::dialog_watch watch_dialog_of(DWORD thread) {
  return {[thread] { return dialog_of(thread) != nullptr; },
          [thread] {
            if (HWND dialog = dialog_of(thread)) PostMessageW(dialog, WM_CLOSE, 0, 0);
          }};
}

// Ctrl+C during an edit: closes the dialog of `dialog_thread` as Cancel does (asking again until
// it has closed, also when it is not open yet), so that the edit ends as cancelled.
class interrupt_closer {
 public:
  explicit interrupt_closer(DWORD dialog_thread)
      : closed_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), watch_(watch_dialog_of(dialog_thread)) {
    if (closed_ == nullptr) throw host_error("cannot create an event (error " + std::to_string(GetLastError()) + ")");
    closer_ = std::thread([this] {
      const HANDLE either[2] = {interrupt_.abort_event(), closed_};
      if (WaitForMultipleObjects(2, either, FALSE, INFINITE) != WAIT_OBJECT_0) return;
      do watch_.close();
      while (WaitForSingleObject(closed_, 50) == WAIT_TIMEOUT);
    });
  }
  interrupt_closer(const interrupt_closer&) = delete;
  interrupt_closer& operator=(const interrupt_closer&) = delete;
  ~interrupt_closer() {
    dialog_closed();
    CloseHandle(closed_);
  }

  void dialog_closed() {
    SetEvent(closed_);
    if (closer_.joinable()) closer_.join();
  }
  bool interrupted() { return interrupt_.abort_requested(); }

 private:
  host_abort interrupt_;
  const interrupt_follower following_{interrupt_};
  HANDLE closed_;
  live_preview::dialog_watch watch_;
  std::thread closer_;
};

// The audio side of an edit, in the order it is built and the reverse of the order it ends:
// the preview stops playing before the files close, and an output without commit() is removed.
struct audio_run {
  audio_run(const edit_request& r, const effect_entry& effect, const host_preset& start, DWORD dialog_thread)
      : reader(from_utf8(r.input)),
        writer(from_utf8(r.output), r.run.encoding, reader.total_frames()),
        source(reader),
        sink(writer),
        preview(effect, start, source, sink, r.run.chain, print_line, watch_dialog_of(dialog_thread)) {}

  wav_reader reader;
  wav_writer writer;
  wav_source source;
  wav_sink sink;
  live_preview preview;
};

// The trackbar and the other common controls, as the player registers them at start-up. The
// library is loaded here, not imported: under Wine, loading it starts the desktop process, which
// costs every other command about 0.05 s for nothing.
void register_common_controls() {
  HMODULE library = LoadLibraryW(L"comctl32.dll");
  if (library == nullptr) throw host_error("cannot load comctl32.dll (error " + std::to_string(GetLastError()) + ")");
  using init_fn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  const auto init = reinterpret_cast<init_fn>(reinterpret_cast<void*>(GetProcAddress(library, "InitCommonControlsEx")));
  if (init == nullptr) throw host_error("comctl32.dll has no InitCommonControlsEx");
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
  init(&controls);  // the library stays loaded: the dialog's controls live in it
}

}  // namespace

int run_edit(const std::vector<std::string>& args) {
  edit_request request;
  if (!parse(args, request)) return 0;
  // Without a display no dialog can open: that, and how to get one, rather than a dialog that
  // did not open, which would blame the component.
  const std::string no_window = why_no_window();
  if (!no_window.empty()) throw host_error("cannot open a settings dialog: " + no_window);

  const loaded_component component(from_utf8(request.component));
  const effect_catalog catalog(component.factory_list());
  const effect_entry& effect = catalog.find(request.effect);
  if (!host_boundary::call_module([&] { return effect.entry->has_settings_dialog(); })) throw host_error("effect '" + effect.name + "' has no settings dialog");
  host_preset start;
  requested_preset(effect, request.has_preset ? &request.preset : nullptr, start);

  std::unique_ptr<audio_run> audio;
  if (request.has_audio) audio = std::make_unique<audio_run>(request, effect, start, GetCurrentThreadId());
  live_preview* preview = audio ? &audio->preview : nullptr;
  interrupt_closer on_interrupt(GetCurrentThreadId());

  register_common_controls();

  const int32_t switches_before = modal_switch_calls();
  host_preset final_preset;
  final_preset.assign_from(start);
  if (preview != nullptr) preview->start();
  service_ref<dsp_entry_v2> live = host_boundary::call_module([&] { return query_service<dsp_entry_v2>(effect.entry.get()); });
  if (live) {
    printing_callback callback(effect.guid, preview);
    host_boundary::call_module([&] { live->edit_preset_live(start, nullptr, callback); });
    if (callback.received) final_preset.assign_from(callback.last);
  } else if (host_boundary::call_module([&] { return effect.entry->edit_preset(final_preset, nullptr); }) && preview != nullptr) {
    // The older entry tells the result only once the dialog has closed.
    preview->offer(final_preset);
  }
  on_interrupt.dialog_closed();
  if (switches_before >= 0 && modal_switch_calls() == switches_before)
    throw host_error("the settings dialog of '" + effect.name + "' did not open (it refused the preset " +
                     preset_argument(start, effect.guid) + ")");
  // Only once the dialog has taken the preset: one it refuses gets the one line above.
  if (request.has_preset) warn_if_preset_length_differs(effect, start);
  const std::string final_line = "final: " + preset_argument(final_preset, effect.guid);
  if (on_interrupt.interrupted()) {
    audio.reset();  // stops the audio and removes the unfinished output
    print_line(final_line);
    throw host_error("interrupted");
  }
  if (preview != nullptr) preview->dialog_closed();

  if (audio) {
    try {
      preview->finish();
    } catch (...) {
      print_line(final_line);  // the dialog was closed as Cancel: say what it left in force
      throw;
    }
    audio->reader.close();
    const wav_format& in_format = audio->reader.format();
    wav_writer& writer = audio->writer;
    if (!writer.has_format()) writer.set_format(in_format.channels, in_format.sample_rate, in_format.channel_mask);
    writer.commit();
    print_line("input:    " + audio->reader.name() + ": " + format_summary(in_format, audio->reader.total_frames()));
    print_line("output:   " + writer.name() + ": " + format_summary(writer.format(), writer.frames_written()));
    if (request.run.encoding != sample_encoding::float32 && request.run.encoding != sample_encoding::float64)
      print_line("clipped:  " + std::to_string(writer.clipped_samples()) + " samples");
  }
  print_line(final_line);
  return 0;
}
