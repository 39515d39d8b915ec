#pragma once
// "Zelkin DSP with presets": adds to every sample the strength times its difference from the
// previous input sample of the same channel. The strength comes from the preset (a whole
// percentage) and stays fixed for the instance's lifetime.

#include <cstdint>

#include "audio/audio_chunk.h"
#include "audio/dsp_impl_base.h"
#include "foundation/growable_array.h"
#include "foundation/guid.h"
#include "foundation/platform_types.h"
#include "foundation/string_base.h"

class dsp_preset;
class preset_edit_callback;

class dsp_zelkin : public dsp_impl_base_t<dsp_v2> {
 public:
  // Strength from the preset; a preset the effect cannot read leaves it at 0 (transparent).
  explicit dsp_zelkin(const dsp_preset& preset);

  // The history carries over flushes, track ends and the end of playback: nothing to drop.
  void drop_state() override {}
  double latency_seconds() override { return 0.0; }
  bool wants_track_end_notice() override { return false; }
  void on_track_end(trelvo_io::abort_callback& abort) override;
  void on_playback_end(trelvo_io::abort_callback& abort) override;
  // Rewrites the block in place; always keeps it. A host block whose storage holds fewer
  // samples than its counts promise is processed over the whole frames it holds.
  bool process_block(audio_chunk& chunk, trelvo_io::abort_callback& abort) override;

  // Sets the strength to percent × 0.01 from a preset of this effect with 4 bytes of data;
  // false (strength unchanged) for any other preset.
  bool apply_preset(const dsp_preset& preset);
  float get_strength() const { return strength; }

  // For the descriptor.
  static GUID class_guid();
  static void class_name(corvil::string_base& out);
  static bool class_default_preset(dsp_preset& preset);
  static bool class_has_settings_dialog() { return true; }
  static void class_edit_preset_live(const dsp_preset& preset, HWND parent, preset_edit_callback& callback);

 protected:
  ~dsp_zelkin() = default;

 private:
  corvil::growable_array_t<float, corvil::alloc_standard> history;  // previous input sample per channel
  float strength;
};
