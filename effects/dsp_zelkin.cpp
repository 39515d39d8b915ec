/*
 * Each block is rewritten in place by emphasise_differences, which gets the strength set by
 * apply_preset and a history with one slot per channel. process_block fits that history to the
 * block's channel count first, and hands the same slots over again with the next block. The static
 * functions need no instance.
 */
#include "effects/dsp_zelkin.h"

#include "audio/dsp_preset.h"
#include "effects/difference_kernel.h"
#include "effects/strength_params.h"
#include "ui/strength_dialog.h"

// Zero comes first because apply_preset writes nothing when it returns false.
dsp_zelkin::dsp_zelkin(const dsp_preset& preset) : strength(0.0f) { apply_preset(preset); }

void dsp_zelkin::on_track_end(trelvo_io::abort_callback& /*abort*/) { drop_state(); }

void dsp_zelkin::on_playback_end(trelvo_io::abort_callback& /*abort*/) { drop_state(); }

bool dsp_zelkin::apply_preset(const dsp_preset& preset) {
  strength_params params(strength_params::default_percent);
  if (!params.read_from_preset(preset)) return false;
  strength = static_cast<float>(static_cast<double>(params.percent) * 0.01);
  return true;
}

bool dsp_zelkin::process_block(audio_chunk& chunk, trelvo_io::abort_callback& /*abort*/) {
  const uint32_t channels = chunk.channel_count();
  uint32_t frames = chunk.frame_count();
  if (channels != history.get_count()) {
    // A refused resize keeps the old history whole, so the block can be handed in again.
    history.set_count_or_keep(channels);
    // Old samples belong to another channel layout and grown slots are unspecified, so the next
    // frame is compared with silence.
    history.fill(0.0f);
  }
  // Must come before the division by channels.
  if (channels == 0) return true;
  // Never past the storage: only the whole frames it holds.
  const uint32_t whole_frames = chunk.sample_capacity() / channels;
  // With room for 7 samples and 2 channels, 4 promised frames become 3.
  if (frames > whole_frames) frames = whole_frames;

  float* sample = chunk.sample_data();
  if (sample == nullptr) return true;
  emphasise_differences(sample, frames, channels, history.get_items(), strength);
  return true;
}

GUID dsp_zelkin::class_guid() { return dsp_zelkin_class_guid; }

void dsp_zelkin::class_name(corvil::string_base& out) { out.replace_text("Zelkin DSP with presets", corvil::whole_text); }

bool dsp_zelkin::class_default_preset(dsp_preset& preset) {
  const strength_params params(strength_params::default_percent);
  params.write_to_preset(preset);
  return true;
}

void dsp_zelkin::class_edit_preset_live(const dsp_preset& preset, HWND parent, preset_edit_callback& callback) {
  run_strength_dialog(preset, parent, callback);
}
