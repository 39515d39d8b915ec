#pragma once
// The host's own block list, presets and services, declared from the host's side of the
// protocol. They share no declaration with the module: each table is laid out here slot by slot
// as the host lays it out, so a test that hands them to the built DLL checks the module's idea of
// every slot. None has a virtual destructor (that would add slots); all are final and owned by
// value or through their own type. The blocks are the player kit's, guarded
// (player/player_kit/host_chunk.h); chunk_slots_test.cpp holds their table to the slots the module
// calls.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/guid.h"
#include "player/player_kit/host_chunk.h"

// The ordered list of blocks for one processing call, noting every call the module makes. Its
// blocks are guarded: their storage lies between guard samples the module must never touch, and
// can be made smaller than their counts promise.
class recording_chunk_list final {
 public:
  recording_chunk_list() = default;
  recording_chunk_list(const recording_chunk_list&) = delete;
  recording_chunk_list& operator=(const recording_chunk_list&) = delete;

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
    blocks.insert(blocks.begin() + index, std::make_unique<host_chunk>(host_chunk::storage::guarded));
    return blocks[index].get();
  }

  // A block whose storage is `samples` and whose counts are set apart from it.
  host_chunk& add(const std::vector<float>& samples, uint32_t frames, uint32_t channels, uint32_t rate,
                  uint32_t mask) {
    blocks.push_back(std::make_unique<host_chunk>(host_chunk::storage::guarded));
    blocks.back()->store(samples);
    blocks.back()->set_format(frames, channels, rate, mask);
    return *blocks.back();
  }
  host_chunk& at(std::size_t i) { return *blocks.at(i); }

  std::vector<std::unique_ptr<host_chunk>> blocks;
  std::vector<uint32_t> removed, inserted, hints;
  int count_calls = 0;
  int fourth_calls = 0;
};

// A preset laid out slot by slot as a host declares it (not through the module's dsp_preset):
// owner GUID and bytes. Counts the writes the module makes.
class counting_preset final {
 public:
  counting_preset() = default;
  counting_preset(const GUID& g, std::vector<uint8_t> b) : owner(g), bytes(std::move(b)) {}
  counting_preset(const counting_preset&) = delete;
  counting_preset& operator=(const counting_preset&) = delete;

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
