// trelvo-host process: runs a WAV file through a chain of the component's effects.

#include <cmath>
#include <cstdio>
#include <memory>

#include "player/trelvo-host/command_line.h"
#include "player/trelvo-host/commands.h"
#include "player/trelvo-host/component.h"
#include "player/trelvo-host/effect_catalog.h"
#include "player/trelvo-host/effect_chain.h"
#include "player/trelvo-host/guid_text.h"
#include "player/host_kit/host_error.h"
#include "player/host_kit/host_services.h"
#include "player/trelvo-host/preset_text.h"
#include "player/trelvo-host/progress_bar.h"
#include "player/trelvo-host/wav_pipeline.h"

namespace {

// One --effect with the --preset that follows it. has_preset keeps a preset given as empty text
// apart from none given.
struct effect_request {
  std::string selector;
  std::string preset;  // empty: the effect's default preset
  bool has_preset = false;
};

// The command line once sorted out; the effects stand in the order they were given, which is also
// their order in the chain.
struct process_request {
  std::string component, input, output;
  std::vector<effect_request> effects;
  run_options run;
};

process_request parse(const parsed_arguments& parsed) {
  process_request r;
  for (const auto& [option, value] : parsed.options) {
    // Options are told apart by the address of their descriptor, not by name. They are handled in
    // sequence, so a preset belongs to the latest effect: "--effect A --preset 50% --effect B"
    // sets A and leaves B with its default.
    if (option == &effect_option) {
      r.effects.push_back({value, std::string(), false});
    } else if (option == &preset_option) {
      if (r.effects.empty()) throw host_error(std::string(option->name) + " belongs after the --effect it sets");
      if (r.effects.back().has_preset) throw host_error("two presets for effect '" + r.effects.back().selector + "'");
      r.effects.back().preset = value;
      r.effects.back().has_preset = true;
    } else if (!take_run_option(option, value, r.run) && !take_component_option(option, value)) {
      // Reached when neither the run options nor the component options accept this one.
      unhandled_option(option);
    }
  }
  const std::vector<std::string>& positional = parsed.positional;
  // Missing effects are not reported here but in run_process, where the catalog is loaded and the
  // message can name what the component offers.
  if (positional.size() != 3)
    throw host_error("process takes COMPONENT.dll IN.wav OUT.wav and at least one --effect (try trelvo-host --help)");
  r.component = positional[0];
  r.input = positional[1];
  r.output = positional[2];
  return r;
}

}  // namespace

int run_process(const std::vector<std::string>& args) {
  const parsed_arguments parsed = parse_arguments(command_named("process"), args);
  if (parsed.help) {
    print_command_usage(command_named("process"), stdout);
    return 0;
  }
  const process_request request = parse(parsed);

  // On the heap: see the failure below.
  auto reader_box = std::make_unique<wav_reader>(from_utf8(request.input));
  wav_reader& reader = *reader_box;
  const wav_format in_format = reader.format();
  const uint64_t total_frames = reader.total_frames();

  const loaded_component component(from_utf8(request.component));
  const effect_catalog catalog(component.factory_list());
  if (request.effects.empty())
    throw host_error("process needs at least one --effect; the component offers " + catalog.known_effects());

  effect_chain chain;
  std::vector<std::string> preset_texts;
  for (const effect_request& want : request.effects) {
    const effect_entry& e = catalog.find(want.selector);
    host_preset preset;
    // A null text asks for the effect's default preset. Either way preset then holds the bytes the
    // instance is made from.
    requested_preset(e, want.has_preset ? &want.preset : nullptr, preset);
    chain.add(e.name, instance_of(e, preset));
    if (want.has_preset) warn_if_preset_length_differs(e, preset);
    // Kept in step with the chain's stages, so that the report can use one index for both.
    preset_texts.push_back(hex_text(preset.bytes()));
  }

  // The output is opened only after every effect has been found and created, so a wrong name or
  // preset fails before this point.
  auto writer_box = std::make_unique<wav_writer>(from_utf8(request.output), request.run.encoding, total_frames);
  wav_writer& writer = *writer_box;
  host_abort abort;
  abort.follow_console_interrupt();
  // The pipeline uses the reader, the writer and the abort object, so it is declared last and
  // destroyed first.
  auto pipeline = std::make_unique<wav_pipeline>(reader, writer, request.run.chain.block_frames, &abort);

  progress_bar progress(total_frames, in_format.sample_rate);
  const double started = steady_seconds();
  chain_totals totals;
  try {
    // The same pipeline serves as the source and the sink of the chain.
    totals = chain.run(*pipeline, *pipeline, request.run.chain, abort, [&](uint64_t frames) { progress.update(frames); });
    // Finished inside the try block, so a failure here goes through the same shutdown as one in
    // the chain.
    pipeline->finish();
  } catch (...) {
    if (!pipeline->stop_unless_blocked()) {
      // A thread waits for a pipe that is neither fed nor drained (Ctrl+C on a stalled pipe),
      // and nothing breaks that off under Wine: the three stay to the end of the process, which
      // follows at once, and the file system removes the partial output then.
      pipeline.release();
      // Releasing the pipeline alone would not do: unwinding would still destroy the reader and
      // writer that it goes on using.
      reader_box.release();
      writer_box.release();
    }
    throw;
  }
  reader.close();
  // If the chain delivered no frames, no block has given the writer a format, so the input's is
  // used before the commit.
  if (!writer.has_format()) writer.set_format(in_format.channels, in_format.sample_rate, in_format.channel_mask);
  writer.commit();
  // Taken after the commit, so the reported speed includes finishing the file.
  const double elapsed = steady_seconds() - started;
  // Clears the bar before the report, which may go to the same terminal.
  progress.finish();

  // Audio on standard output leaves the report to standard error.
  FILE* report = writer.is_standard_output() ? stderr : stdout;
  std::fprintf(report, "input:    %s: %s\n", reader.name().c_str(), format_summary(in_format, totals.frames_in).c_str());
  const std::vector<chain_stage>& stages = chain.stages();
  for (std::size_t i = 0; i < stages.size(); ++i) {
    const double latency = stages[i].max_latency_seconds;
    // Seconds become whole frames: 0.01 s at 44100 Hz is reported as 441 frames.
    const double frames = std::round(latency * in_format.sample_rate);
    std::fprintf(report, "effect %zu: \"%s\", preset %s, latency %.0f frame%s (%s)\n", i + 1, stages[i].name.c_str(),
                preset_texts[i].c_str(), frames, frames == 1.0 ? "" : "s", seconds_text(latency).c_str());
  }
  std::fprintf(report, "output:   %s: %s%s\n", writer.name().c_str(),
               format_summary(writer.format(), writer.frames_written()).c_str(), writer.is_rf64() ? ", RF64" : "");
  const auto in = static_cast<unsigned long long>(totals.frames_in);
  const auto out = static_cast<unsigned long long>(totals.frames_written);
  if (!request.run.chain.drain)
    std::fprintf(report, "frames:   %llu in, %llu out (no draining: what the effects held at the end is dropped)\n", in, out);
  else if (totals.silence_frames == 0)
    std::fprintf(report, "frames:   %llu in, %llu out (the effects held nothing back)\n", in, out);
  else
    std::fprintf(report, "frames:   %llu in, %llu out (drained with %llu frames of silence, trimmed to the input)\n", in, out,
                static_cast<unsigned long long>(totals.silence_frames));
  // The count is shown for the integer formats only, whose sample range is fixed.
  if (request.run.encoding != sample_encoding::float32 && request.run.encoding != sample_encoding::float64)
    std::fprintf(report, "clipped:  %llu samples\n", static_cast<unsigned long long>(writer.clipped_samples()));
  const double audio_seconds = static_cast<double>(totals.frames_in) / in_format.sample_rate;
  // Guards the division and leaves out the speed line when there was no audio.
  if (elapsed > 0.0 && audio_seconds > 0.0) {
    const double speed = audio_seconds / elapsed;
    // Low speeds keep two significant digits, high ones are whole numbers: 4.26 prints as 4.3x and
    // 87.4 as 87x.
    std::fprintf(report, speed < 10.0 ? "speed:    %.2gx real time (%s of audio in %s)\n" : "speed:    %.0fx real time (%s of audio in %s)\n",
                speed, seconds_text(audio_seconds).c_str(), seconds_text(elapsed).c_str());
  }
  return 0;
}
