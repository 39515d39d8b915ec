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
// The interfaces are the outside view's (kit/include/trelvo/trelvo.h) and its C++ helpers
// (helpers.hpp), as an author of another hand includes them; nothing of the module is used.

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "trelvo/helpers.hpp"
#include "../../../support/fixture/counted_effect.hpp"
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

TRELVO_THISCALL_BEGIN

using trelvo::assign;
using trelvo::same;

// {5E1D0F1C-7A8B-4C2D-9E3F-A1B2C3D4E5F6}
#ifdef FAULT_PROCESS_GUID
trelvo_guid class_of_this_process() {
  trelvo_guid g = {0x5E1D0F1C, 0x7A8B, 0x4C2D, {0x9E, 0x3F, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}};
  g.data1 ^= GetCurrentProcessId();
  return g;
}
const trelvo_guid effect_class = class_of_this_process();
#else
const trelvo_guid effect_class = {0x5E1D0F1C, 0x7A8B, 0x4C2D, {0x9E, 0x3F, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}};
#endif
// The key of its one configuration record.
const trelvo_guid config_key = {0x0C0FF1C5, 0x1234, 0x4321, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};

// ------------------------------------------------------------------ the effect

struct halving_effect : trelvo_dsp_v2 {
  explicit halving_effect(float gain);
#ifdef FAULT_WAIT
  ~halving_effect() { CloseHandle(mutex_); }
  HANDLE mutex_ = CreateMutexW(nullptr, FALSE, nullptr);
#endif
  long count_ = 0;
  float gain_, smoothed_;
#ifdef FAULT_KEPT_BUFFER
  float* scratch_ = nullptr;  // and no delete in the destructor
#endif
#ifdef FAULT_PROCESS_THROWS
  int blocks_ = 0;
#endif
  float line_[64][8] = {};
  uint32_t at_ = 0;
  uint32_t channels_ = 0;
};

halving_effect* effect_of(trelvo_dsp_v2* self) { return static_cast<halving_effect*>(self); }

void TRELVO_THISCALL effect_drop_state(TRELVO_SELF(trelvo_dsp_v2)) {
  std::memset(effect_of(self)->line_, 0, sizeof effect_of(self)->line_);
  effect_of(self)->at_ = 0;
}
#ifdef FAULT_LATENCY_SECONDS
double TRELVO_THISCALL effect_latency_seconds(TRELVO_SELF(trelvo_dsp_v2)) { return (void)self, 64.0 / 44100.0; }
#else
double TRELVO_THISCALL effect_latency_seconds(TRELVO_SELF(trelvo_dsp_v2)) { return (void)self, 0.0; }
#endif
bool TRELVO_THISCALL effect_wants_track_end_notice(TRELVO_SELF(trelvo_dsp_v2)) { return (void)self, false; }

void TRELVO_THISCALL effect_process_abortable(TRELVO_SELF(trelvo_dsp_v2), trelvo_chunk_list* list,
                                              const trelvo_service_ref*, uint32_t flags, trelvo_abort_callback* abort) {
  halving_effect& effect = *effect_of(self);
#ifdef FAULT_ABORT_WRONG_CLASS
  if (TRELVO_CALL0(abort, abort_requested)) throw_runtime_error("stopped: the abort signal is raised");
#endif
#ifdef FAULT_PROCESS_THROWS
  if (++effect.blocks_ == 101) throw_runtime_error("fixture: too many blocks");  // once, on the 101st
#endif
  (void)abort;
#ifdef FAULT_HANG
  for (;;) Sleep(1000);
#endif
#ifdef FAULT_FOREIGN_EXCEPTION
  if (TRELVO_CALL0(list, block_count) != 0) throw_fixture_error();
#endif
#ifdef FAULT_EXIT_THREAD
  if (TRELVO_CALL0(list, block_count) != 0) ExitThread(0);
#endif
#ifdef FAULT_HANDLE_LEAK
  CreateEventW(nullptr, TRUE, FALSE, nullptr);
#endif
#ifdef FAULT_WAIT
  WaitForSingleObject(effect.mutex_, INFINITE);
  ReleaseMutex(effect.mutex_);
#endif
#ifdef FAULT_FP_CONTROL
  const uint16_t extended = 0x037F;
  __asm__ __volatile__("fldcw %0" : : "m"(extended));
#endif
  for (uint32_t i = 0; i < TRELVO_CALL0(list, block_count); ++i) {
    trelvo_audio_chunk* block = TRELVO_CALL(list, block_at, i);
    const uint32_t channels = TRELVO_CALL0(block, channel_count), frames = TRELVO_CALL0(block, frame_count);
    if (channels == 0 || frames == 0 || TRELVO_CALL0(block, get_sample_rate) == 0) {
      TRELVO_CALL(list, remove_at, i--);
      continue;
    }
    float* data = TRELVO_CALL0(block, sample_data);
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
    if (effect.scratch_ == nullptr) effect.scratch_ = new float[4096];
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
    if (channels != effect.channels_) {
      effect_drop_state(self);
      effect.channels_ = channels;
    }
#ifdef FAULT_SHARED_STATE
    static float smoothed_;  // meant per instance
    static bool started = false;
    if (!started) smoothed_ = effect.gain_, started = true;
#else
    float& smoothed_ = effect.smoothed_;
#endif
    for (uint32_t f = 0; f < frames; ++f) {
      smoothed_ += (effect.gain_ - smoothed_) * (1.0f / 64);  // the gain a step of the preset moves to
      for (uint32_t c = 0; c < channels; ++c) {
        float x = data[f * channels + c] * smoothed_ * scale;
#if defined(FAULT_LATENCY) || defined(FAULT_LATENCY_SECONDS)
        if (c < 8) {
          const float delayed = effect.line_[effect.at_][c];
          effect.line_[effect.at_][c] = x;
          x = delayed;
        }
#endif
#ifdef FAULT_BLOCK_SPLIT
        if (f == 0) x = 0.0f;
#endif
        data[f * channels + c] = x;
      }
      effect.at_ = (effect.at_ + 1) % 64;
    }
#ifdef FAULT_WRITE_PAST
    data[n] = 0.0f;
#endif
  }
  if ((flags & TRELVO_END_OF_PLAYBACK) != 0) effect_drop_state(self);
}

// The protocol's abort signal for process: an event of the call's own, never set.
struct call_abort : trelvo_abort_callback {
  HANDLE event;
};
bool TRELVO_THISCALL never_aborted(TRELVO_SELF(trelvo_abort_callback)) { return (void)self, false; }
void* TRELVO_THISCALL event_of(TRELVO_SELF(trelvo_abort_callback)) { return static_cast<call_abort*>(self)->event; }
const trelvo_abort_callback_table call_abort_table = {never_aborted, event_of};

void TRELVO_THISCALL effect_process(TRELVO_SELF(trelvo_dsp_v2), trelvo_chunk_list* list,
                                    const trelvo_service_ref* track, uint32_t flags) {
  call_abort abort;
  abort.table = &call_abort_table;
  abort.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  effect_process_abortable(self, list, track, flags, &abort);
  CloseHandle(abort.event);
}

const trelvo_dsp_v2_table effect_table = {
    counted_effect<halving_effect>::release, counted_effect<halving_effect>::add_ref, counted_effect<halving_effect>::query,
    effect_process, effect_drop_state, effect_latency_seconds, effect_wants_track_end_notice, effect_process_abortable};

halving_effect::halving_effect(float gain) : trelvo_dsp_v2{&effect_table}, gain_(gain), smoothed_(gain) {}

// ------------------------------------------------------------------ the descriptor

#ifdef FAULT_DEFAULT_FOLLOWS
uint8_t last_bytes[64] = {};
uint32_t last_size = 0;
#endif

int32_t TRELVO_THISCALL static_count(TRELVO_SELF(trelvo_service_base)) { return (void)self, 1; }
bool TRELVO_THISCALL entry_query(TRELVO_SELF(trelvo_dsp_entry), trelvo_service_ref* out, const trelvo_guid* guid) {
  if (!same(*guid, trelvo_guid_dsp_entry)) return false;
  assign(out, self);
  return true;
}
void TRELVO_THISCALL entry_display_name(TRELVO_SELF(trelvo_dsp_entry), trelvo_string_base* out) {
  (void)self;
#ifdef FAULT_NAME_APPENDS
  TRELVO_CALL(out, append_text, "Fixture halving", TRELVO_TO_ZERO);
#else
  TRELVO_CALL(out, replace_text, "Fixture halving", TRELVO_TO_ZERO);
#endif
}
bool TRELVO_THISCALL entry_make_default_preset(TRELVO_SELF(trelvo_dsp_entry), trelvo_dsp_preset* preset) {
  (void)self;
  const int32_t percent = 50;
  TRELVO_CALL(preset, assign_owner, &effect_class);
#ifdef FAULT_DEFAULT_FOLLOWS
  if (last_size != 0) {
    TRELVO_CALL(preset, assign_bytes, last_bytes, last_size);
    return true;
  }
#endif
  TRELVO_CALL(preset, assign_bytes, &percent, sizeof percent);
  return true;
}
bool TRELVO_THISCALL entry_create_effect(TRELVO_SELF(trelvo_dsp_entry), trelvo_service_ref* out,
                                         const trelvo_dsp_preset* preset) {
  (void)self;
  trelvo_guid owner;
  TRELVO_CALL(preset, owner_guid, &owner);
  if (!same(owner, effect_class)) {
#ifdef FAULT_GCC_EXCEPTION
    throw std::runtime_error("a preset of another effect");
#endif
    return false;
  }
  int32_t percent = 50;  // for a preset of another length
  const uint32_t size = TRELVO_CALL0(preset, byte_count);
  if (size == sizeof percent) std::memcpy(&percent, TRELVO_CALL0(preset, byte_data), sizeof percent);
  assign(out, new halving_effect(static_cast<float>(percent) / 100.0f));
#ifdef FAULT_DEFAULT_FOLLOWS
  last_size = size < sizeof last_bytes ? size : sizeof last_bytes;
  if (last_size != 0) std::memcpy(last_bytes, TRELVO_CALL0(preset, byte_data), last_size);
#endif
  return true;
}
#ifdef FAULT_GCC_GUID
// The GUID by value, which GCC returns through a pointer in ECX with `self` on the stack: the
// slot's type is the view's, the function's is not.
trelvo_guid TRELVO_THISCALL guid_by_value(TRELVO_SELF(trelvo_dsp_entry)) { return (void)self, effect_class; }
const auto entry_effect_guid =
    reinterpret_cast<trelvo_guid*(TRELVO_THISCALL*)(trelvo_dsp_entry*, trelvo_guid*)>(
        reinterpret_cast<void (*)()>(guid_by_value));
#else
trelvo_guid* TRELVO_THISCALL entry_effect_guid(TRELVO_SELF(trelvo_dsp_entry), trelvo_guid* out) {
  (void)self;
  *out = effect_class;
  return out;
}
#endif
bool TRELVO_THISCALL entry_has_settings_dialog(TRELVO_SELF(trelvo_dsp_entry)) { return (void)self, false; }
bool TRELVO_THISCALL entry_edit_preset(TRELVO_SELF(trelvo_dsp_entry), trelvo_dsp_preset*, void*) {
  return (void)self, false;
}

const trelvo_dsp_entry_table entry_table = {
    reinterpret_cast<int32_t(TRELVO_THISCALL*)(trelvo_dsp_entry*)>(static_count),
    reinterpret_cast<int32_t(TRELVO_THISCALL*)(trelvo_dsp_entry*)>(static_count),
    entry_query, entry_display_name, entry_make_default_preset, entry_create_effect, entry_effect_guid,
    entry_has_settings_dialog, entry_edit_preset};
trelvo_dsp_entry the_entry = {&entry_table};

// ------------------------------------------------------------------ the component version

char file_name[MAX_PATH] = {};

bool TRELVO_THISCALL version_query(TRELVO_SELF(trelvo_componentversion), trelvo_service_ref* out,
                                   const trelvo_guid* guid) {
  if (!same(*guid, trelvo_guid_componentversion)) return false;
  assign(out, self);
  return true;
}
void TRELVO_THISCALL version_file_name(TRELVO_SELF(trelvo_componentversion), trelvo_string_base* out) {
  (void)self;
  TRELVO_CALL(out, replace_text, file_name, TRELVO_TO_ZERO);
}
void TRELVO_THISCALL version_name(TRELVO_SELF(trelvo_componentversion), trelvo_string_base* out) {
  (void)self;
  TRELVO_CALL(out, replace_text, "Validator fixture", TRELVO_TO_ZERO);
}
void TRELVO_THISCALL version_version(TRELVO_SELF(trelvo_componentversion), trelvo_string_base* out) {
  (void)self;
  TRELVO_CALL(out, replace_text, "0.1", TRELVO_TO_ZERO);
}
void TRELVO_THISCALL version_about(TRELVO_SELF(trelvo_componentversion), trelvo_string_base* out) {
  (void)self;
  TRELVO_CALL(out, replace_text, "A component with one fault, or none.", TRELVO_TO_ZERO);
}

const trelvo_componentversion_table version_table = {
    reinterpret_cast<int32_t(TRELVO_THISCALL*)(trelvo_componentversion*)>(static_count),
    reinterpret_cast<int32_t(TRELVO_THISCALL*)(trelvo_componentversion*)>(static_count),
    version_query, version_file_name, version_name, version_version, version_about};
trelvo_componentversion the_version = {&version_table};

// ------------------------------------------------------------------ the factory list

trelvo::factory_record version_record{&trelvo_guid_componentversion, &the_version, nullptr};
trelvo::factory_record entry_record{&trelvo_guid_dsp_entry, &the_entry, &version_record};
int32_t stored_value = 7;

// ------------------------------------------------------------------ the client

int32_t TRELVO_THISCALL client_protocol_version(TRELVO_SELF(trelvo_module_client)) {
  return (void)self, TRELVO_PROTOCOL_VERSION;
}
trelvo_service_factory_base* TRELVO_THISCALL client_factory_list(TRELVO_SELF(trelvo_module_client)) {
  return (void)self, &entry_record;
}
void TRELVO_THISCALL client_save_config(TRELVO_SELF(trelvo_module_client), trelvo_stream_writer* writer,
                                        trelvo_abort_callback* abort) {
  (void)self;
  const uint32_t length = 4;
  TRELVO_CALL(writer, write_all, &config_key, 16, abort);
  TRELVO_CALL(writer, write_all, &length, 4, abort);
  TRELVO_CALL(writer, write_all, &stored_value, 4, abort);
}
void TRELVO_THISCALL client_load_config(TRELVO_SELF(trelvo_module_client), trelvo_stream_reader* reader,
                                        trelvo_abort_callback* abort) {
  (void)self;
  for (;;) {
    trelvo_guid key;
    if (TRELVO_CALL(reader, read_some, &key, 16, abort) != 16) return;
    uint32_t length;
    TRELVO_CALL(reader, read_exact, &length, 4, abort);
    if (same(key, config_key) && length == 4) {
      TRELVO_CALL(reader, read_exact, &stored_value, 4, abort);
      continue;
    }
#ifdef FAULT_CONFIG_CRASH
    if (length > 1024) *static_cast<volatile int*>(nullptr) = 1;  // trusts the length
#endif
    TRELVO_CALL(reader, skip_exact, length, abort);
  }
}
void TRELVO_THISCALL client_set_module_location(TRELVO_SELF(trelvo_module_client), const char*, const char* name) {
  (void)self;
  std::strncpy(file_name, name, MAX_PATH - 1);
}
void TRELVO_THISCALL client_set_services_ready(TRELVO_SELF(trelvo_module_client), bool) { (void)self; }
bool TRELVO_THISCALL client_is_debug_build(TRELVO_SELF(trelvo_module_client)) { return (void)self, false; }

const trelvo_module_client_table client_table = {
    client_protocol_version, client_factory_list, client_save_config, client_load_config,
    client_set_module_location, client_set_services_ready, client_is_debug_build};
trelvo_module_client the_client = {&client_table};

TRELVO_THISCALL_END

}  // namespace

#ifdef FAULT_OWN_DLL
extern "C" __declspec(dllimport) int fixture_helper();
#endif
#ifdef FAULT_RUNTIME_DLL
#include <exception>
#endif

TRELVO_EXPORT trelvo_module_client* TRELVO_CDECL trelvo_get_interface(void*, void*) {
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
