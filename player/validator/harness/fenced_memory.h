#pragma once
// Host memory handed to a component at exactly its declared size, fenced: the bytes end where a
// page that is never committed begins, so that a read or a write past them faults in the call
// that makes it, and a pattern before them shows a write in front of them. When the memory goes
// its pages stay reserved without access, so that a pointer the component kept faults too.

#include <cstddef>
#include <cstdint>

class fenced_bytes {
 public:
  explicit fenced_bytes(std::size_t size);
  fenced_bytes(const fenced_bytes&) = delete;
  fenced_bytes& operator=(const fenced_bytes&) = delete;
  ~fenced_bytes();

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  // Whether the pattern in front of the bytes is whole.
  bool front_intact() const;

 private:
  uint8_t* region_ = nullptr;
  uint8_t* data_ = nullptr;
  std::size_t size_;
  std::size_t committed_ = 0;
};
