/*
 * Delays the stream through a single held copy, with has_held telling whether that copy counts.
 */
#include "effects/dsp_zelkin_nopreset.h"

void dsp_zelkin_nopreset::drop_state() {
  held_chunk.clear();
  has_held = false;
}

double dsp_zelkin_nopreset::latency_seconds() { return has_held ? held_chunk.duration_seconds() : 0.0; }

void dsp_zelkin_nopreset::on_track_end(trelvo_io::abort_callback& /*abort*/) { drop_state(); }

void dsp_zelkin_nopreset::on_playback_end(trelvo_io::abort_callback& /*abort*/) { drop_state(); }

bool dsp_zelkin_nopreset::process_block(audio_chunk& chunk, trelvo_io::abort_callback& /*abort*/) {
  if (has_held) {
    audio_chunk& out = insert_block(held_chunk.frame_count());
    out.copy_from(held_chunk);
  }
  // Overwrites the held block, so it must follow the copy into the inserted one. For blocks A, B:
  // A yields nothing, B yields A.
  held_chunk.copy_from(chunk);
  has_held = true;
  return false;
}

void dsp_zelkin_nopreset::class_name(corvil::string_base& out) {
  out.replace_text("Zelkin DSP without presets", corvil::whole_text);
}
