/*
 * Checks the indices a component passes and keeps each mistake as text in misuse_ before throwing
 * it as a host_error, so a checking program can still read it through misuse() after the call.
 */
#include "player/player_kit/guarded_list.h"

#include <memory>
#include <string>

#include "boundary/player_side/host_boundary.h"
#include "player/player_kit/host_error.h"

audio_chunk* guarded_list::block_at(uint32_t index) {
  return host_boundary::guard([&]() -> audio_chunk* {
    if (index >= blocks_.size()) {
      misuse_ = "asked for block " + std::to_string(index) + " of a list of " + std::to_string(blocks_.size());
      throw host_error(misuse_);
    }
    return blocks_[index].get();
  });
}

void guarded_list::remove_at(uint32_t index) {
  host_boundary::guard([&] {
    if (index >= blocks_.size()) {
      misuse_ = "removed block " + std::to_string(index) + " of a list of " + std::to_string(blocks_.size());
      throw host_error(misuse_);
    }
    blocks_.erase(blocks_.begin() + index);
  });
}

void guarded_list::unused_operation() {
  host_boundary::guard([&] {
    misuse_ = "called the list's fourth operation, which components do not call";
    throw host_error(misuse_);
  });
}

audio_chunk* guarded_list::insert_at(uint32_t index, uint32_t) {
  return host_boundary::guard([&]() -> audio_chunk* {
    if (index > blocks_.size()) {
      misuse_ = "inserted at " + std::to_string(index) + " into a list of " + std::to_string(blocks_.size());
      throw host_error(misuse_);
    }
    // An index equal to the count appends: 2 is valid in a list of 2, 3 is not. The unique_ptr
    // keeps a block's address steady when the vector moves its elements, but remove_at destroys
    // the block and ends every pointer to it.
    blocks_.insert(blocks_.begin() + index, std::make_unique<host_chunk>(host_chunk::storage::guarded));
    return blocks_[index].get();
  });
}
