#pragma once
// One block of interleaved 32-bit float audio with its format. The interface's helpers are
// written only through its virtual operations, so they work on the host's own blocks.
//
// A block is used by one thread at a time; the host's blocks are valid for the processing call
// that lists them. The getters never throw; resize_samples throws std::bad_alloc (or the host's
// own exception) and then leaves the storage as it was.
//
// sample_data has two slots. Declared in this order, GCC puts the read-only one first and
// Microsoft's compiler the writable one; both return the same pointer, so either slot answers
// either caller correctly (docs/boundary.md).

#include <cstdint>

// A block of the host's chunk_list, which the module reads and rewrites in place; the module
// keeps blocks of its own of the same interface.
class audio_chunk {
 public:
  // Read-only access to the first sample.
  // [caller-thread] [lends result until resize_samples] nothrow
  virtual const float* sample_data() const = 0;
  // Writable access to the first sample; the same pointer as the read-only form.
  // [caller-thread] [lends result until resize_samples] nothrow
  virtual float* sample_data() = 0;
  // Float elements the storage holds (not bytes, not frames).
  // [caller-thread] nothrow
  virtual uint32_t sample_capacity() const = 0;
  // Makes the storage hold exactly n float elements (contents past the old size unspecified).
  // [caller-thread] throws: std::bad_alloc, any
  virtual void resize_samples(uint32_t n) = 0;
  // Frames per second; 0 for a block without audio.
  // [caller-thread] nothrow
  virtual uint32_t get_sample_rate() const = 0;
  // [caller-thread] nothrow
  virtual void set_sample_rate(uint32_t rate) = 0;
  // Interleaved channels per frame.
  // [caller-thread] nothrow
  virtual uint32_t channel_count() const = 0;
  // Speaker-position bits in the order of the Windows multichannel wave format.
  // [caller-thread] nothrow
  virtual uint32_t channel_mask() const = 0;
  // Channel count and mask together; the storage is left alone.
  // [caller-thread] nothrow
  virtual void set_channel_layout(uint32_t count, uint32_t config) = 0;
  // Frames of audio in the block; the storage may hold fewer (readers take the whole frames
  // it holds) or more.
  // [caller-thread] nothrow
  virtual uint32_t frame_count() const = 0;
  // [caller-thread] nothrow
  virtual void set_frame_count(uint32_t count) = 0;

  // Helpers. Each calls only the operations above, in the documented order.

  // Storage of sample_count × channels floats (std::bad_alloc if the product overflows),
  // copied from `samples` or silence when it is null; then count, layout and rate.
  void fill_from(const float* samples, uint32_t sample_count, uint32_t channels, uint32_t sample_rate,
                 uint32_t channel_config);
  // The source's format and its first frame_count × channel_count samples. Samples beyond
  // what the source's storage holds become silence.
  void copy_from(const audio_chunk& source);
  // The count with its default layout mask.
  void set_channel_count(uint32_t count);
  // Count 0, rate 0, channels 0 (mask 0), then no storage.
  void clear();
  // frame_count / sample_rate, or 0.0 when either is 0.
  double duration_seconds() const;
  // No channels, no rate or no frames (tested in that order); the storage is not consulted.
  bool has_no_audio() const;

  // The default mask for a channel count (0 for 9 or more).
  static uint32_t default_channel_mask(uint32_t count);

 protected:
  ~audio_chunk() = default;
};
