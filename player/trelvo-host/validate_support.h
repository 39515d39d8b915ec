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
#include "boundary/host_boundary.h"
#include "foundation/guid.h"
#include "host/host_objects.h"
#include "player/trelvo-host/component.h"
#include "player/trelvo-host/component_timeout.h"
#include "services/service_base.h"

class service_factory_base;

namespace validate {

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

// A block of interleaved float audio whose storage lies between guard samples that a
// component must never touch.
class guarded_chunk final : public audio_chunk {
 public:
  static constexpr uint32_t guard_count = 32;

  guarded_chunk() { set_storage(0); }
  guarded_chunk(const guarded_chunk&) = delete;
  guarded_chunk& operator=(const guarded_chunk&) = delete;
  ~guarded_chunk() = default;

  const float* sample_data() const override { return capacity_ != 0 ? memory_.data() + guard_count : nullptr; }
  float* sample_data() override { return capacity_ != 0 ? memory_.data() + guard_count : nullptr; }
  uint32_t sample_capacity() const override { return capacity_; }
  void resize_samples(uint32_t n) override;
  uint32_t get_sample_rate() const override { return rate_; }
  void set_sample_rate(uint32_t rate) override { rate_ = rate; }
  uint32_t channel_count() const override { return channels_; }
  uint32_t channel_mask() const override { return mask_; }
  void set_channel_layout(uint32_t count, uint32_t config) override {
    channels_ = count;
    mask_ = config;
  }
  uint32_t frame_count() const override { return frames_; }
  void set_frame_count(uint32_t count) override { frames_ = count; }

  // Host side.
  void fill(const float* samples, uint32_t frames, uint32_t channels, uint32_t rate, uint32_t mask);
  bool guards_intact() const;
  bool is_empty() const { return channels_ == 0 || rate_ == 0 || frames_ == 0; }
  // frames × channels samples, or what the storage holds when a component left it shorter.
  uint64_t wanted_samples() const { return static_cast<uint64_t>(frames_) * channels_; }

 private:
  void set_storage(uint32_t n);

  std::vector<float> memory_;
  uint32_t capacity_ = 0;
  uint32_t rate_ = 0, channels_ = 0, mask_ = 0, frames_ = 0;
};

// The host's list of blocks for one processing call.
class guarded_list final : public chunk_list {
 public:
  guarded_list() = default;
  guarded_list(const guarded_list&) = delete;
  guarded_list& operator=(const guarded_list&) = delete;
  ~guarded_list() = default;

  uint32_t block_count() override { return static_cast<uint32_t>(blocks_.size()); }
  audio_chunk* block_at(uint32_t index) override;
  void remove_at(uint32_t index) override;
  void unused_operation() override;
  audio_chunk* insert_at(uint32_t index, uint32_t size_hint) override;

  guarded_chunk& append() {
    blocks_.push_back(std::make_unique<guarded_chunk>());
    return *blocks_.back();
  }
  guarded_chunk& at(std::size_t i) { return *blocks_.at(i); }
  std::size_t size() const { return blocks_.size(); }
  void clear() { blocks_.clear(); }
  // What the component did wrong with the list, if anything ("" otherwise).
  const std::string& misuse() const { return misuse_; }

 private:
  std::vector<std::unique_ptr<guarded_chunk>> blocks_;
  std::string misuse_;
};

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

class memory_reader final : public stream_reader {
 public:
  explicit memory_reader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint32_t read_some(void* buffer, uint32_t size, trelvo_io::abort_callback& abort) override;
  void read_exact(void* buffer, uint32_t size, trelvo_io::abort_callback& abort) override;
  uint64_t skip_some(uint64_t count, trelvo_io::abort_callback& abort) override;
  void skip_exact(uint64_t count, trelvo_io::abort_callback& abort) override;

 private:
  std::vector<uint8_t> bytes_;
  std::size_t position_ = 0;
};

class memory_writer final : public stream_writer {
 public:
  void write_all(const void* data, uint32_t size, trelvo_io::abort_callback& abort) override;
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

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
class validate_track final : public track_handle {
 public:
  int32_t release() override { return 1; }
  int32_t add_ref() override { return 1; }
  bool query(service_ref<service_base>&, const GUID&) override { return false; }
};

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

// One processing call, as a player makes it (process_abortable when the effect is a dsp_v2),
// then the host's checks: guard samples, storage that holds what the counts say, the list.
// A finding is made for each broken rule, naming `what`.
struct effect_driver {
  effect_driver(service_ref<dsp> e, std::string n);
  void run(guarded_list& list, uint32_t flags, findings& found, bool use_process = false);
  double latency();

  service_ref<dsp> effect;
  service_ref<dsp_v2> effect_v2;
  std::string name;
  std::string call_name;
  validate_track track;
  service_ref<track_handle> track_ref;
  quiet_abort abort;
};

// The samples of every non-empty block of the list, in order, with their frame count.
struct list_audio {
  std::vector<float> samples;
  uint64_t frames = 0;
  uint32_t channels = 0;
};
void append_audio(guarded_list& list, list_audio& out);

}  // namespace validate
