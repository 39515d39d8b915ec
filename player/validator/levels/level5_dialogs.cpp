// Level 5, besides the strict findings of level 4: the settings dialogs ended every way a user
// ends them.

#include "player/validator/harness/test_table.h"

#include "foundation/platform_types.h"  // windows.h before commctrl.h

#include <commctrl.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "player/player_kit/win32/window_probe.h"
#include "player/validator/harness/checked_preset.h"
#include "player/validator/levels/audio_helpers.h"
#include "player/validator/levels/test_helpers.h"
#include "player/validator/processes/player_stack.h"

namespace validate {

namespace {

// The host's receiver of live presets: records what comes and checks the owner.
class recording_callback final : public preset_edit_callback {
 public:
  explicit recording_callback(const GUID& owner) : owner_(owner) {}
  // The bytes are copied, so the comparison after the dialog has ended doesn't depend on the
  // preset object still being there.
  void preset_changed(const dsp_preset& preset) override {
    host_boundary::guard([&] {
      GUID owner;
      preset.owner_guid(&owner);
      if (owner != owner_) wrong_owner = true;
      const uint8_t* data = preset.byte_data();
      // With a null pointer the size is not asked for, and the empty range clears what an earlier
      // call had stored.
      last.assign(data, data + (data != nullptr ? preset.byte_count() : 0));
      ++calls;
    });
  }
  // Each call overwrites it, so once the dialog has ended it holds the final preset handed over.
  std::vector<uint8_t> last;
  int calls = 0;
  // Stays set once one preset had another owner, even if later ones are right.
  bool wrong_owner = false;

 private:
  GUID owner_;
};

// The dialog a thread shows: its first visible top-level window.
HWND window_of_thread(DWORD thread) {
  HWND found = nullptr;
  struct each {
    static BOOL CALLBACK window(HWND w, LPARAM out) {
      // TRUE goes on to the thread's next window, FALSE ends the enumeration. Hidden windows are
      // passed over, since a thread may own some that the user never sees.
      if (!IsWindowVisible(w)) return TRUE;
      *reinterpret_cast<HWND*>(out) = w;
      return FALSE;
    }
  };
  // The callback is a plain function without captures, so the address of the result travels
  // through the LPARAM.
  EnumThreadWindows(thread, &each::window, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Three threads take part in each ending: this one sits inside the dialog call, one processes
// audio, and one plays the user. The flag "returned" tells the other two to stop.
void test_dialogs(const std::wstring& component, findings& found) {
  const std::string no_window = why_no_window();
  if (!no_window.empty()) throw test_skip{no_window};
  // Registers the window classes of bars such as trackbars and toolbars. A dialog template that
  // uses an unregistered class fails to open.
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
    // The first two send what a click on the button would send. SC_CLOSE is the system command
    // behind the close button, which default window handling turns into WM_CLOSE.
    const ending endings[] = {{"Cancel", WM_COMMAND, IDCANCEL}, {"OK", WM_COMMAND, IDOK}, {"the close button", WM_SYSCOMMAND, SC_CLOSE}};
    for (const ending& end : endings) {
      recording_callback callback(e.guid);
      // A new copy for each ending, so that an edit confirmed by OK doesn't become the start of
      // the next one.
      checked_preset edited(e.guid, start.bytes());
      // Taken here because the user thread needs the id of the thread that opens the dialog, not
      // its own.
      const DWORD thread = GetCurrentThreadId();
      std::atomic<bool> returned{false};
      std::atomic<bool> seen{false};
      // The player's audio thread: an instance of the effect processes while the dialog is open.
      std::atomic<int> processed{0};
      std::atomic<bool> audio_ended{false};
      // A plain string is enough, because it is read only after the audio thread has been joined.
      std::string audio_problem;
      player_thread audio([&] {
        try {
          // A findings object of its own keeps this thread away from "found", which belongs to the
          // test's thread.
          findings quiet(found.level(), found.seed());
          auto fx = fresh(e, &start);
          const std::vector<float> samples(2 * 512, 0.25f);
          while (!returned) {
            guarded_list list;
            list.append().fill(samples.data(), 512, 2, 44100, 3);
            fx->run(list, 0, quiet);
            ++processed;
          }
        } catch (const test_stop& stop) {
          audio_problem = stop.text;
        } catch (const std::exception& ex) {
          audio_problem = ex.what();
        }
        // Reached after a failure as well, so the user thread stops waiting for blocks that will
        // never come.
        audio_ended = true;
      });
      // The user: waits for the dialog to appear and for the audio thread to process a few blocks
      // beside it, then ends it.
      std::thread user([&] {
        while (!returned) {
          HWND dialog = window_of_thread(thread);
          if (dialog != nullptr) {
            seen = true;
            // The wait counts from the moment the dialog is seen: if 7 blocks are done by then,
            // the message goes out at 10.
            const int at = processed;
            while (!returned && !audio_ended && processed < at + 3) Sleep(1);  // polls the count itself
            // Posting puts the message in the queue of the dialog's thread and returns at once, so
            // the user thread isn't held up while the dialog closes.
            PostMessageW(dialog, end.message, end.wparam, 0);
            return;
          }
          Sleep(5);  // polls for the window itself; nothing else is waited for
        }
      });
      // Only edit_preset sets this. On the live path it stays false, and the callback's record is
      // checked instead.
      bool changed = false;
      try {
        call("the settings dialog of \"" + e.name + "\", ended by " + end.name, [&] {
          if (e.entry_v2 != nullptr)
            e.entry_v2->edit_preset_live(start, nullptr, callback);
          else
            changed = e.entry->edit_preset(edited, nullptr);
        });
      } catch (...) {
        // Both threads must be joined before the exception leaves, since destroying a joinable
        // std::thread ends the program, and their lambdas refer to locals of this scope.
        returned = true;
        user.join();
        audio.join();
        throw;
      }
      // Must come before the joins: the audio loop runs until it sees this flag.
      returned = true;
      user.join();
      audio.join();
      const std::string what = "the dialog of \"" + e.name + "\" ended by " + end.name;
      if (!audio_problem.empty()) found.fail(what + ": an instance processing on another thread meanwhile: " + audio_problem);
      if (!seen) found.fail(what + ": no window appeared");
      if (callback.wrong_owner) found.fail(what + ": handed over a preset of another owner");
      const bool cancel = end.wparam != IDOK;
      // Live edits may be handed over before Cancel, provided the start comes back last: start A,
      // then B, then A passes, while ending on B fails. No call at all passes too.
      if (cancel && callback.calls > 0 && callback.last != start.bytes())
        found.fail(what + ": the last preset handed over is not the starting one");
      if (cancel && changed) found.fail(what + ": edit_preset reports a change");
    }
    found.note("the dialog of \"" + e.name + "\" ends by Cancel, OK and the close button, an instance processing meanwhile");
  }
  if (dialogs == 0) found.note("no descriptor has a settings dialog");
}

}  // namespace

void add_level5_dialog_tests(std::vector<test_case>& tests) {
  tests.push_back({"dialogs", 5, "each settings dialog ends by Cancel, OK and the close button", test_dialogs, "O-dialogs"});
}

}  // namespace validate
