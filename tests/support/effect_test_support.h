/*
 * Builds presets from raw bytes or a strength percentage, turns presets and GUIDs into byte
 * vectors, and runs an effect once over a chunk list with a fresh abort signal.
 */
#pragma once
// Presets and runs for the effect tests.

#include <cstdint>
#include <vector>

#include "audio/abort_callback.h"
#include "audio/abort_callback_impl.h"
#include "audio/dsp_preset.h"
#include "audio/dsp_preset_impl.h"
#include "effects/strength_params.h"
#include "tests/support/test_chunk_list.h"

inline dsp_preset_impl preset_with(const GUID& owner, const std::vector<uint8_t>& bytes) {
  dsp_preset_impl p;
  p.assign_owner(owner);
  p.assign_bytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return p;
}

// The strength effect's preset for `percent`.
inline dsp_preset_impl strength_preset(int32_t percent) {
  dsp_preset_impl p;
  strength_params(percent).write_to_preset(p);
  return p;
}

inline std::vector<uint8_t> bytes_of(const dsp_preset& p) {
  // An empty preset gives an empty vector without its data pointer being asked for.
  return p.byte_count() != 0 ? std::vector<uint8_t>(p.byte_data(), p.byte_data() + p.byte_count())
                             : std::vector<uint8_t>();
}

inline std::vector<uint8_t> guid_bytes(const GUID& g) {
  // The bytes come in memory order: on a little-endian machine a GUID that begins with 0x5E1E57A1
  // gives A1 57 1E 5E first.
  const auto* b = reinterpret_cast<const uint8_t*>(&g);
  return std::vector<uint8_t>(b, b + sizeof(GUID));
}

// One processing call with the host's own abort signal.
template <typename Effect>
void run(Effect& effect, test_chunk_list& list, uint32_t flags = 0) {
  trelvo_io::abort_callback_impl abort;
  effect.process_abortable(list, no_track(), flags, abort);
}
