#pragma once
// A block list of guarded blocks (host_chunk::storage::guarded), noting what a component did
// wrong with it: for programs that check a component from the outside.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player/player_kit/host_chunk.h"
#include "host/host_objects.h"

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

  host_chunk& append() {
    blocks_.push_back(std::make_unique<host_chunk>(host_chunk::storage::guarded));
    return *blocks_.back();
  }
  host_chunk& at(std::size_t i) { return *blocks_.at(i); }
  std::size_t size() const { return blocks_.size(); }
  void clear() { blocks_.clear(); }
  // What the component did wrong with the list, if anything ("" otherwise).
  const std::string& misuse() const { return misuse_; }

 private:
  std::vector<std::unique_ptr<host_chunk>> blocks_;
  std::string misuse_;
};
