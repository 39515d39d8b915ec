#pragma once
// Slots whose contract comments break one rule each, for the tests of scripts/interface_doc.py
// (tests/CMakeLists.txt names the slot and the complaint expected for it).

#include <cstdint>

class faulty_slots {
 public:
  // Prose, but no contract.
  virtual void untagged() = 0;
  // [audio-thread] [borrows data] throws: std::bad_alloc
  virtual void unowned_pointer(const void* data, uint32_t* out) = 0;
  // [any-thread] [lends result until change] throws: std::runtime_error
  virtual const char* unknown_exception() = 0;
  // [any-thread] [caller-thread] nothrow
  virtual void two_threads() = 0;
  // [any-thread] [owns everything] nothrow
  virtual void unknown_tag() = 0;
  // [any-thread] nothrow
  virtual char* unlent_result() = 0;
  // [any-thread] [fills out] may fail
  virtual void no_failure(uint32_t* out) = 0;

 protected:
  ~faulty_slots() = default;
};
