#pragma once
// What the strength dialog's tests share: the built DLL's resources as the module's instance,
// the stand-in shared.dll's counts, a recording callback and a driven session.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "audio/dsp_preset.h"
#include "audio/dsp_preset_impl.h"
#include "effects/strength_params.h"
#include "host/host_objects.h"
#include "module/module_state.h"
#include "tests/support/win32/dialog_driver.h"
#include "ui/strength_dialog.h"

namespace dialog_test {

constexpr int slider_id = 1000;
constexpr int label_id = 1001;

// One preset as the callback received it.
struct received_preset {
  GUID owner;
  std::vector<uint8_t> bytes;

  // The percentage of a 4-byte preset of the strength effect; a marker value otherwise.
  int64_t percent() const {
    if (owner != dsp_zelkin_class_guid || bytes.size() != 4) return INT64_MIN;
    int32_t value;
    std::memcpy(&value, bytes.data(), 4);
    return value;
  }
};

// The host's callback: records every preset, from the dialog's thread.
class recording_callback final : public preset_edit_callback {
 public:
  void preset_changed(const dsp_preset& preset) override {
    received_preset copy{preset.owner_guid(), {}};
    if (preset.byte_count() != 0) copy.bytes.assign(preset.byte_data(), preset.byte_data() + preset.byte_count());
    std::lock_guard<std::mutex> lock(mutex_);
    received_.push_back(copy);
  }
  std::vector<received_preset> received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  std::size_t count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_.size();
  }
  std::vector<int64_t> percents() const {
    std::vector<int64_t> values;
    for (const received_preset& p : received()) values.push_back(p.percent());
    return values;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<received_preset> received_;
};

inline dsp_preset_impl strength_preset(int32_t percent) {
  dsp_preset_impl preset;
  strength_params(percent).write_to_preset(preset);
  return preset;
}

// The counts kept by the stand-in shared.dll that this program imports.
struct stand_in_counts {
  using count_fn = int32_t (*)();
  count_fn switch_calls = nullptr;
  count_fn open_count = nullptr;

  static const stand_in_counts& get() {
    static const stand_in_counts counts;
    return counts;
  }

 private:
  stand_in_counts() {
    HMODULE shared = GetModuleHandleW(L"shared.dll");
    if (shared == nullptr) return;
    switch_calls = reinterpret_cast<count_fn>(reinterpret_cast<void*>(GetProcAddress(shared, "stand_in_modal_switch_calls")));
    open_count = reinterpret_cast<count_fn>(reinterpret_cast<void*>(GetProcAddress(shared, "stand_in_modal_open_count")));
  }
};

// The path of a file beside this test program.
inline std::wstring beside_program(const wchar_t* name) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path);
  dir.erase(dir.find_last_of(L"\\/") + 1);
  return dir + name;
}

// The tests run the module's code linked into this program, with the dialog resource of the
// built dsp_zelkin.dll, loaded as data and given to the module as its instance.
class StrengthDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    init_common_controls();
    if (resources == nullptr)
      resources = LoadLibraryExW(beside_program(L"dsp_zelkin.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  }
  void SetUp() override {
    ASSERT_NE(resources, nullptr) << "dsp_zelkin.dll not found beside the test program";
    ASSERT_NE(stand_in_counts::get().switch_calls, nullptr) << "shared.dll is not the stand-in";
    module_instance = resources;
  }

  struct session {
    drive_result drive;
    recording_callback callback;
    int32_t switch_calls = 0;  // ModalDialog_Switch calls during the session
  };

  // Opens the dialog for `start` under `parent` and runs `script` on it from a second thread.
  static void run(session& s, const dsp_preset& start, const std::function<void(dialog_view&)>& script,
                  HWND parent = nullptr) {
    const int32_t before = stand_in_counts::get().switch_calls();
    s.drive = drive([&] { run_strength_dialog(start, parent, s.callback); }, script);
    s.switch_calls = stand_in_counts::get().switch_calls() - before;
    for (const std::string& failure : s.drive.failures) ADD_FAILURE() << failure;
  }

  static inline HMODULE resources = nullptr;
};

}  // namespace dialog_test
