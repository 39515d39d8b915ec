// trelvo-host generate: writes a test signal to a WAV file.

#include <cmath>
#include <cstdio>
#include <vector>

#include "player/trelvo-host/command_line.h"
#include "player/trelvo-host/commands.h"
#include "player/trelvo-host/component.h"
#include "player/trelvo-host/host_error.h"
#include "player/trelvo-host/host_services.h"
#include "player/trelvo-host/signal_generator.h"
#include "player/trelvo-host/wav_writer.h"

int run_generate(const std::vector<std::string>& args) {
  signal_settings s;
  sample_encoding encoding = sample_encoding::float32;
  double seconds = 4.0;
  // These flags tell an option that was given from one left out, since 0 is a valid value for both
  // --frames and --mask.
  bool frames_given = false;
  bool mask_given = false;
  uint32_t mask = 0;
  const auto on_option = [&](argument_scanner& scan, const std::string& option) {
    if (option == "--signal") s.kind = parse_signal_kind(scan.value_of(option));
    else if (option == "--seconds") seconds = parse_number(scan.value_of(option), "--seconds", 0.0, 86400.0);
    else if (option == "--frames") {
      s.frames = parse_count(scan.value_of(option), "--frames", 0, UINT32_MAX);
      frames_given = true;
    } else if (option == "--rate") s.sample_rate = parse_count(scan.value_of(option), "--rate", 1, 1u << 24);
    else if (option == "--channels") s.channels = parse_count(scan.value_of(option), "--channels", 1, max_wav_channels);
    else if (option == "--mask") {
      mask = parse_count(scan.value_of(option), "--mask", 0, UINT32_MAX);
      mask_given = true;
    } else if (option == "--amplitude") s.amplitude = parse_number(scan.value_of(option), "--amplitude", 0.0, 1e6);
    else if (option == "--seed") s.seed = parse_count(scan.value_of(option), "--seed", 0, UINT32_MAX);
    else if (option == "--format" || option == "-f") encoding = parse_output_encoding(scan.value_of(option));
    else throw host_error("generate: unknown option " + option + " (try trelvo-host --help)");
  };
  const std::vector<std::string> positional = scan_arguments(args, on_option);
  if (positional.size() != 1) throw host_error("generate takes one file name: OUT.wav (try trelvo-host --help)");
  // Worked out only after the scan, because --rate may follow --seconds: 0.5 s at 48000 Hz gives
  // 24000 frames. An explicit --frames wins over --seconds in either order.
  if (!frames_given) s.frames = static_cast<uint64_t>(std::llround(seconds * s.sample_rate));
  // Also left until after the scan, as the default mask depends on the final channel count.
  if (!mask_given) mask = default_channel_mask(s.channels);

  wav_writer writer(from_utf8(positional[0]), encoding);
  writer.set_format(s.channels, s.sample_rate, mask);
  host_abort abort;
  abort.follow_console_interrupt();
  signal_generator generator(s);
  constexpr uint32_t block = 4096;
  // One block for all channels, reused on every pass; the product is formed in size_t rather than
  // in 32 bits.
  std::vector<float> samples(static_cast<std::size_t>(block) * s.channels);
  // 10000 frames go out as 4096, 4096 and 1808. With 0 frames the loop is skipped and the file is
  // still committed.
  for (uint64_t left = s.frames; left > 0;) {
    // Leaving by exception skips the commit below. An interrupt is noticed between blocks, not
    // within one.
    if (abort.abort_requested()) throw host_error("interrupted");
    // The comparison is made in 64 bits, so the cast only sees values below 4096.
    const uint32_t n = left < block ? static_cast<uint32_t>(left) : block;
    generator.generate(samples.data(), n);
    writer.write(samples.data(), n);
    left -= n;
  }
  writer.commit();
  // Clipping is only a warning: the file is already committed and the command still returns 0.
  if (writer.clipped_samples() != 0)
    std::fprintf(stderr, "trelvo-host: warning: %llu samples clipped\n",
                 static_cast<unsigned long long>(writer.clipped_samples()));
  return 0;
}
