#pragma once
// The component's interfaces as a player declares them: plain C++ classes with their virtual
// operations in table order, compiled with Microsoft's conventions (thiscall, aggregates
// returned through a hidden pointer after `this`, overloads of one name grouped in reverse).
// Nothing here is shared with the component's own sources. No interface has a virtual
// destructor: that would add slots.

#include "tests/msvc_host/platform.h"

struct GUID {
  uint32_t data1;
  uint16_t data2, data3;
  uint8_t data4[8];
};
inline bool operator==(const GUID& a, const GUID& b) { return memcmp(&a, &b, sizeof a) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

namespace guids {
constexpr GUID componentversion = {0x10BB3EBD, 0xDDF7, 0x4975, {0xA3, 0xCC, 0x23, 0x08, 0x48, 0x29, 0x45, 0x3E}};
constexpr GUID dsp_entry = {0x0D048731, 0x8AA8, 0x4704, {0x8A, 0xD6, 0x18, 0x9E, 0x24, 0xD4, 0x8C, 0x88}};
constexpr GUID dsp_entry_v2 = {0x9EC5D45E, 0x10F5, 0x46A7, {0x95, 0x46, 0xF3, 0xAC, 0xEC, 0x68, 0xB1, 0x49}};
constexpr GUID dsp = {0x2A42AFEA, 0x940B, 0x455B, {0xAE, 0xFF, 0xCF, 0xDA, 0xCA, 0xF5, 0x2A, 0xFF}};
constexpr GUID dsp_v2 = {0x9FB1DA49, 0xAF6F, 0x4FD2, {0x9C, 0x73, 0x48, 0xA8, 0xA1, 0x09, 0x00, 0x3B}};
// The two effect classes.
constexpr GUID with_presets = {0x7F6BAF16, 0x1B65, 0x40A4, {0x09, 0x99, 0x73, 0x60, 0xA7, 0x53, 0x73, 0x6F}};
constexpr GUID without_presets = {0x22BA0124, 0x5DDB, 0x42EE, {0xB5, 0x2A, 0xC9, 0x33, 0x89, 0x5A, 0xF0, 0x99}};
}  // namespace guids

class service_base;
class string_base;
class audio_chunk;
class dsp_preset;
class stream_reader;
class stream_writer;
class abort_callback;
class preset_edit_callback;

// A counted reference as it crosses the boundary: one pointer, assigned by the callee.
struct service_ref {
  service_base* object;
};

class service_base {
 public:
  virtual int32_t release() = 0;
  virtual int32_t add_ref() = 0;
  virtual bool query(service_ref& out, const GUID& guid) = 0;
};

// The registration record the host walks: table, next, class GUID.
class service_factory_base {
 public:
  virtual void create_instance(service_ref& out) = 0;
  service_factory_base* next;
  const GUID* service_class_guid;
};

class module_client {
 public:
  virtual int32_t protocol_version() = 0;
  virtual service_factory_base* get_factory_list() = 0;
  virtual void save_config(stream_writer* writer, abort_callback& abort) = 0;
  virtual void load_config(stream_reader* reader, abort_callback& abort) = 0;
  virtual void set_module_location(const char* path, const char* file_name) = 0;
  virtual void set_services_ready(bool ready) = 0;
  virtual bool is_debug_build() = 0;
};
typedef module_client*(__cdecl* trelvo_get_interface_fn)(void* host_api, HMODULE instance);

class string_receiver {
 public:
  virtual void append_text(const char* text, uint32_t length) = 0;
};
class string_base : public string_receiver {
 public:
  virtual const char* text_pointer() = 0;
  virtual void replace_text(const char* text, uint32_t length) = 0;
  virtual void shorten_to(uint32_t length) = 0;
  virtual uint32_t byte_length() = 0;
  virtual char* open_write_buffer(uint32_t length) = 0;
  virtual void close_write_buffer() = 0;
};

class componentversion : public service_base {
 public:
  virtual void report_file_name(string_base& out) = 0;
  virtual void report_name(string_base& out) = 0;
  virtual void report_version(string_base& out) = 0;
  virtual void report_about_text(string_base& out) = 0;
};

// Under these conventions the two sample_data overloads take slots 0 (writable) and 1
// (read-only), the reverse of their declaration order; both hand out the same pointer.
class audio_chunk {
 public:
  virtual const float* sample_data() const = 0;
  virtual float* sample_data() = 0;
  virtual uint32_t sample_capacity() const = 0;
  virtual void resize_samples(uint32_t count) = 0;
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
  virtual void unused_operation() = 0;  // never called by the component
  virtual audio_chunk* insert_at(uint32_t index, uint32_t size_hint) = 0;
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
  virtual GUID owner_guid() const = 0;
  virtual void assign_owner(const GUID& owner) = 0;
  virtual const uint8_t* byte_data() const = 0;
  virtual uint32_t byte_count() const = 0;
  virtual void assign_bytes(const void* bytes, uint32_t size) = 0;
  virtual void read_bytes_from(stream_reader& reader, uint32_t size, abort_callback& abort) = 0;
};

class preset_edit_callback {
 public:
  virtual void preset_changed(const dsp_preset& preset) = 0;
};

// The player's handle on the track being played: passed through, never called.
class track_handle : public service_base {};

class dsp : public service_base {
 public:
  static constexpr uint32_t end_of_track = 1, end_of_playback = 2;
  virtual void process(chunk_list& list, const service_ref& track, uint32_t flags) = 0;
  virtual void drop_state() = 0;
  virtual double latency_seconds() = 0;
  virtual bool wants_track_end_notice() = 0;
};
class dsp_v2 : public dsp {
 public:
  virtual void process_abortable(chunk_list& list, const service_ref& track, uint32_t flags,
                                 abort_callback& abort) = 0;
};

class dsp_entry : public service_base {
 public:
  virtual void display_name(string_base& out) = 0;
  virtual bool make_default_preset(dsp_preset& preset) = 0;
  virtual bool create_effect(service_ref& out, const dsp_preset& preset) = 0;
  virtual GUID effect_guid() = 0;
  virtual bool has_settings_dialog() = 0;
  virtual bool edit_preset(dsp_preset& preset, HWND parent) = 0;
};
class dsp_entry_v2 : public dsp_entry {
 public:
  virtual void edit_preset_live(const dsp_preset& preset, HWND parent, preset_edit_callback& callback) = 0;
};

// The table pointer of an object: the component must never change one.
inline const void* table_of(const void* object) { return *static_cast<const void* const*>(object); }
