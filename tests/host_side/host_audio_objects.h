#pragma once
// The host's own audio blocks, block list, presets and services, declared from the host's side
// of the protocol. They share no declaration with the module: each table is laid out here slot
// by slot as the host lays it out, so a test that hands them to the built DLL checks the
// module's idea of every slot. None has a virtual destructor (that would add slots); all are
// final and owned by value or through their own type.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/guid.h"

// One block of interleaved float audio. Its storage can be followed by guard samples that the
// module must never touch, and can be made smaller than its counts promise.
class host_chunk final {
 public:
  host_chunk() = default;
  host_chunk(const host_chunk&) = delete;
  host_chunk& operator=(const host_chunk&) = delete;

  virtual const float* sample_data() const { return capacity_ != 0 ? memory_.data() : nullptr; }  // 0
  virtual float* sample_data() { return capacity_ != 0 ? memory_.data() : nullptr; }              // 1
  virtual uint32_t sample_capacity() const { return capacity_; }                                  // 2
  virtual void resize_samples(uint32_t n) {                                                       // 3
    resizes.push_back(n);
    set_storage(n, guard_count_);
  }
  virtual uint32_t get_sample_rate() const { return rate; }                     // 4
  virtual void set_sample_rate(uint32_t r) { rate = r; }                        // 5
  virtual uint32_t channel_count() const { return channels; }                   // 6
  virtual uint32_t channel_mask() const { return mask; }                        // 7
  virtual void set_channel_layout(uint32_t count, uint32_t config) {           // 8
    channels = count;
    mask = config;
  }
  virtual uint32_t frame_count() const { return frames; }                       // 9
  virtual void set_frame_count(uint32_t count) { frames = count; }              // 10

  // Storage of `samples` followed by `guard` guard samples; counts set independently.
  void set(const std::vector<float>& samples, uint32_t frame_count, uint32_t channel_count, uint32_t sample_rate,
           uint32_t channel_mask, uint32_t guard = 16) {
    set_storage(static_cast<uint32_t>(samples.size()), guard);
    if (!samples.empty()) std::memcpy(memory_.data(), samples.data(), samples.size() * sizeof(float));
    frames = frame_count;
    channels = channel_count;
    rate = sample_rate;
    mask = channel_mask;
  }
  std::vector<float> samples() const {
    return std::vector<float>(memory_.begin(), memory_.begin() + static_cast<std::ptrdiff_t>(capacity_));
  }
  // Whether every guard sample still holds its pattern.
  bool guard_intact() const {
    for (uint32_t i = capacity_; i < memory_.size(); ++i) {
      uint32_t b;
      std::memcpy(&b, &memory_[i], sizeof b);
      if (b != guard_pattern) return false;
    }
    return true;
  }

  uint32_t rate = 0, channels = 0, mask = 0, frames = 0;
  std::vector<uint32_t> resizes;

 private:
  static constexpr uint32_t guard_pattern = 0x7FC0DEADu;  // a quiet NaN nobody computes

  void set_storage(uint32_t n, uint32_t guard) {
    std::vector<float> kept(memory_.begin(), memory_.begin() + static_cast<std::ptrdiff_t>(capacity_ < n ? capacity_ : n));
    kept.resize(static_cast<std::size_t>(n) + guard);
    for (uint32_t i = n; i < n + guard; ++i) std::memcpy(&kept[i], &guard_pattern, sizeof guard_pattern);
    memory_.swap(kept);
    capacity_ = n;
    guard_count_ = guard;
  }

  std::vector<float> memory_;
  uint32_t capacity_ = 0;
  uint32_t guard_count_ = 16;
};

// The ordered list of blocks for one processing call.
class host_chunk_list final {
 public:
  host_chunk_list() = default;
  host_chunk_list(const host_chunk_list&) = delete;
  host_chunk_list& operator=(const host_chunk_list&) = delete;

  virtual uint32_t block_count() {  // 0
    ++count_calls;
    return static_cast<uint32_t>(blocks.size());
  }
  virtual host_chunk* block_at(uint32_t index) {  // 1
    return index < blocks.size() ? blocks[index].get() : nullptr;
  }
  virtual void remove_at(uint32_t index) {  // 2
    removed.push_back(index);
    if (index < blocks.size()) blocks.erase(blocks.begin() + index);
  }
  virtual void fourth_operation() { ++fourth_calls; }  // 3: the module never calls it
  virtual host_chunk* insert_at(uint32_t index, uint32_t size_hint) {  // 4
    inserted.push_back(index);
    hints.push_back(size_hint);
    if (index > blocks.size()) return nullptr;
    blocks.insert(blocks.begin() + index, std::make_unique<host_chunk>());
    return blocks[index].get();
  }

  host_chunk& add(const std::vector<float>& samples, uint32_t frames, uint32_t channels, uint32_t rate,
                  uint32_t mask) {
    blocks.push_back(std::make_unique<host_chunk>());
    blocks.back()->set(samples, frames, channels, rate, mask);
    return *blocks.back();
  }
  host_chunk& at(std::size_t i) { return *blocks.at(i); }

  std::vector<std::unique_ptr<host_chunk>> blocks;
  std::vector<uint32_t> removed, inserted, hints;
  int count_calls = 0;
  int fourth_calls = 0;
};

// A preset: owner GUID and bytes. Counts the writes the module makes.
class host_preset final {
 public:
  host_preset() = default;
  host_preset(const GUID& g, std::vector<uint8_t> b) : owner(g), bytes(std::move(b)) {}
  host_preset(const host_preset&) = delete;
  host_preset& operator=(const host_preset&) = delete;

  virtual GUID* owner_guid(GUID* out) const {  // 0: a result pointer, returned again
    *out = owner;
    return out;
  }
  virtual void assign_owner(const GUID& g) {                                       // 1
    ++writes;
    owner = g;
  }
  virtual const uint8_t* byte_data() const { return bytes.empty() ? nullptr : bytes.data(); }  // 2
  virtual uint32_t byte_count() const { return static_cast<uint32_t>(bytes.size()); }         // 3
  virtual void assign_bytes(const void* data, uint32_t size) {                                 // 4
    ++writes;
    const auto* b = static_cast<const uint8_t*>(data);
    bytes.assign(b, b + size);
  }
  virtual void read_bytes_from(void* /*reader*/, uint32_t /*size*/, void* /*abort*/) { ++stream_reads; }  // 5

  GUID owner{};
  std::vector<uint8_t> bytes;
  int writes = 0;
  int stream_reads = 0;
};

// A counted service of the host's own (a track handle, or whatever a reference held before):
// release, add_ref, query. Counts every call.
class host_service final {
 public:
  virtual int32_t release() { return ++releases, --count; }                        // 0
  virtual int32_t add_ref() { return ++add_refs, ++count; }                        // 1
  virtual bool query(void** /*out*/, const GUID& /*guid*/) { return ++queries, false; }  // 2

  int32_t count = 1;
  int releases = 0, add_refs = 0, queries = 0;
  int calls() const { return releases + add_refs + queries; }
};
