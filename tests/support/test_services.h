/*
 * Two interfaces, the second derived from the first, and one concrete service implementing both,
 * which a test can create with a lifetime_counters of its own and then check for leaks or early
 * destruction.
 */
#pragma once
// Service classes of the tests' own, with counters for every construction and destruction.

#include <atomic>

#include "services/service_base.h"
#include "services/service_impl.h"

// {5E1E57A1-0000-4000-8000-000000000001}
inline constexpr GUID test_interface_guid = {0x5E1E57A1, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
// {5E1E57A1-0000-4000-8000-000000000002}
inline constexpr GUID test_interface_v2_guid = {0x5E1E57A1, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};

class test_interface : public service_base {
 public:
  static constexpr GUID interface_guid = test_interface_guid;
  using parent_interface = service_base;
  virtual int value() = 0;

 protected:
  // Protected, so code holding a test_interface pointer cannot delete the object through it.
  ~test_interface() = default;
};

class test_interface_v2 : public test_interface {
 public:
  static constexpr GUID interface_guid = test_interface_v2_guid;
  using parent_interface = test_interface;
  virtual int value_v2() = 0;

 protected:
  ~test_interface_v2() = default;
};

// Atomic, so counts stay exact when services are created and destroyed on several threads.
struct lifetime_counters {
  std::atomic<int> constructed{0};
  std::atomic<int> destroyed{0};
};

class test_service : public test_interface_v2 {
 public:
  using registered_interface = test_interface;
  explicit test_service(lifetime_counters* counters = nullptr, int v = 7) : counters_(counters), value_(v) {
    if (counters_ != nullptr) ++counters_->constructed;
  }
  ~test_service() {
    if (counters_ != nullptr) ++counters_->destroyed;
  }
  // The chain starts at test_interface_v2, the most derived interface, although
  // registered_interface names its parent.
  bool query(service_ref<service_base>& out, const GUID& guid) override {
    return query_interface_chain<test_interface_v2>(this, out, guid);
  }
  int value() override { return value_; }
  // Differs from value() for any nonzero value_, so a test can tell which method ran: the default
  // 7 gives 14.
  int value_v2() override { return value_ * 2; }

 private:
  // Not owned; null turns counting off. Otherwise it must outlive the service, whose destructor
  // writes through it.
  lifetime_counters* counters_;
  int value_;
};
