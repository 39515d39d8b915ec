#pragma once
// What the validator's tests share: the findings of one test, its seeded random numbers, the
// host objects it hands a component (blocks with guard samples around their storage, a block
// list, presets that check who calls them, memory streams, a counted sentinel service) and the
// component reached as a player reaches it.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/abort_callback.h"
#include "audio/audio_chunk.h"
#include "audio/dsp.h"
#include "audio/dsp_entry.h"
#include "audio/dsp_preset.h"
#include "boundary/host/host_boundary.h"
#include "foundation/guid.h"
#include "host/host_objects.h"
#include "player/host_kit/guarded_list.h"
#include "player/host_kit/host_error.h"
#include "player/host_kit/host_services.h"
#include "player/host_kit/memory_streams.h"
#include "player/trelvo-host/component.h"
#include "player/trelvo-host/component_timeout.h"
#include "services/service_base.h"

class service_factory_base;

namespace validate {

class wait_counter;

// ------------------------------------------------------------------ findings

enum class severity { note, warning, failure };

// What one test found. The child process that runs the test prints each finding as it is made
// (so that a crash keeps what came before) and "done" at the end.
class findings {
 public:
  findings(int level, uint64_t seed) : level_(level), seed_(seed) {}

  void fail(const std::string& text) { add(severity::failure, text); }
  void warn(const std::string& text) { add(severity::warning, text); }
  void note(const std::string& text) { add(severity::note, text); }
  // A failure at level 5, a warning below: for what only the strictest level refuses.
  void strict(const std::string& text) { add(level_ >= 5 ? severity::failure : severity::warning, text); }
  bool failed() const { return failures_ > 0; }
  int level() const { return level_; }
  uint64_t seed() const { return seed_; }

 private:
  void add(severity s, const std::string& text);

  int level_;
  uint64_t seed_;
  int failures_ = 0;
  int printed_ = 0;
};

// A failure that ends the test at once (the rest of it would only repeat it).
struct test_stop {
  std::string text;
};

// The test cannot run here, through no fault of the component (no window can be made, say): it
// ends at once and is reported as skipped, with the reason and what would let it run.
struct test_skip {
  std::string text;
};

// ------------------------------------------------------------------ random numbers

class random {
 public:
  explicit random(uint64_t seed) : state_(seed ^ 0x9E3779B97F4A7C15ull) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // In [low, high].
  uint32_t between(uint32_t low, uint32_t high) {
    return low + static_cast<uint32_t>(next() % (static_cast<uint64_t>(high) - low + 1));
  }
  float uniform() { return static_cast<float>(static_cast<double>(next() >> 11) * 0x1p-53 * 2.0 - 1.0); }
  // Mostly ordinary audio, now and then NaN, an infinity, a subnormal or a huge value.
  float wild_sample();

 private:
  uint64_t state_;
};

// ------------------------------------------------------------------ host objects

// A preset of the host's. Its owner_guid checks that it is called on a preset of the host's:
// a component that calls the slot in another compiler's convention passes its result buffer
// where the preset should be.
class checked_preset final : public dsp_preset {
 public:
  checked_preset();
  checked_preset(const GUID& owner, std::vector<uint8_t> bytes);
  checked_preset(const checked_preset&) = delete;
  checked_preset& operator=(const checked_preset&) = delete;
  ~checked_preset();

  GUID* owner_guid(GUID* out) const override;
  using dsp_preset::owner_guid;
  void assign_owner(const GUID& owner) override { owner_ = owner; }
  const uint8_t* byte_data() const override { return bytes_.empty() ? nullptr : bytes_.data(); }
  uint32_t byte_count() const override { return static_cast<uint32_t>(bytes_.size()); }
  void assign_bytes(const void* bytes, uint32_t size) override;
  void read_bytes_from(stream_reader& reader, uint32_t size, trelvo_io::abort_callback& abort) override;

  const GUID& owner() const { return owner_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // Calls of owner_guid on something that is not a host preset, since the start of the process.
  static int misdirected_calls();

 private:
  GUID owner_{};
  std::vector<uint8_t> bytes_;
};

// The host kit's streams: a reader that ends with a one-line reason, a writer with a limit.
struct stream_cut : host_error {
  stream_cut() : host_error("the configuration stream ends inside a record") {}
};
using memory_reader = host_kit::memory_reader<stream_cut>;
using memory_writer = host_kit::memory_writer;

// A counted service of the host's, put in a reference before the component is asked to fill it:
// a call that must leave the reference alone leaves it holding this, with no call made on it.
class sentinel_service final : public service_base {
 public:
  int32_t release() override { return ++calls, --count; }
  int32_t add_ref() override { return ++calls, ++count; }
  bool query(service_ref<service_base>&, const GUID&) override { return ++calls, false; }
  int32_t count = 1;
  int calls = 0;
};

// The host's track handle: passed along, never counted.
using validate_track = host_track;

// A flag that stays down and a manual-reset event, made once.
class quiet_abort final : public trelvo_io::abort_callback {
 public:
  quiet_abort() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  quiet_abort(const quiet_abort&) = delete;
  quiet_abort& operator=(const quiet_abort&) = delete;
  ~quiet_abort() { CloseHandle(event_); }
  bool abort_requested() override { return false; }
  HANDLE abort_event() override { return event_; }

 private:
  HANDLE event_;
};

// ------------------------------------------------------------------ the component

std::string guid_text(const GUID& g);
// Whether `text` (`length` bytes) is valid UTF-8: shortest forms, no surrogates, at most U+10FFFF.
bool is_utf8(const std::string& text);
// A text for a finding: printable ASCII as it is, other bytes as \xNN.
std::string printable(const std::string& text);

// The factory records from `head`: at most 1024, stopping at the first one seen before. `problem`
// says why the walk stopped early, or is empty.
std::vector<service_factory_base*> walk_factories(service_factory_base* head, std::string& problem);

struct effect_info {
  dsp_entry* entry = nullptr;        // held by the factory: descriptors are the component's
  dsp_entry_v2* entry_v2 = nullptr;  // when it answers as one
  GUID guid{};
  std::string name;
};

// effect_guid of a descriptor, called as a player calls it (a result pointer, returned again).
// A slot that writes elsewhere (GCC's convention for a GUID returned by value writes it over
// the object it was called on) is repaired as far as the host can, and `problem` says what it did.
GUID effect_guid_of(dsp_entry* entry, std::string& problem);

// The component loaded as a player loads it, its descriptors with their names and GUIDs.
class component_under_test {
 public:
  component_under_test(const std::wstring& path, findings& found);
  loaded_component& component() { return *component_; }
  HMODULE module() const { return module_; }
  const std::vector<service_factory_base*>& records() const { return records_; }
  // The descriptors, found on the first call (it calls effect_guid and display_name).
  const std::vector<effect_info>& effects();

 private:
  std::unique_ptr<loaded_component> component_;
  HMODULE module_ = nullptr;
  std::vector<service_factory_base*> records_;
  std::vector<effect_info> effects_;
  findings& found_;
  bool discovered_ = false;
};

// A call into the component inside the time box, named `what` for its message.
template <typename F>
decltype(auto) call(const std::string& what, F&& fn) {
  const component_call scope(what);
  return host_boundary::call_module(std::forward<F>(fn));
}

// A new instance from `preset`, or empty when the descriptor refuses it.
service_ref<dsp> create_effect(const effect_info& effect, const dsp_preset& preset);
// The effect's default preset; test_stop when it gives none.
void default_preset_of(const effect_info& effect, checked_preset& out);

// The largest input sample, in magnitude, after which an effect's output must still be finite: 12 dB
// over full scale, where no gain of an effect reaches the largest float.
constexpr float tame_input_limit = 4.0f;

// One processing call, as a player makes it (process_abortable when the effect is a dsp_v2),
// then the host's checks: guard samples, storage that holds what the counts say, the list, and
// while every sample the instance was given is finite and tame, that none comes out NaN or
// infinite. A broken rule ends the test (test_stop), naming the effect.
struct effect_driver {
  effect_driver(service_ref<dsp> e, std::string n);
  void run(guarded_list& list, uint32_t flags, findings& found, bool use_process = false);
  double latency();

  service_ref<dsp> effect;
  service_ref<dsp_v2> effect_v2;
  std::string name;
  std::string call_name;
  wait_counter* waits = nullptr;  // when set, counts the waits of the processing calls themselves
  validate_track track;
  service_ref<track_handle> track_ref;
  quiet_abort abort;
  bool tame = true;                // every input so far finite and within tame_input_limit
  double last_call_seconds = 0.0;  // the component's part of the last run
};

// The samples of every non-empty block of the list, in order, with their frame count.
struct list_audio {
  std::vector<float> samples;
  uint64_t frames = 0;
  uint32_t channels = 0;
};
void append_audio(guarded_list& list, list_audio& out);

}  // namespace validate
