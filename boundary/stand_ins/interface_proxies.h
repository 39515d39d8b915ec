#pragma once
// Stand-ins for the host's objects, as the module reaches them (host_object.h): each implements
// an interface by calling the same operation of the host's object through Policy::invoke, which
// turns what the host throws into an exception of the module (module_boundary::call_host), or
// Policy::invoke_nothrow for the operations that the interface says never throw.
//
// A host object that the module hands back to the host (the abort signal to the host's reader,
// the reader to the host's preset, ...) goes back as the host's own pointer, not as its
// stand-in: what the module passes on is looked at with original().

#include <cstdint>
#include <cstring>

#include "audio/abort_callback.h"
#include "audio/audio_chunk.h"
#include "audio/dsp_preset.h"
#include "foundation/string_base.h"
#include "host/host_objects.h"

namespace interface_proxies {

// Whether `object` is a stand-in of class P. P is final, so its objects and only they carry P's
// table pointer; the first word of any object with a table, of either compiler, is that pointer.
template <typename P, typename I>
bool is_stand_in(const I& object) {
  static const P sample{};  // never called: only its table pointer is read
  const void* table[2];
  std::memcpy(&table[0], static_cast<const void*>(&object), sizeof table[0]);
  std::memcpy(&table[1], static_cast<const void*>(&sample), sizeof table[1]);
  return table[0] == table[1];
}

// What is passed on for `object`: the other side's own object when it is a stand-in of class P,
// else `object` itself.
template <typename P, typename I>
I& original(I& object) {
  return is_stand_in<P>(object) ? static_cast<const P&>(object).target() : object;
}

template <typename Policy>
class abort_proxy final : public trelvo_io::abort_callback {
 public:
  abort_proxy() = default;
  explicit abort_proxy(trelvo_io::abort_callback& target) : target_(&target) {}
  bool abort_requested() override {
    return Policy::invoke_nothrow([&] { return target_->abort_requested(); });
  }
  HANDLE abort_event() override {
    return Policy::invoke_nothrow([&] { return target_->abort_event(); });
  }
  trelvo_io::abort_callback& target() const { return *target_; }

 private:
  trelvo_io::abort_callback* target_ = nullptr;
};

template <typename Policy>
class chunk_proxy final : public audio_chunk {
 public:
  chunk_proxy() = default;
  void bind(audio_chunk* target) { target_ = target; }

  const float* sample_data() const override {
    return Policy::invoke_nothrow([&] { return static_cast<const audio_chunk*>(target_)->sample_data(); });
  }
  float* sample_data() override {
    return Policy::invoke_nothrow([&] { return target_->sample_data(); });
  }
  uint32_t sample_capacity() const override {
    return Policy::invoke_nothrow([&] { return target_->sample_capacity(); });
  }
  void resize_samples(uint32_t n) override {
    Policy::invoke([&] { target_->resize_samples(n); });
  }
  uint32_t get_sample_rate() const override {
    return Policy::invoke_nothrow([&] { return target_->get_sample_rate(); });
  }
  void set_sample_rate(uint32_t rate) override {
    Policy::invoke([&] { target_->set_sample_rate(rate); });
  }
  uint32_t channel_count() const override {
    return Policy::invoke_nothrow([&] { return target_->channel_count(); });
  }
  uint32_t channel_mask() const override {
    return Policy::invoke_nothrow([&] { return target_->channel_mask(); });
  }
  void set_channel_layout(uint32_t count, uint32_t config) override {
    Policy::invoke([&] { target_->set_channel_layout(count, config); });
  }
  uint32_t frame_count() const override {
    return Policy::invoke_nothrow([&] { return target_->frame_count(); });
  }
  void set_frame_count(uint32_t count) override {
    Policy::invoke([&] { target_->set_frame_count(count); });
  }

 private:
  audio_chunk* target_ = nullptr;
};

// The blocks it hands out are stand-ins too: the one of the latest block_at and the one of the
// latest insert_at, each valid until the next call of the same kind (the effect base holds no
// more than one of each).
template <typename Policy>
class chunk_list_proxy final : public chunk_list {
 public:
  explicit chunk_list_proxy(chunk_list& target) : target_(&target) {}
  uint32_t block_count() override {
    return Policy::invoke([&] { return target_->block_count(); });
  }
  audio_chunk* block_at(uint32_t index) override {
    return stand_in(current_, Policy::invoke([&] { return target_->block_at(index); }));
  }
  void remove_at(uint32_t index) override {
    Policy::invoke([&] { target_->remove_at(index); });
  }
  void unused_operation() override {
    Policy::invoke([&] { target_->unused_operation(); });
  }
  audio_chunk* insert_at(uint32_t index, uint32_t size_hint) override {
    return stand_in(inserted_, Policy::invoke([&] { return target_->insert_at(index, size_hint); }));
  }

 private:
  static audio_chunk* stand_in(chunk_proxy<Policy>& proxy, audio_chunk* block) {
    if (block == nullptr) return nullptr;
    proxy.bind(block);
    return &proxy;
  }
  chunk_list* target_;
  chunk_proxy<Policy> current_;
  chunk_proxy<Policy> inserted_;
};

template <typename Policy>
class reader_proxy final : public stream_reader {
 public:
  reader_proxy() = default;
  explicit reader_proxy(stream_reader& target) : target_(&target) {}
  uint32_t read_some(void* buffer, uint32_t size, trelvo_io::abort_callback& abort) override {
    trelvo_io::abort_callback& a = original<abort_proxy<Policy>>(abort);
    return Policy::invoke([&] { return target_->read_some(buffer, size, a); });
  }
  void read_exact(void* buffer, uint32_t size, trelvo_io::abort_callback& abort) override {
    trelvo_io::abort_callback& a = original<abort_proxy<Policy>>(abort);
    Policy::invoke([&] { target_->read_exact(buffer, size, a); });
  }
  uint64_t skip_some(uint64_t count, trelvo_io::abort_callback& abort) override {
    trelvo_io::abort_callback& a = original<abort_proxy<Policy>>(abort);
    return Policy::invoke([&] { return target_->skip_some(count, a); });
  }
  void skip_exact(uint64_t count, trelvo_io::abort_callback& abort) override {
    trelvo_io::abort_callback& a = original<abort_proxy<Policy>>(abort);
    Policy::invoke([&] { target_->skip_exact(count, a); });
  }
  stream_reader& target() const { return *target_; }

 private:
  stream_reader* target_ = nullptr;
};

template <typename Policy>
class writer_proxy final : public stream_writer {
 public:
  writer_proxy() = default;
  explicit writer_proxy(stream_writer& target) : target_(&target) {}
  void write_all(const void* data, uint32_t size, trelvo_io::abort_callback& abort) override {
    trelvo_io::abort_callback& a = original<abort_proxy<Policy>>(abort);
    Policy::invoke([&] { target_->write_all(data, size, a); });
  }
  stream_writer& target() const { return *target_; }

 private:
  stream_writer* target_ = nullptr;
};

template <typename Policy>
class string_proxy final : public corvil::string_base {
 public:
  explicit string_proxy(corvil::string_base& target) : target_(&target) {}
  void append_text(const char* text, uint32_t length) override {
    Policy::invoke([&] { target_->append_text(text, length); });
  }
  const char* text_pointer() const override {
    return Policy::invoke([&] { return target_->text_pointer(); });
  }
  void replace_text(const char* text, uint32_t length) override {
    Policy::invoke([&] { target_->replace_text(text, length); });
  }
  void shorten_to(uint32_t new_length) override {
    Policy::invoke([&] { target_->shorten_to(new_length); });
  }
  uint32_t byte_length() const override {
    return Policy::invoke([&] { return target_->byte_length(); });
  }
  char* open_write_buffer(uint32_t n) override {
    return Policy::invoke([&] { return target_->open_write_buffer(n); });
  }
  void close_write_buffer() override {
    Policy::invoke([&] { target_->close_write_buffer(); });
  }
  using corvil::string_base::replace_text;

 private:
  corvil::string_base* target_;
};

template <typename Policy>
class preset_proxy final : public dsp_preset {
 public:
  preset_proxy() = default;
  explicit preset_proxy(const dsp_preset& target) : target_(const_cast<dsp_preset*>(&target)) {}
  GUID* owner_guid(GUID* out) const override {
    return Policy::invoke_nothrow([&] { return target_->owner_guid(out); });
  }
  void assign_owner(const GUID& owner) override {
    Policy::invoke([&] { target_->assign_owner(owner); });
  }
  const uint8_t* byte_data() const override {
    return Policy::invoke_nothrow([&] { return static_cast<const dsp_preset*>(target_)->byte_data(); });
  }
  uint32_t byte_count() const override {
    return Policy::invoke_nothrow([&] { return target_->byte_count(); });
  }
  void assign_bytes(const void* bytes, uint32_t size) override {
    Policy::invoke([&] { target_->assign_bytes(bytes, size); });
  }
  void read_bytes_from(stream_reader& reader, uint32_t size, trelvo_io::abort_callback& abort) override {
    stream_reader& r = original<reader_proxy<Policy>>(reader);
    trelvo_io::abort_callback& a = original<abort_proxy<Policy>>(abort);
    Policy::invoke([&] { target_->read_bytes_from(r, size, a); });
  }
  dsp_preset& target() const { return *target_; }
  using dsp_preset::owner_guid;
  using dsp_preset::operator=;

 private:
  dsp_preset* target_ = nullptr;  // const operations only, when it stands for a const preset
};

template <typename Policy>
class callback_proxy final : public preset_edit_callback {
 public:
  explicit callback_proxy(preset_edit_callback& target) : target_(&target) {}
  void preset_changed(const dsp_preset& preset) override {
    const dsp_preset& p = original<preset_proxy<Policy>>(preset);
    Policy::invoke([&] { target_->preset_changed(p); });
  }

 private:
  preset_edit_callback* target_;
};

}  // namespace interface_proxies
