// A small Trelvo component for the tests of trelvo-host analyze: three effects whose response is
// known apart from the analyzer.
//   "Fixture soft clip"             y = tanh(x), in double
//   "Fixture false latency"         y = x, reporting a latency of 1000 frames it does not have
//   "Fixture difference in double"  y[n] = (1 + s) x[n] - s x[n-1] in double, s from a preset of
//                                   4 bytes, a whole percentage (default 100 %), as the strength
//                                   effect's
//   "Fixture NaN"                   NaN for every sample
//   "Fixture mono"                  every block made one channel of the same frame count
// The interfaces are declared slot by slot as the host lays them out, only the slots this
// component calls named; nothing of the module is used, nor GCC's C++ runtime.

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

void* operator new(std::size_t n) { return std::malloc(n != 0 ? n : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// ------------------------------------------------------------------ the host's objects

class string_base {
 public:
  virtual void slot_append() = 0;
  virtual void slot_text() = 0;
  virtual void replace_text(const char* text, uint32_t length) = 0;
};

class dsp_preset {
 public:
  virtual GUID* owner_guid(GUID* out) const = 0;
  virtual void assign_owner(const GUID& owner) = 0;
  virtual const uint8_t* byte_data() const = 0;
  virtual uint32_t byte_count() const = 0;
  virtual void assign_bytes(const void* bytes, uint32_t size) = 0;
};

class audio_chunk {
 public:
  virtual void slot_const_data() = 0;
  virtual float* sample_data() = 0;
  virtual void slot_capacity() = 0;
  virtual void slot_resize() = 0;
  virtual uint32_t get_sample_rate() const = 0;
  virtual void slot_set_rate() = 0;
  virtual uint32_t channel_count() const = 0;
  virtual void slot_mask() = 0;
  virtual void set_channel_layout(uint32_t count, uint32_t mask) = 0;
  virtual uint32_t frame_count() const = 0;
};

class chunk_list {
 public:
  virtual uint32_t block_count() = 0;
  virtual audio_chunk* block_at(uint32_t index) = 0;
};

// ------------------------------------------------------------------ the component's

class service_base {
 public:
  virtual int32_t release() = 0;
  virtual int32_t add_ref() = 0;
  virtual bool query(service_base** out, const GUID& guid) = 0;
};

void assign(service_base** out, service_base* p) {
  p->add_ref();
  if (*out != nullptr) (*out)->release();
  *out = p;
}

bool same(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

const GUID dsp_entry_guid = {0x0D048731, 0x8AA8, 0x4704, {0x8A, 0xD6, 0x18, 0x9E, 0x24, 0xD4, 0x8C, 0x88}};
const GUID dsp_guid = {0x2A42AFEA, 0x940B, 0x455B, {0xAE, 0xFF, 0xCF, 0xDA, 0xCA, 0xF5, 0x2A, 0xFF}};
const GUID dsp_v2_guid = {0x9FB1DA49, 0xAF6F, 0x4FD2, {0x9C, 0x73, 0x48, 0xA8, 0xA1, 0x09, 0x00, 0x3B}};

class dsp : public service_base {
 public:
  virtual void process(chunk_list& list, void* const& track, uint32_t flags) = 0;
  virtual void drop_state() = 0;
  virtual double latency_seconds() = 0;
  virtual bool wants_track_end_notice() = 0;
  virtual void process_abortable(chunk_list& list, void* const& track, uint32_t flags, void* abort) = 0;
};

enum class kind { soft_clip, false_latency, difference, nan, mono };

// Every sample of every block through the effect's formula; the previous input per channel
// kept in double.
class fixture_effect final : public dsp {
 public:
  fixture_effect(kind k, double strength) : kind_(k), strength_(strength) {}
  int32_t release() override {
    const long n = InterlockedDecrement(&count_);
    if (n == 0) delete this;
    return n;
  }
  int32_t add_ref() override { return InterlockedIncrement(&count_); }
  bool query(service_base** out, const GUID& guid) override {
    if (!same(guid, dsp_guid) && !same(guid, dsp_v2_guid)) return false;
    assign(out, this);
    return true;
  }
  void process(chunk_list& list, void* const& track, uint32_t flags) override {
    process_abortable(list, track, flags, nullptr);
  }
  void drop_state() override { std::memset(previous_, 0, sizeof previous_); }
  double latency_seconds() override { return kind_ == kind::false_latency && rate_ != 0 ? 1000.0 / rate_ : 0.0; }
  bool wants_track_end_notice() override { return false; }
  void process_abortable(chunk_list& list, void* const&, uint32_t, void*) override {
    for (uint32_t i = 0; i < list.block_count(); ++i) {
      audio_chunk* block = list.block_at(i);
      const uint32_t channels = block->channel_count(), frames = block->frame_count();
      rate_ = block->get_sample_rate();
      float* data = block->sample_data();
      if (kind_ == kind::mono) {
        block->set_channel_layout(1, 0x4);
        continue;
      }
      for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < channels; ++c) {
          const double x = data[f * channels + c];
          double y = x;
          if (kind_ == kind::soft_clip) y = std::tanh(x);
          if (kind_ == kind::nan) y = std::nan("");
          if (kind_ == kind::difference && c < 8) {
            y = (1.0 + strength_) * x - strength_ * previous_[c];
            previous_[c] = x;
          }
          data[f * channels + c] = static_cast<float>(y);
        }
    }
  }

 private:
  ~fixture_effect() = default;
  long count_ = 0;
  kind kind_;
  double strength_;
  double previous_[8] = {};
  uint32_t rate_ = 0;
};

class dsp_entry : public service_base {
 public:
  dsp_entry(kind k, const char* name, const GUID& guid) : kind_(k), name_(name), guid_(guid) {}
  int32_t release() override { return 1; }
  int32_t add_ref() override { return 1; }
  bool query(service_base** out, const GUID& guid) override {
    if (!same(guid, dsp_entry_guid)) return false;
    assign(out, this);
    return true;
  }
  virtual void display_name(string_base& out) { out.replace_text(name_, ~0u); }
  virtual bool make_default_preset(dsp_preset& preset) {
    const int32_t percent = 100;
    preset.assign_owner(guid_);
    preset.assign_bytes(&percent, sizeof percent);
    return true;
  }
  virtual bool create_effect(service_base** out, const dsp_preset& preset) {
    GUID owner;
    preset.owner_guid(&owner);
    if (!same(owner, guid_)) return false;
    int32_t percent = 100;
    if (preset.byte_count() == sizeof percent) std::memcpy(&percent, preset.byte_data(), sizeof percent);
    assign(out, new fixture_effect(kind_, percent / 100.0));
    return true;
  }
  virtual GUID* effect_guid(GUID* out) {
    *out = guid_;
    return out;
  }
  virtual bool has_settings_dialog() { return false; }
  virtual bool edit_preset(dsp_preset&, HWND) { return false; }

 private:
  kind kind_;
  const char* name_;
  GUID guid_;
};

class factory {
 public:
  factory(factory* n, const GUID* g, service_base* s) : next(n), class_guid(g), service(s) {}
  virtual void create_instance(service_base** out) { assign(out, service); }
  factory* next;
  const GUID* class_guid;
  service_base* service;
};

dsp_entry soft_clip{kind::soft_clip, "Fixture soft clip",
                    {0x6A3E1B20, 0x51C4, 0x4D8E, {0x9B, 0x10, 0x3C, 0x7A, 0x11, 0x52, 0xD0, 0x01}}};
dsp_entry false_latency{kind::false_latency, "Fixture false latency",
                        {0x6A3E1B20, 0x51C4, 0x4D8E, {0x9B, 0x10, 0x3C, 0x7A, 0x11, 0x52, 0xD0, 0x02}}};
dsp_entry difference{kind::difference, "Fixture difference in double",
                     {0x6A3E1B20, 0x51C4, 0x4D8E, {0x9B, 0x10, 0x3C, 0x7A, 0x11, 0x52, 0xD0, 0x03}}};
dsp_entry nan{kind::nan, "Fixture NaN", {0x6A3E1B20, 0x51C4, 0x4D8E, {0x9B, 0x10, 0x3C, 0x7A, 0x11, 0x52, 0xD0, 0x04}}};
dsp_entry mono{kind::mono, "Fixture mono", {0x6A3E1B20, 0x51C4, 0x4D8E, {0x9B, 0x10, 0x3C, 0x7A, 0x11, 0x52, 0xD0, 0x05}}};
factory mono_record{nullptr, &dsp_entry_guid, &mono};
factory nan_record{&mono_record, &dsp_entry_guid, &nan};
factory difference_record{&nan_record, &dsp_entry_guid, &difference};
factory false_latency_record{&difference_record, &dsp_entry_guid, &false_latency};
factory soft_clip_record{&false_latency_record, &dsp_entry_guid, &soft_clip};

class client {
 public:
  virtual int32_t protocol_version() { return 73; }
  virtual factory* get_factory_list() { return &soft_clip_record; }
  virtual void save_config(void*, void*) {}
  virtual void load_config(void*, void*) {}
  virtual void set_module_location(const char*, const char*) {}
  virtual void set_services_ready(bool) {}
  virtual bool is_debug_build() { return false; }
};

client the_client;

}  // namespace

extern "C" __declspec(dllexport) void* trelvo_get_interface(void*, HINSTANCE) { return &the_client; }
