// trelvo-host generate: writes a test signal to a WAV file.

#include <bitset>
#include <cmath>
#include <cstdio>
#include <vector>

#include "player/player_kit/win32/host_output.h"
#include "player/trelvo-host/commands/command_start.h"
#include "player/trelvo-host/commands/commands.h"
#include "player/player_kit/win32/console_interrupt.h"
#include "player/player_kit/win32/text_encoding.h"
#include "player/player_kit/host_error.h"
#include "player/player_kit/host_services.h"
#include "player/trelvo-host/signals/signal_generator.h"
#include "player/trelvo-host/wav/wav_writer.h"

namespace {

std::string mask_text(uint32_t mask) {
  // The longest result, 0xFFFFFFFF, takes ten characters and the terminator, so it fits.
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", mask);
  return text;
}

}  // namespace

int run_generate(const std::vector<std::string>& args) {
  signal_settings s;
  sample_encoding encoding = sample_encoding::float32;
  double seconds = 4.0;
  bool frames_given = false;
  bool mask_given = false;
  uint32_t mask = 0;
  bool seconds_given = false;
  const parsed_command start =
      command_start("generate", args, [&](const option_spec* option, const std::string& value) {
        if (option == &signal_option) {
          s.kind = parse_signal_kind(value);
        } else if (option == &seconds_option) {
          seconds = parse_number(value, "--seconds", 0.0, 86400.0);
          seconds_given = true;
        } else if (option == &frames_option) {
          // Zero frames is accepted: the block loop then does not run, and the output is committed
          // without samples.
          s.frames = parse_count(value, "--frames", 0, UINT32_MAX);
          frames_given = true;
        } else if (option == &rate_option) {
          s.sample_rate = parse_count(value, "--rate", 1, 1u << 24);
        } else if (option == &channels_option) {
          s.channels = parse_count(value, "--channels", 1, max_wav_channels);
        } else if (option == &mask_option) {
          mask = parse_count(value, "--mask", 0, UINT32_MAX);
          mask_given = true;
        } else if (option == &amplitude_option) {
          s.amplitude = parse_number(value, "--amplitude", 0.0, 1e6);
        } else if (option == &seed_option) {
          s.seed = parse_count(value, "--seed", 0, UINT32_MAX);
        } else if (option == &format_option) {
          encoding = parse_output_encoding(value);
        } else {
          return false;
        }
        return true;
      });
  if (start.help) return 0;
  // Checked once all options are read, so their order does not matter. The flags are needed
  // because the default of 4.0 seconds looks the same as a given one.
  if (seconds_given && frames_given) throw usage_error("generate takes --seconds or --frames, not both");
  // Mask 0x3 has two bits set and goes with two channels; with six it is refused.
  const std::size_t mask_bits = std::bitset<32>(mask).count();
  if (mask_given && mask_bits != s.channels)
    throw usage_error("--mask " + mask_text(mask) + " has " + std::to_string(mask_bits) +
                     " bits set for " + std::to_string(s.channels) + " channels; it needs one bit a channel");
  // Worked out after parsing, so that a --rate behind --seconds still counts: 4 seconds at 44100
  // Hz give 176400 frames. A length under half a frame rounds to 0.
  if (!frames_given) s.frames = static_cast<uint64_t>(std::llround(seconds * s.sample_rate));
  if (!mask_given) mask = default_channel_mask(s.channels);

  // The writer takes the frame count at construction, so s.frames must be final by here.
  wav_writer writer(from_utf8(start.arguments[0]), encoding, s.frames);
  writer.set_format(s.channels, s.sample_rate, mask);
  host_abort abort;
  const interrupt_follower on_interrupt(abort);
  signal_generator generator(s);
  constexpr uint32_t block = 4096;
  // One buffer serves all blocks. The cast makes the product a size_t rather than a 32-bit one.
  std::vector<float> samples(static_cast<std::size_t>(block) * s.channels);
  // 10000 frames go out as 4096, 4096 and 1808.
  for (uint64_t left = s.frames; left > 0;) {
    // Asked before each block, so Ctrl+C takes effect within 4096 frames. The throw skips
    // commit(), without which the writer does not keep the output.
    if (abort.abort_requested()) throw host_error("interrupted");
    // Compared in 64 bits before narrowing, since a long signal can have more frames than 32 bits
    // hold.
    const uint32_t n = left < block ? static_cast<uint32_t>(left) : block;
    generator.generate(samples.data(), n);
    writer.write(samples.data(), n);
    left -= n;
  }
  writer.commit();
  // The count is complete only after the last write. Clipping is a warning on stderr; the file
  // stays and the command still returns 0.
  if (writer.clipped_samples() != 0)
    std::fprintf(stderr, "trelvo-host: warning: %llu samples clipped\n",
                 static_cast<unsigned long long>(writer.clipped_samples()));
  return 0;
}
