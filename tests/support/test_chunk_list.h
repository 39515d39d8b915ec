#pragma once
// A host-like chunk list over the module's own chunks, recording every call the module makes,
// and a few helpers to build and read blocks.

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/abort_callback.h"
#include "audio/audio_chunk.h"
#include "audio/audio_chunk_impl.h"
#include "host/host_objects.h"

class test_chunk_list final : public chunk_list {
 public:
  uint32_t block_count() override {
    ++count_calls;
    return static_cast<uint32_t>(blocks.size());
  }
  audio_chunk* block_at(uint32_t index) override { return blocks.at(index).get(); }
  void remove_at(uint32_t index) override {
    removed.push_back(index);
    blocks.erase(blocks.begin() + index);
  }
  void unused_operation() override { ++unused_calls; }
  audio_chunk* insert_at(uint32_t index, uint32_t size_hint) override {
    inserted.push_back(index);
    hints.push_back(size_hint);
    auto* chunk = new audio_chunk_impl;
    blocks.insert(blocks.begin() + index, std::unique_ptr<audio_chunk_impl>(chunk));
    return chunk;
  }

  // Appends a block and returns it.
  audio_chunk_impl& add(std::unique_ptr<audio_chunk_impl> chunk) {
    blocks.push_back(std::move(chunk));
    return *blocks.back();
  }
  audio_chunk_impl& at(std::size_t i) { return *blocks.at(i); }
  std::size_t size() const { return blocks.size(); }

  std::vector<std::unique_ptr<audio_chunk_impl>> blocks;
  std::vector<uint32_t> removed;
  std::vector<uint32_t> inserted;
  std::vector<uint32_t> hints;
  int count_calls = 0;
  int unused_calls = 0;
};

// A block of `frames` frames with the given samples (silence when `samples` is empty) and the
// default layout of its channel count.
inline std::unique_ptr<audio_chunk_impl> make_chunk(uint32_t frames, uint32_t channels, uint32_t rate,
                                                   const std::vector<float>& samples = {}) {
  auto chunk = std::make_unique<audio_chunk_impl>();
  chunk->fill_from(samples.empty() ? nullptr : samples.data(), frames, channels, rate,
                   audio_chunk::default_channel_mask(channels));
  return chunk;
}

// The samples a chunk's storage holds.
inline std::vector<float> samples_of(const audio_chunk& chunk) {
  const float* p = chunk.sample_data();
  return p != nullptr ? std::vector<float>(p, p + chunk.sample_capacity()) : std::vector<float>();
}

// The track holder the host hands to the processing calls: one pointer, never dereferenced.
inline const service_ref<track_handle>& no_track() {
  static const service_ref<track_handle> empty;
  return empty;
}
