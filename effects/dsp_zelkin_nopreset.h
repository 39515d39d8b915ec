#pragma once
// "Zelkin DSP without presets": holds each block back until the next one arrives and puts it
// out in that block's place, so the stream leaves exactly one block late. Samples and formats
// pass unchanged; the held block's duration is the latency.

#include "audio/audio_chunk.h"
#include "audio/audio_chunk_impl.h"
#include "audio/dsp_impl_base.h"
#include "foundation/guid.h"
#include "foundation/string_base.h"

// {22BA0124-5DDB-42EE-B52A-C933895AF099}
inline constexpr GUID dsp_zelkin_nopreset_class_guid = {0x22BA0124, 0x5DDB, 0x42EE,
                                                        {0xB5, 0x2A, 0xC9, 0x33, 0x89, 0x5A, 0xF0, 0x99}};

class dsp_zelkin_nopreset : public dsp_impl_base_t<dsp_v2> {
 public:
  dsp_zelkin_nopreset() = default;

  // Discards the held block; it is never put out.
  void drop_state() override;
  // The held block's duration; 0 while nothing is held.
  double latency_seconds() override;
  // The block held at a track's end goes out ahead of the next track's first block.
  bool wants_track_end_notice() override { return false; }
  void on_track_end(trelvo_io::abort_callback& abort) override;
  void on_playback_end(trelvo_io::abort_callback& abort) override;
  // Puts the held block (if any) out in front of `chunk`, keeps a copy of `chunk` and rejects
  // it. std::bad_alloc from either copy leaves the held block in place.
  bool process_block(audio_chunk& chunk, trelvo_io::abort_callback& abort) override;

  bool is_holding() const { return has_held; }

  // For the descriptor.
  static GUID class_guid() { return dsp_zelkin_nopreset_class_guid; }
  static void class_name(corvil::string_base& out);

 protected:
  ~dsp_zelkin_nopreset() = default;

 private:
  bool has_held = false;
  audio_chunk_impl held_chunk;  // a copy of the last block received
};
