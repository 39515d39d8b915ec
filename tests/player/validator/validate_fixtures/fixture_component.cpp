// A small Trelvo component for the validator's own tests: one effect that scales every sample by
// the gain of its preset (4 bytes, a whole percentage; the default 50 %: it halves), a
// component-version record and one configuration record. Built as it is, it passes every level;
// built with one FAULT_* macro defined, it has that one fault:
//   FAULT_GCC_GUID        effect_guid returns the GUID by value, in GCC's convention
//   FAULT_WRITE_PAST      process writes one sample past the block's storage
//   FAULT_LATENCY         a 64-frame delay that reports no latency
//   FAULT_HANDLE_LEAK     an event created and never closed in every call
//   FAULT_FP_CONTROL      process changes the x87 control word
//   FAULT_GCC_EXCEPTION   create_effect lets a GCC exception out for a preset it refuses
//   FAULT_CONFIG_CRASH    load_config crashes on a record longer than it expects
//   FAULT_BLOCK_SPLIT     the first frame of every block is silenced (zero latency reported)
//   FAULT_HANG            process never returns
//   FAULT_HEAP            a heap block allocated and freed in every block
//   FAULT_FOREIGN_EXCEPTION  process throws an MSVC exception of a class of its own (no std::exception)
//   FAULT_EXIT_THREAD     process ends its caller's thread (ExitThread)
//   FAULT_PRINTS          process prints a line to standard output (the C library's printf)
//   FAULT_PRINTS_AT_LOAD  DllMain writes a line to the standard output handle
//   FAULT_NAN             the gain is scaled by the block's peak over itself: a silent block is 0/0
//   FAULT_SHARED_STATE    the gain smoother is one static, shared by every instance
//   FAULT_LATENCY_SECONDS a 64-frame delay reported as the seconds 64 frames last at 44.1 kHz
//   FAULT_KEPT_BUFFER     a scratch buffer taken on the first block and never given back
//   FAULT_DEEP_STACK      process keeps a 384 KiB table on the stack
//   FAULT_STACK_OVERFLOW  process keeps a 1.5 MiB scratch buffer on the stack
//   FAULT_FP_AT_LOAD      DllMain sets flush-to-zero and denormals-are-zero in MXCSR and leaves them
//   FAULT_PROCESS_GUID    the effect's GUID is derived from the process id
//   FAULT_NAME_APPENDS    display_name appends the name to what the host's string holds
//   FAULT_DEFAULT_FOLLOWS the default preset is the last preset an effect was made from
//   FAULT_WAIT            process waits for a mutex of its own in every call (which no one else holds)
//   FAULT_OWN_DLL         imports fixture-helper.dll, a DLL of its own that no player has
//   FAULT_RUNTIME_DLL     imports GCC's C++ runtime DLL (built without -static-libstdc++)
//   and those of fixture_msvc_exceptions.cpp, built beside this file for them.
// The interfaces are declared here slot by slot, as the host lays them out; nothing of the
// module is used.

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
// Thrown as Microsoft's compiler throws, by fixture_msvc_exceptions.cpp.
[[noreturn]] void throw_fixture_error();
[[noreturn]] void throw_runtime_error(const char* text);
#ifdef FAULT_GCC_EXCEPTION
#include <stdexcept>
#else
// No C++ runtime: a mingw-w64 DLL that links GCC's runtime in leaves handles and memory behind at
// every unload (its thread library's), which the validator rightly reports. The heap is malloc's.
void* operator new(std::size_t n) { return std::malloc(n != 0 ? n : 1); }
void* operator new[](std::size_t n) { return std::malloc(n != 0 ? n : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif


namespace {

// ------------------------------------------------------------------ the host's objects

class string_base {
 public:
  virtual void append_text(const char* text, uint32_t length) = 0;
  virtual const char* text_pointer() const = 0;
  virtual void replace_text(const char* text, uint32_t length) = 0;
  virtual void shorten_to(uint32_t length) = 0;
  virtual uint32_t byte_length() const = 0;
  virtual char* open_write_buffer(uint32_t n) = 0;
  virtual void close_write_buffer() = 0;
};

class abort_callback {
 public:
  virtual bool abort_requested() = 0;
  virtual HANDLE abort_event() = 0;
};

class stream_reader {
 public:
  virtual uint32_t read_some(void* buffer, uint32_t size, abort_callback& abort) = 0;
  virtual void read_exact(void* buffer, uint32_t size, abort_callback& abort) = 0;
  virtual uint64_t skip_some(uint64_t count, abort_callback& abort) = 0;
  virtual void skip_exact(uint64_t count, abort_callback& abort) = 0;
};

class stream_writer {
 public:
  virtual void write_all(const void* data, uint32_t size, abort_callback& abort) = 0;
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
  virtual const float* sample_data() const = 0;
  virtual float* sample_data() = 0;
  virtual uint32_t sample_capacity() const = 0;
  virtual void resize_samples(uint32_t n) = 0;
  virtual uint32_t get_sample_rate() const = 0;
  virtual void set_sample_rate(uint32_t rate) = 0;
  virtual uint32_t channel_count() const = 0;
  virtual uint32_t channel_mask() const = 0;
  virtual void set_channel_layout(uint32_t count, uint32_t mask) = 0;
  virtual uint32_t frame_count() const = 0;
  virtual void set_frame_count(uint32_t count) = 0;
};

class chunk_list {
 public:
  virtual uint32_t block_count() = 0;
  virtual audio_chunk* block_at(uint32_t index) = 0;
  virtual void remove_at(uint32_t index) = 0;
  virtual void unused_operation() = 0;
  virtual audio_chunk* insert_at(uint32_t index, uint32_t hint) = 0;
};

// ------------------------------------------------------------------ the component's

class service_base {
 public:
  virtual int32_t release() = 0;
  virtual int32_t add_ref() = 0;
  virtual bool query(service_base** out, const GUID& guid) = 0;
};

// Assigns into the host's reference: add the new one, then release the old.
void assign(service_base** out, service_base* p) {
  p->add_ref();
  if (*out != nullptr) (*out)->release();
  *out = p;
}

const GUID dsp_entry_guid = {0x0D048731, 0x8AA8, 0x4704, {0x8A, 0xD6, 0x18, 0x9E, 0x24, 0xD4, 0x8C, 0x88}};
const GUID componentversion_guid = {0x10BB3EBD, 0xDDF7, 0x4975, {0xA3, 0xCC, 0x23, 0x08, 0x48, 0x29, 0x45, 0x3E}};
const GUID dsp_guid = {0x2A42AFEA, 0x940B, 0x455B, {0xAE, 0xFF, 0xCF, 0xDA, 0xCA, 0xF5, 0x2A, 0xFF}};
const GUID dsp_v2_guid = {0x9FB1DA49, 0xAF6F, 0x4FD2, {0x9C, 0x73, 0x48, 0xA8, 0xA1, 0x09, 0x00, 0x3B}};
// {5E1D0F1C-7A8B-4C2D-9E3F-A1B2C3D4E5F6}
#ifdef FAULT_PROCESS_GUID
GUID class_of_this_process() {
  GUID g = {0x5E1D0F1C, 0x7A8B, 0x4C2D, {0x9E, 0x3F, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}};
  g.Data1 ^= GetCurrentProcessId();
  return g;
}
const GUID effect_class = class_of_this_process();
#else
const GUID effect_class = {0x5E1D0F1C, 0x7A8B, 0x4C2D, {0x9E, 0x3F, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}};
#endif
// The key of its one configuration record.
const GUID config_key = {0x0C0FF1C5, 0x1234, 0x4321, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};

bool same(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class dsp : public service_base {
 public:
  virtual void process(chunk_list& list, void* const& track, uint32_t flags) = 0;
  virtual void drop_state() = 0;
  virtual double latency_seconds() = 0;
  virtual bool wants_track_end_notice() = 0;
  virtual void process_abortable(chunk_list& list, void* const& track, uint32_t flags, abort_callback& abort) = 0;
};

class halving_effect final : public dsp {
 public:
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
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // the protocol's abort signal
    struct none final : abort_callback {
      HANDLE e;
      bool abort_requested() override { return false; }
      HANDLE abort_event() override { return e; }
    } abort;
    abort.e = event;
    process_abortable(list, track, flags, abort);
    CloseHandle(event);
  }
  explicit halving_effect(float gain) : gain_(gain), smoothed_(gain) {}
  void drop_state() override {
    std::memset(line_, 0, sizeof line_);
    at_ = 0;
  }
#ifdef FAULT_LATENCY_SECONDS
  double latency_seconds() override { return 64.0 / 44100.0; }
#else
  double latency_seconds() override { return 0.0; }
#endif
  bool wants_track_end_notice() override { return false; }
  void process_abortable(chunk_list& list, void* const&, uint32_t flags, abort_callback& abort) override {
#ifdef FAULT_ABORT_WRONG_CLASS
    if (abort.abort_requested()) throw_runtime_error("stopped: the abort signal is raised");
#endif
#ifdef FAULT_PROCESS_THROWS
    if (++blocks_ == 101) throw_runtime_error("fixture: too many blocks");  // once, on the 101st
#endif
    (void)abort;
#ifdef FAULT_HANG
    for (;;) Sleep(1000);
#endif
#ifdef FAULT_FOREIGN_EXCEPTION
    if (list.block_count() != 0) throw_fixture_error();
#endif
#ifdef FAULT_EXIT_THREAD
    if (list.block_count() != 0) ExitThread(0);
#endif
#ifdef FAULT_HANDLE_LEAK
    CreateEventW(nullptr, TRUE, FALSE, nullptr);
#endif
#ifdef FAULT_WAIT
    WaitForSingleObject(mutex_, INFINITE);
    ReleaseMutex(mutex_);
#endif
#ifdef FAULT_FP_CONTROL
    const uint16_t extended = 0x037F;
    __asm__ __volatile__("fldcw %0" : : "m"(extended));
#endif
    for (uint32_t i = 0; i < list.block_count(); ++i) {
      audio_chunk* block = list.block_at(i);
      const uint32_t channels = block->channel_count(), frames = block->frame_count();
      if (channels == 0 || frames == 0 || block->get_sample_rate() == 0) {
        list.remove_at(i--);
        continue;
      }
      float* data = block->sample_data();
      const uint32_t n = channels * frames;
#ifdef FAULT_PRINTS
      std::printf("halving %u frames\n", frames);
      std::fflush(stdout);
#endif
#ifdef FAULT_HEAP
      float* scratch = new float[n];
      std::memcpy(scratch, data, n * sizeof(float));
      std::memcpy(data, scratch, n * sizeof(float));
      delete[] scratch;
#endif
#ifdef FAULT_KEPT_BUFFER
      if (scratch_ == nullptr) scratch_ = new float[4096];  // and no delete in the destructor
#endif
#if defined(FAULT_DEEP_STACK) || defined(FAULT_STACK_OVERFLOW)
#ifdef FAULT_DEEP_STACK
      float scratch[96 * 1024];  // a table of gains, on the stack
#else
      float scratch[6 * 65536];  // room for the largest block of six channels, on the stack
#endif
      const uint32_t kept = n < sizeof scratch / sizeof scratch[0] ? n : sizeof scratch / sizeof scratch[0];
      std::memcpy(scratch, data, kept * sizeof(float));
      __asm__ __volatile__("" : : "r"(scratch) : "memory");  // the buffer is used, as a real one is
      std::memcpy(data, scratch, kept * sizeof(float));
#endif
      float scale = 1.0f;
#ifdef FAULT_NAN
      float peak = 0.0f;
      for (uint32_t k = 0; k < n; ++k) peak = std::fabs(data[k]) > peak ? std::fabs(data[k]) : peak;
      scale = peak / peak;  // meant to be 1
#endif
      if (channels != channels_) {
        drop_state();
        channels_ = channels;
      }
#ifdef FAULT_SHARED_STATE
      static float smoothed_;  // meant per instance
      static bool started = false;
      if (!started) smoothed_ = gain_, started = true;
#endif
      for (uint32_t f = 0; f < frames; ++f) {
        smoothed_ += (gain_ - smoothed_) * (1.0f / 64);  // the gain a step of the preset moves to
        for (uint32_t c = 0; c < channels; ++c) {
          float x = data[f * channels + c] * smoothed_ * scale;
#if defined(FAULT_LATENCY) || defined(FAULT_LATENCY_SECONDS)
          if (c < 8) {
            const float delayed = line_[at_][c];
            line_[at_][c] = x;
            x = delayed;
          }
#endif
#ifdef FAULT_BLOCK_SPLIT
          if (f == 0) x = 0.0f;
#endif
          data[f * channels + c] = x;
        }
        at_ = (at_ + 1) % 64;
      }
#ifdef FAULT_WRITE_PAST
      data[n] = 0.0f;
#endif
    }
    if ((flags & 2) != 0) drop_state();
  }

 private:
#ifdef FAULT_WAIT
  ~halving_effect() { CloseHandle(mutex_); }
  HANDLE mutex_ = CreateMutexW(nullptr, FALSE, nullptr);
#else
  ~halving_effect() = default;
#endif
  long count_ = 0;
  float gain_, smoothed_;
#ifdef FAULT_KEPT_BUFFER
  float* scratch_ = nullptr;
#endif
#ifdef FAULT_PROCESS_THROWS
  int blocks_ = 0;
#endif
  float line_[64][8] = {};
  uint32_t at_ = 0;
  uint32_t channels_ = 0;
};

class dsp_entry : public service_base {
 public:
  int32_t release() override { return 1; }
  int32_t add_ref() override { return 1; }
  bool query(service_base** out, const GUID& guid) override {
    if (!same(guid, dsp_entry_guid)) return false;
    assign(out, this);
    return true;
  }
#ifdef FAULT_NAME_APPENDS
  virtual void display_name(string_base& out) { out.append_text("Fixture halving", ~0u); }
#else
  virtual void display_name(string_base& out) { out.replace_text("Fixture halving", ~0u); }
#endif
  virtual bool make_default_preset(dsp_preset& preset) {
    const int32_t percent = 50;
    preset.assign_owner(effect_class);
#ifdef FAULT_DEFAULT_FOLLOWS
    if (last_size_ != 0) {
      preset.assign_bytes(last_bytes_, last_size_);
      return true;
    }
#endif
    preset.assign_bytes(&percent, sizeof percent);
    return true;
  }
  virtual bool create_effect(service_base** out, const dsp_preset& preset) {
    GUID owner;
    preset.owner_guid(&owner);
    if (!same(owner, effect_class)) {
#ifdef FAULT_GCC_EXCEPTION
      throw std::runtime_error("a preset of another effect");
#endif
      return false;
    }
    int32_t percent = 50;  // for a preset of another length
    if (preset.byte_count() == sizeof percent) std::memcpy(&percent, preset.byte_data(), sizeof percent);
    assign(out, new halving_effect(static_cast<float>(percent) / 100.0f));
#ifdef FAULT_DEFAULT_FOLLOWS
    last_size_ = preset.byte_count() < sizeof last_bytes_ ? preset.byte_count() : sizeof last_bytes_;
    if (last_size_ != 0) std::memcpy(last_bytes_, preset.byte_data(), last_size_);
#endif
    return true;
  }
#ifdef FAULT_GCC_GUID
  virtual GUID effect_guid() { return effect_class; }
#else
  virtual GUID* effect_guid(GUID* out) {
    *out = effect_class;
    return out;
  }
#endif
  virtual bool has_settings_dialog() { return false; }
  virtual bool edit_preset(dsp_preset&, HWND) { return false; }
#ifdef FAULT_DEFAULT_FOLLOWS

 private:
  uint8_t last_bytes_[64] = {};
  uint32_t last_size_ = 0;
#endif
};

class componentversion : public service_base {
 public:
  int32_t release() override { return 1; }
  int32_t add_ref() override { return 1; }
  bool query(service_base** out, const GUID& guid) override {
    if (!same(guid, componentversion_guid)) return false;
    assign(out, this);
    return true;
  }
  virtual void report_file_name(string_base& out) { out.replace_text(file_name, ~0u); }
  virtual void report_name(string_base& out) { out.replace_text("Validator fixture", ~0u); }
  virtual void report_version(string_base& out) { out.replace_text("0.1", ~0u); }
  virtual void report_about_text(string_base& out) { out.replace_text("A component with one fault, or none.", ~0u); }
  char file_name[MAX_PATH] = {};
};

class factory {
 public:
  factory(factory* n, const GUID* g, service_base* s) : next(n), class_guid(g), service(s) {}
  virtual void create_instance(service_base** out) { assign(out, service); }
  factory* next;
  const GUID* class_guid;
  service_base* service;
};

dsp_entry the_entry;
componentversion the_version;
factory version_record{nullptr, &componentversion_guid, &the_version};
factory entry_record{&version_record, &dsp_entry_guid, &the_entry};
int32_t stored_value = 7;

class client {
 public:
  virtual int32_t protocol_version() { return 73; }
  virtual factory* get_factory_list() { return &entry_record; }
  virtual void save_config(stream_writer* writer, abort_callback& abort) {
    const uint32_t length = 4;
    writer->write_all(&config_key, 16, abort);
    writer->write_all(&length, 4, abort);
    writer->write_all(&stored_value, 4, abort);
  }
  virtual void load_config(stream_reader* reader, abort_callback& abort) {
    for (;;) {
      GUID key;
      if (reader->read_some(&key, 16, abort) != 16) return;
      uint32_t length;
      reader->read_exact(&length, 4, abort);
      if (same(key, config_key) && length == 4) {
        reader->read_exact(&stored_value, 4, abort);
        continue;
      }
#ifdef FAULT_CONFIG_CRASH
      if (length > 1024) *static_cast<volatile int*>(nullptr) = 1;  // trusts the length
#endif
      reader->skip_exact(length, abort);
    }
  }
  virtual void set_module_location(const char*, const char* name) {
    std::strncpy(the_version.file_name, name, MAX_PATH - 1);
  }
  virtual void set_services_ready(bool) {}
  virtual bool is_debug_build() { return false; }
};

client the_client;

}  // namespace

#ifdef FAULT_OWN_DLL
extern "C" __declspec(dllimport) int fixture_helper();
#endif
#ifdef FAULT_RUNTIME_DLL
#include <exception>
#endif

extern "C" __declspec(dllexport) void* trelvo_get_interface(void*, HINSTANCE) {
#ifdef FAULT_OWN_DLL
  if (fixture_helper() != 1) return nullptr;
#endif
#ifdef FAULT_RUNTIME_DLL
  if (std::get_terminate() == nullptr) return nullptr;  // a function of libstdc++-6.dll
#endif
  return &the_client;
}

#ifdef FAULT_PRINTS_AT_LOAD
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    static const char line[] = "fixture loaded\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, sizeof line - 1, &written, nullptr);
  }
  return TRUE;
}
#endif

#ifdef FAULT_FP_AT_LOAD
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    uint32_t mxcsr;
    __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr));
    mxcsr |= 0x8040;
    __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr));
  }
  return TRUE;
}
#endif
