#include "player/validator/harness/fenced_memory.h"

#include <cstring>
#include <new>

#include "foundation/platform_types.h"

namespace {

constexpr std::size_t page = 4096, front = 16;
constexpr uint8_t front_pattern = 0xFD;

}  // namespace

fenced_bytes::fenced_bytes(std::size_t size) : size_(size) {
  committed_ = (size + front + page - 1) / page * page;
  region_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, committed_ + page, MEM_RESERVE, PAGE_NOACCESS));
  if (region_ == nullptr || VirtualAlloc(region_, committed_, MEM_COMMIT, PAGE_READWRITE) == nullptr)
    throw std::bad_alloc();
  data_ = region_ + committed_ - size;
  std::memset(data_ - front, front_pattern, front);
}

fenced_bytes::~fenced_bytes() {
  // Reserved without access from now on: the address space of a test's host objects is small.
  VirtualFree(region_, committed_, MEM_DECOMMIT);
}

bool fenced_bytes::front_intact() const {
  for (std::size_t i = 1; i <= front; ++i)
    if (data_[-static_cast<std::ptrdiff_t>(i)] != front_pattern) return false;
  return true;
}
