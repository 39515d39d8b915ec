#pragma once
// The host's own preset, abort signal and track handle, handed to the component.

#include <cstdint>
#include <vector>

#include "audio/abort_callback.h"
#include "audio/dsp_preset.h"
#include "foundation/guid.h"
#include "host/host_objects.h"

// The host's preset, for every host of this repository. Not final: a host that checks how the
// component calls it (the validator's checked_preset) overrides a slot, checks, and calls this
// one, keeping the storage and every other slot as they are here.
class host_preset : public dsp_preset {
 public:
  host_preset();
  host_preset(const GUID& owner, std::vector<uint8_t> bytes);
  host_preset(const host_preset&) = delete;
  host_preset& operator=(const host_preset&) = delete;
  ~host_preset() = default;

  GUID* owner_guid(GUID* out) const override {
    *out = owner_;
    return out;
  }
  using dsp_preset::owner_guid;
  void assign_owner(const GUID& owner) override { owner_ = owner; }
  const uint8_t* byte_data() const override { return bytes_.empty() ? nullptr : bytes_.data(); }
  uint32_t byte_count() const override { return static_cast<uint32_t>(bytes_.size()); }
  void assign_bytes(const void* bytes, uint32_t size) override;
  void read_bytes_from(stream_reader& reader, uint32_t size, trelvo_io::abort_callback& abort) override;

  const GUID& owner() const { return owner_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // Owner and bytes of any preset, the component's own included.
  void assign_from(const dsp_preset& other);

 private:
  GUID owner_;
  std::vector<uint8_t> bytes_;
};

// A flag and a manual-reset Win32 event, raised by request_abort() (trelvo-host's Ctrl+C
// handler raises those that follow it).
class host_abort final : public trelvo_io::abort_callback {
 public:
  host_abort();
  host_abort(const host_abort&) = delete;
  host_abort& operator=(const host_abort&) = delete;
  ~host_abort();

  bool abort_requested() override;
  HANDLE abort_event() override { return event_; }

  // Safe on any thread, the console's handler included.
  void request_abort();

 private:
  volatile long aborting_ = 0;
  HANDLE event_;
};

// The track being played. The component only passes the handle along; this one has no count.
class host_track final : public track_handle {
 public:
  int32_t release() override { return 1; }
  int32_t add_ref() override { return 1; }
  bool query(service_ref<service_base>&, const GUID&) override { return false; }
};
