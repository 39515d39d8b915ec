#pragma once
// The player's own objects (player_*), written the way a player built with Microsoft's compiler
// writes them: strings, audio blocks, block lists, presets, streams, an abort signal and a
// preset callback.
// Each can be told to throw an exception of the host's own from one operation, so that the
// exception has to pass through the component on its way back.

#include "tests/msvc_host/exceptions.h"
#include "tests/msvc_host/interfaces.h"

// ------------------------------------------------------------------ the host's exceptions

// Exception objects of the host's classes alive now; 0 again once a catch has ended, unless the
// component leaked a copy.
inline int live_host_exceptions = 0;

// A class of the host's own on std::exception. `self` is set by every constructor, so a copy
// made by its copy constructor points to itself and a copy made byte for byte does not.
class host_failure : public std::exception {
 public:
  host_failure(uint32_t code_, const char* detail_) noexcept : std::exception("host failure"), code(code_) {
    copy_text(detail, detail_);
    self = this;
    ++live_host_exceptions;
  }
  host_failure(const host_failure& other) noexcept : std::exception(other), code(other.code), self(this) {
    copy_text(detail, other.detail);
    ++live_host_exceptions;
  }
  ~host_failure() noexcept override { --live_host_exceptions; }

  uint32_t code;
  char detail[32];
  const host_failure* self;
};

// A class the component cannot know: no std::exception, nothing but data.
struct host_token {
  host_token(uint32_t serial_, double value_) noexcept : serial(serial_), value(value_), self(this) {
    ++live_host_exceptions;
  }
  host_token(const host_token& other) noexcept : serial(other.serial), value(other.value), self(this) {
    ++live_host_exceptions;
  }
  ~host_token() noexcept { --live_host_exceptions; }

  uint32_t serial;
  double value;
  const host_token* self;
};

// ------------------------------------------------------------------ strings

class player_string final : public string_base {
 public:
  player_string() = default;
  player_string(const player_string&) = delete;
  ~player_string() { ::operator delete(text_); }

  void append_text(const char* text, uint32_t length) override { put(byte_length_, text, length); }
  const char* text_pointer() override { return text_ != nullptr ? text_ : ""; }
  void replace_text(const char* text, uint32_t length) override {
    if (throw_on_replace) throw host_failure(0x51, "host string refused");
    put(0, text, length);
  }
  void shorten_to(uint32_t length) override {
    if (length < byte_length_) text_[byte_length_ = length] = 0;
  }
  uint32_t byte_length() override { return byte_length_; }
  char* open_write_buffer(uint32_t length) override {
    reserve(length + 1);
    memset(text_, 0, capacity_);
    return text_;
  }
  void close_write_buffer() override { byte_length_ = static_cast<uint32_t>(strlen(text_)); }

  bool throw_on_replace = false;

 private:
  // The text up to `length` bytes or its zero, whichever comes first, at offset `at`.
  void put(uint32_t at, const char* text, uint32_t length) {
    uint32_t n = 0;
    while (text != nullptr && n < length && text[n] != 0) ++n;
    reserve(at + n + 1);
    memcpy(text_ + at, text, n);
    byte_length_ = at + n;
    text_[byte_length_] = 0;
  }
  void reserve(uint32_t size) {
    if (size <= capacity_) return;
    char* grown = static_cast<char*>(::operator new(size));
    if (text_ != nullptr) memcpy(grown, text_, capacity_);
    ::operator delete(text_);
    text_ = grown;
    capacity_ = size;
  }

  char* text_ = nullptr;
  uint32_t capacity_ = 0, byte_length_ = 0;
};

// ------------------------------------------------------------------ audio

// Its own, not the player kit's: this host shares no code with the tree's build, so that what it
// proves holds for a player built by another compiler from the interface alone.
class player_chunk final : public audio_chunk {
 public:
  player_chunk() = default;
  player_chunk(const player_chunk&) = delete;
  ~player_chunk() { ::operator delete(samples_); }

  const float* sample_data() const override { return samples_; }
  float* sample_data() override { return samples_; }
  uint32_t sample_capacity() const override { return capacity_; }
  void resize_samples(uint32_t count) override {
    if (refuse_resize) throw host_failure(0x52, "host chunk cannot grow");
    float* resized = count != 0 ? static_cast<float*>(::operator new(count * sizeof(float))) : nullptr;
    for (uint32_t i = 0; i < count; ++i) resized[i] = i < capacity_ ? samples_[i] : 0.0f;
    ::operator delete(samples_);
    samples_ = resized;
    capacity_ = count;
  }
  uint32_t get_sample_rate() const override { return rate; }
  void set_sample_rate(uint32_t r) override { rate = r; }
  uint32_t channel_count() const override { return channels; }
  uint32_t channel_mask() const override { return mask; }
  void set_channel_layout(uint32_t count, uint32_t m) override {
    channels = count;
    mask = m;
  }
  uint32_t frame_count() const override {
    if (on_frame_count != nullptr) on_frame_count(hook_context);
    return frames;
  }
  void set_frame_count(uint32_t count) override { frames = count; }

  // Storage of frames × channels samples from `samples`, and the format.
  void set(const float* samples, uint32_t frames_, uint32_t channels_, uint32_t rate_, uint32_t mask_) {
    resize_samples(frames_ * channels_);
    memcpy(samples_, samples, capacity_ * sizeof(float));
    frames = frames_, channels = channels_, rate = rate_, mask = mask_;
  }

  uint32_t rate = 0, channels = 0, mask = 0, frames = 0;
  bool refuse_resize = false;
  // Called by frame_count, which never throws: the host's own work inside a getter.
  void (*on_frame_count)(void* context) = nullptr;
  void* hook_context = nullptr;

 private:
  float* samples_ = nullptr;
  uint32_t capacity_ = 0;
};

class player_chunk_list final : public chunk_list {
 public:
  static constexpr uint32_t max_blocks = 16;

  player_chunk_list() = default;
  player_chunk_list(const player_chunk_list&) = delete;
  ~player_chunk_list() {
    for (uint32_t i = 0; i < count_; ++i) delete blocks_[i];
  }

  uint32_t block_count() override {
    if (throw_on_count) throw host_token(0x53, 2.5);
    return count_;
  }
  audio_chunk* block_at(uint32_t index) override {
    if (index == null_block_index) return nullptr;
    return index < count_ ? blocks_[index] : nullptr;
  }
  void remove_at(uint32_t index) override {
    if (index >= count_) return;
    delete blocks_[index];
    for (uint32_t i = index; i + 1 < count_; ++i) blocks_[i] = blocks_[i + 1];
    --count_;
  }
  void unused_operation() override { ++unused_calls; }
  audio_chunk* insert_at(uint32_t index, uint32_t size_hint) override {
    hints[hint_count++ % max_blocks] = size_hint;
    if (index > count_ || count_ == max_blocks) return nullptr;
    for (uint32_t i = count_; i > index; --i) blocks_[i] = blocks_[i - 1];
    blocks_[index] = new player_chunk;
    blocks_[index]->refuse_resize = inserted_blocks_refuse_resize;
    ++count_;
    return blocks_[index];
  }

  player_chunk& add(const float* samples, uint32_t frames, uint32_t channels, uint32_t rate, uint32_t mask) {
    player_chunk* chunk = new player_chunk;
    chunk->set(samples, frames, channels, rate, mask);
    blocks_[count_++] = chunk;
    return *chunk;
  }
  player_chunk& at(uint32_t index) { return *blocks_[index]; }
  uint32_t count() const { return count_; }

  uint32_t null_block_index = 0xFFFFFFFF;  // block_at hands out null here
  bool throw_on_count = false;
  bool inserted_blocks_refuse_resize = false;
  int unused_calls = 0;
  uint32_t hints[max_blocks] = {};
  uint32_t hint_count = 0;

 private:
  player_chunk* blocks_[max_blocks] = {};
  uint32_t count_ = 0;
};

// ------------------------------------------------------------------ presets

class player_preset final : public dsp_preset {
 public:
  static constexpr uint32_t max_bytes = 64;

  player_preset(const GUID& owner_, const void* bytes, uint32_t size) : owner(owner_) { set_bytes(bytes, size); }
  // A preset holding a 32-bit little-endian percentage.
  player_preset(const GUID& owner_, int32_t percent) : owner(owner_) { set_bytes(&percent, 4); }
  player_preset(const player_preset&) = delete;

  GUID owner_guid() const override { return owner; }
  void assign_owner(const GUID& g) override {
    ++writes;
    owner = g;
  }
  const uint8_t* byte_data() const override { return size_ != 0 ? bytes_ : nullptr; }
  uint32_t byte_count() const override { return size_; }
  void assign_bytes(const void* bytes, uint32_t size) override {
    ++writes;
    set_bytes(bytes, size);
  }
  void read_bytes_from(stream_reader& reader, uint32_t size, abort_callback& abort) override {
    size_ = size < max_bytes ? size : max_bytes;
    if (size_ != 0) reader.read_exact(bytes_, size_, abort);
  }
  // The data read as a 32-bit percentage, or a marker when it is not 4 bytes.
  int32_t percent() const {
    int32_t p = -99999;
    if (size_ == 4) memcpy(&p, bytes_, 4);
    return p;
  }

  GUID owner;
  int writes = 0;  // by the component

 private:
  void set_bytes(const void* bytes, uint32_t size) {
    size_ = size < max_bytes ? size : max_bytes;
    if (size_ != 0) memcpy(bytes_, bytes, size_);
  }

  uint8_t bytes_[max_bytes] = {};
  uint32_t size_ = 0;
};

// ------------------------------------------------------------------ streams and signals

class player_abort final : public abort_callback {
 public:
  player_abort() : event_(CreateEventW(nullptr, 1, 0, nullptr)) {}
  player_abort(const player_abort&) = delete;
  ~player_abort() { CloseHandle(event_); }
  bool abort_requested() override { return false; }
  HANDLE abort_event() override { return event_; }

 private:
  HANDLE event_;
};

// Counts the calls that carry an abort signal, and those whose signal is not `expected` (the
// host's own, which the component must hand back as it got it).
struct abort_record {
  const abort_callback* expected = nullptr;
  int calls = 0;
  int other_signals = 0;
  void note(const abort_callback& abort) {
    ++calls;
    if (&abort != expected) ++other_signals;
  }
};

// Reads from bytes the host holds. Can throw a data error of its own from read_some.
class player_reader final : public stream_reader {
 public:
  player_reader(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}
  uint32_t read_some(void* buffer, uint32_t size, abort_callback& abort) override {
    signals.note(abort);
    if (throw_on_read) throw trelvo_io::exception_io_data("host stream: bad sector");
    const uint32_t n = size < size_ - position ? size : size_ - position;
    memcpy(buffer, data_ + position, n);
    position += n;
    return n;
  }
  void read_exact(void* buffer, uint32_t size, abort_callback& abort) override {
    if (read_some(buffer, size, abort) != size) throw trelvo_io::exception_io_data_truncation();
  }
  uint64_t skip_some(uint64_t count, abort_callback& abort) override {
    signals.note(abort);
    last_skip_request = count;
    const uint64_t left = size_ - position;
    const uint64_t n = count < left ? count : left;
    position += static_cast<uint32_t>(n);
    return n;
  }
  void skip_exact(uint64_t count, abort_callback& abort) override {
    if (skip_some(count, abort) != count) throw trelvo_io::exception_io_data_truncation();
  }

  uint32_t position = 0;
  uint64_t last_skip_request = 0;
  bool throw_on_read = false;
  abort_record signals;

 private:
  const uint8_t* data_;
  uint32_t size_;
};

class player_writer final : public stream_writer {
 public:
  void write_all(const void*, uint32_t size, abort_callback& abort) override {
    signals.note(abort);
    written += size;
  }
  uint32_t written = 0;
  abort_record signals;
};

// Records the percentages of the presets it receives; throws on the call numbered `throw_at`.
class player_callback final : public preset_edit_callback {
 public:
  static constexpr int max_calls = 16;
  void preset_changed(const dsp_preset& preset) override {
    const int call = calls++;
    if (call < max_calls) {
      int32_t p = -99999;
      if (preset.byte_count() == 4) memcpy(&p, preset.byte_data(), 4);
      percents[call] = p;
      presets[call] = &preset;
      const void* table = table_of(&preset);
      owners[call] = preset.owner_guid();
      table_changes += table_of(&preset) != table;
    }
    if (call == throw_at) throw host_failure(0x54, "host callback refused");
  }
  int calls = 0;
  int throw_at = -1;
  int table_changes = 0;  // of the component's presets, by their owner_guid
  int32_t percents[max_calls] = {};
  const dsp_preset* presets[max_calls] = {};
  GUID owners[max_calls] = {};
};
