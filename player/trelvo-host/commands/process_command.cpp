// trelvo-host process: runs a WAV file through a chain of the component's effects; with
// --out-dir, several files on a pool of worker threads, each file with instances of its own.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <system_error>
#include <thread>

#include "player/player_kit/win32/host_output.h"
#include "player/trelvo-host/commands/command_start.h"
#include "player/trelvo-host/commands/commands.h"
#include "player/player_kit/win32/component.h"
#include "player/player_kit/win32/console_interrupt.h"
#include "player/trelvo-host/chain/effect_catalog.h"
#include "player/trelvo-host/chain/effect_chain.h"
#include "player/player_kit/guid_text.h"
#include "player/player_kit/host_error.h"
#include "player/player_kit/win32/host_file.h"
#include "player/trelvo-host/commands/output_folder.h"
#include "player/player_kit/host_services.h"
#include "player/trelvo-host/chain/preset_text.h"
#include "player/trelvo-host/commands/progress_bar.h"
#include "player/player_kit/win32/slim_lock.h"
#include "player/trelvo-host/wav/wav_pipeline.h"

namespace {

// Worker threads of a batch at most: each holds a file's slots and three threads.
constexpr uint32_t max_jobs = 64;

struct effect_request {
  std::string selector;
  std::string preset;  // empty: the effect's default preset
  bool has_preset = false;
};

struct process_request {
  std::string component, input, output;
  std::vector<effect_request> effects;
  run_options run;
  // A batch: every input written to the folder under its own name, `jobs` at a time.
  std::vector<std::string> inputs;
  std::string out_dir;
  bool batch = false;
  bool in_place = false;  // outputs may replace inputs
  uint32_t jobs = 0;  // 0: the number of cores
};

// One of process's own options into the request; false for one it leaves to others.
bool take_option(const option_spec* option, const std::string& value, process_request& r) {
  if (option == &effect_option) {
    r.effects.push_back({value, std::string(), false});
  } else if (option == &preset_option) {
    if (r.effects.empty()) throw usage_error(std::string(option->name) + " belongs after the --effect it sets");
    if (r.effects.back().has_preset) throw usage_error("two presets for effect '" + r.effects.back().selector + "'");
    r.effects.back().preset = value;
    r.effects.back().has_preset = true;
  } else if (option == &out_dir_option) {
    if (r.batch) throw usage_error("two folders for --out-dir");
    if (value.empty()) throw usage_error("--out-dir needs a folder");
    r.out_dir = value;
    r.batch = true;
  } else if (option == &in_place_option) {
    r.in_place = true;
  } else if (option == &jobs_option) {
    r.jobs = parse_count(value, "--jobs", 1, max_jobs);
  } else {
    return take_run_option(option, value, r.run);
  }
  return true;
}

// The arguments into the request, their count checked against its options.
void take_arguments(const std::vector<std::string>& positional, process_request& r) {
  if (r.batch) {
    if (positional.size() < 2)
      throw usage_error("process with --out-dir takes COMPONENT.dll and one or more IN.wav (try trelvo-host --help)");
    r.component = positional[0];
    r.inputs.assign(positional.begin() + 1, positional.end());
    return;
  }
  if (r.jobs != 0) throw usage_error("--jobs goes with --out-dir: it runs several files at once");
  if (r.in_place) throw usage_error("--in-place goes with --out-dir: a single run may always write over its input");
  if (positional.size() != 3)
    throw usage_error(positional.size() > 3
                         ? "process takes COMPONENT.dll IN.wav OUT.wav; for several inputs give --out-dir DIR (try trelvo-host --help)"
                         : "process takes COMPONENT.dll IN.wav OUT.wav and at least one --effect (try trelvo-host --help)");
  r.component = positional[0];
  r.input = positional[1];
  r.output = positional[2];
}

// The effects of a request, found and given their presets once, for every file.
struct chain_plan {
  std::vector<const effect_entry*> effects;
  std::vector<std::unique_ptr<host_preset>> presets;
  std::vector<std::string> preset_texts;
};

// `probe`: make an instance of each effect now, so that a preset the effect refuses fails the
// request before any file is touched (a batch's files each make their own).
chain_plan plan_chain(const effect_catalog& catalog, const std::vector<effect_request>& requests, bool probe) {
  if (requests.empty())
    throw usage_error("process needs at least one --effect; the component offers " + catalog.known_effects());
  chain_plan plan;
  for (const effect_request& want : requests) {
    const effect_entry& e = catalog.find(want.selector);
    auto preset = std::make_unique<host_preset>();
    requested_preset(e, want.has_preset ? &want.preset : nullptr, *preset);
    if (probe) instance_of(e, *preset);
    if (want.has_preset) warn_if_preset_length_differs(e, *preset);
    plan.preset_texts.push_back(hex_text(preset->bytes()));
    plan.effects.push_back(&e);
    plan.presets.push_back(std::move(preset));
  }
  return plan;
}

// What a finished run of one file reports.
struct file_report {
  std::string input_name, output_name;
  wav_format in_format, out_format;
  chain_totals totals;
  std::vector<double> latencies;  // per effect, the largest reported
  uint64_t frames_written = 0, clipped = 0;
  bool rf64 = false, to_standard_output = false;
  double seconds = 0.0;  // reading, processing and writing, the rename included
  // Non-finite samples the chain put out beyond those of the input, and the effect (from 1) that
  // first made some; 0 and 0 when the effects made none.
  uint64_t non_finite_made = 0;
  std::size_t non_finite_effect = 0;
};

// "88200 non-finite samples (NaN or infinity) from effect 1 "NAME"", or "" when none were made.
std::string non_finite_text(const file_report& r, const std::vector<const effect_entry*>& effects) {
  if (r.non_finite_effect == 0) return std::string();
  return std::to_string(r.non_finite_made) + " non-finite samples (NaN or infinity) made from finite input, first by effect " +
         std::to_string(r.non_finite_effect) + " \"" + effects[r.non_finite_effect - 1]->name + "\"";
}

// Streams one file through fresh instances of the plan's effects: IN (opened already) to OUT.
// `context` names the file in the names of the component's calls, and `resources` keeps the
// pipeline's buffers and threads for the next file (a batch's worker). Throws what stops it; the output is
// then not there (see wav_writer).
file_report run_file(std::unique_ptr<wav_reader>& reader_box, const std::wstring& output, const chain_plan& plan,
                     const run_options& run, host_abort& abort, const std::function<void(uint64_t)>& progress,
                     const std::string& context, pipeline_resources* resources) {
  wav_reader& reader = *reader_box;
  file_report report;
  report.input_name = reader.name();
  report.in_format = reader.format();
  effect_chain chain;
  for (std::size_t i = 0; i < plan.effects.size(); ++i)
    chain.add(plan.effects[i]->name, instance_of(*plan.effects[i], *plan.presets[i]), context);

  auto writer_box = std::make_unique<wav_writer>(output, run.encoding, reader.total_frames());
  wav_writer& writer = *writer_box;
  auto pipeline = std::make_unique<wav_pipeline>(reader, writer, run.chain.block_frames, &abort, resources);
  const double started = steady_seconds();
  try {
    report.totals = chain.run(*pipeline, *pipeline, run.chain, abort, progress);
    pipeline->finish();
  } catch (...) {
    if (!pipeline->stop_unless_blocked()) {
      // A thread waits for a pipe that is neither fed nor drained (Ctrl+C on a stalled pipe),
      // and nothing breaks that off under Wine: the three stay to the end of the process, which
      // follows soon, and the file system removes the partial output then.
      pipeline.release();
      reader_box.release();
      writer_box.release();
    }
    throw;
  }
  pipeline.reset();
  reader.close();
  if (!writer.has_format()) writer.set_format(report.in_format.channels, report.in_format.sample_rate,
                                              report.in_format.channel_mask);
  writer.commit();
  report.seconds = steady_seconds() - started;
  report.output_name = writer.name();
  report.out_format = writer.format();
  report.frames_written = writer.frames_written();
  report.clipped = writer.clipped_samples();
  report.rf64 = writer.is_rf64();
  report.to_standard_output = writer.is_standard_output();
  const std::vector<chain_stage>& stages = chain.stages();
  for (const chain_stage& stage : stages) report.latencies.push_back(stage.max_latency_seconds);
  const uint64_t at_input = stages.front().non_finite_in, at_output = stages.back().non_finite_out;
  if (const chain_stage* maker = first_to_make_non_finite(stages); maker != nullptr && at_output > at_input) {
    report.non_finite_made = at_output - at_input;
    report.non_finite_effect = static_cast<std::size_t>(maker - stages.data()) + 1;
  }
  return report;
}

bool is_float_encoding(sample_encoding e) { return e == sample_encoding::float32 || e == sample_encoding::float64; }

std::string speed_text(double audio_seconds, double elapsed) {
  if (elapsed <= 0.0 || audio_seconds <= 0.0) return std::string();
  const double speed = audio_seconds / elapsed;
  char text[128];
  std::snprintf(text, sizeof text, speed < 10.0 ? "%.2gx real time (%s of audio in %s)" : "%.0fx real time (%s of audio in %s)",
                speed, seconds_text(audio_seconds).c_str(), seconds_text(elapsed).c_str());
  return text;
}

int run_single(const process_request& request) {
  // The input is opened before the component is loaded, so that a bad file fails first; on the
  // heap for run_file's sake.
  auto reader_box = std::make_unique<wav_reader>(from_utf8(request.input));
  const uint64_t total_frames = reader_box->total_frames();
  const uint32_t rate = reader_box->format().sample_rate;
  if (const uint64_t tail = reader_box->unchunked_tail())
    std::fprintf(stderr,
                 "trelvo-host: warning: %s: %llu bytes after the data chunk are no chunk: the header may claim less "
                 "audio than the file holds; only the chunk's %s are read\n",
                 request.input.c_str(), static_cast<unsigned long long>(tail),
                 seconds_text(static_cast<double>(total_frames) / (rate == 0 ? 1 : rate)).c_str());

  const loaded_component component(from_utf8(request.component));
  const effect_catalog catalog(component.factory_list());
  const chain_plan plan = plan_chain(catalog, request.effects, false);

  host_abort abort;
  const interrupt_follower on_interrupt(abort);
  progress_bar progress(total_frames, rate);
  const file_report r = run_file(reader_box, from_utf8(request.output), plan, request.run, abort,
                                 [&](uint64_t frames) { progress.update(frames); }, std::string(), nullptr);
  progress.finish();

  // Audio on standard output leaves the report to standard error.
  FILE* report = r.to_standard_output ? stderr : host_stdout();
  std::fprintf(report, "input:    %s: %s\n", r.input_name.c_str(), format_summary(r.in_format, r.totals.frames_in).c_str());
  for (std::size_t i = 0; i < plan.effects.size(); ++i) {
    const double latency = r.latencies[i];
    const double frames = std::round(latency * r.in_format.sample_rate);
    std::fprintf(report, "effect %zu: \"%s\", preset %s, latency %.0f frame%s (%s)\n", i + 1, plan.effects[i]->name.c_str(),
                 plan.preset_texts[i].c_str(), frames, frames == 1.0 ? "" : "s", seconds_text(latency).c_str());
  }
  std::fprintf(report, "output:   %s: %s%s\n", r.output_name.c_str(), format_summary(r.out_format, r.frames_written).c_str(),
               r.rf64 ? ", RF64" : "");
  const auto in = static_cast<unsigned long long>(r.totals.frames_in);
  const auto out = static_cast<unsigned long long>(r.totals.frames_written);
  if (!request.run.chain.drain)
    std::fprintf(report, "frames:   %llu in, %llu out (no draining: what the effects held at the end is dropped)\n", in, out);
  else if (r.totals.silence_frames == 0)
    std::fprintf(report, "frames:   %llu in, %llu out (the effects held nothing back)\n", in, out);
  else
    std::fprintf(report, "frames:   %llu in, %llu out (drained with %llu frames of silence, trimmed to the input)\n", in, out,
                 static_cast<unsigned long long>(r.totals.silence_frames));
  if (!is_float_encoding(request.run.encoding))
    std::fprintf(report, "clipped:  %llu samples\n", static_cast<unsigned long long>(r.clipped));
  const std::string speed = speed_text(static_cast<double>(r.totals.frames_in) / r.in_format.sample_rate, r.seconds);
  if (!speed.empty()) std::fprintf(report, "speed:    %s\n", speed.c_str());
  const std::string non_finite = non_finite_text(r, plan.effects);
  if (!non_finite.empty()) std::fprintf(stderr, "trelvo-host: warning: %s\n", non_finite.c_str());
  return 0;
}

}  // namespace


// ------------------------------------------------------------------------------------ batch

namespace {

// The output of `input` in the folder: the folder and the input's own file name.
std::string output_in(const std::string& folder, const std::string& input) {
  const std::size_t slash = input.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
  const char last = folder.back();
  return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

uint64_t file_bytes(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(from_utf8(path).c_str(), GetFileExInfoStandard, &data)) return 0;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 0;
  return static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

uint32_t core_count() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors == 0 ? 1 : static_cast<uint32_t>(info.dwNumberOfProcessors);
}

// One file's line for a failure: the message without the file's name in front, which the line
// gives already.
std::string failure_line(const std::string& input, const std::string& message) {
  const std::string own = input + ": ";
  const std::string reason = message.compare(0, own.size(), own) == 0 ? message.substr(own.size()) : message;
  return (reason == "interrupted" ? "stopped: " : "failed:  ") + input + ": " + reason;
}

// What the workers share. The lines and counts under the lock; the bytes read as they go.
struct batch_state {
  slim_mutex mutex;
  slim_condition changed;
  std::size_t next = 0;       // the next file to start
  std::size_t working = 0;    // workers not yet ended
  std::size_t done = 0, failed = 0, stopped = 0;
  double audio_seconds = 0.0;
  std::vector<std::string> lines;  // not printed yet
  std::atomic<uint64_t> bytes_done{0};
};

int run_batch(const process_request& request) {
  const std::vector<std::string>& inputs = request.inputs;
  std::vector<std::string> outputs;
  std::map<std::string, std::string> taken;  // output, as the file system compares names, to its input
  for (const std::string& input : inputs) {
    if (input == "-") throw usage_error("standard input ('-') has no name to be written under in --out-dir");
    if (input.empty() || input.back() == '/' || input.back() == '\\')
      throw usage_error("'" + input + "' names no file to be written under in --out-dir");
    outputs.push_back(output_in(request.out_dir, input));
    const auto [at, fresh] = taken.emplace(lower_ascii(outputs.back()), input);
    if (!fresh) throw usage_error(at->second + " and " + input + " would both be written to " + outputs.back());
  }
  if (!request.in_place) refuse_replacing_inputs(inputs, outputs);

  const loaded_component component(from_utf8(request.component));
  const effect_catalog catalog(component.factory_list());
  const chain_plan plan = plan_chain(catalog, request.effects, true);
  make_folders(request.out_dir);
  require_writable(request.out_dir);

  uint64_t total_bytes = 0;
  std::vector<uint64_t> sizes;
  for (const std::string& input : inputs) {
    sizes.push_back(file_bytes(input));
    total_bytes += sizes.back();
  }
  const std::size_t jobs = std::min<std::size_t>(request.jobs != 0 ? request.jobs : core_count(), inputs.size());

  host_abort abort;
  const interrupt_follower on_interrupt(abort);
  batch_state state;
  auto work = [&] {
    auto resources = std::make_unique<pipeline_resources>();
    for (;;) {
      std::size_t i;
      {
        const std::lock_guard<slim_mutex> lock(state.mutex);
        if (state.next == inputs.size() || abort.abort_requested()) break;
        i = state.next++;
      }
      uint64_t counted = 0;  // this file's bytes in bytes_done
      std::string line;
      bool ok = false, stopped = false;
      double audio_seconds = 0.0;
      try {
        auto reader = std::make_unique<wav_reader>(from_utf8(inputs[i]));
        const uint32_t frame_bytes = reader->format().bytes_per_frame();
        const file_report r = run_file(reader, from_utf8(outputs[i]), plan, request.run, abort,
                                       [&](uint64_t frames) {
                                         const uint64_t bytes = frames * frame_bytes;
                                         state.bytes_done += bytes - counted;
                                         counted = bytes;
                                       },
                                       inputs[i], resources.get());
        line = "done:    " + inputs[i] + " -> " + r.output_name + ": " + format_summary(r.out_format, r.frames_written) +
               (r.rf64 ? ", RF64" : "");
        if (!is_float_encoding(request.run.encoding)) line += ", " + std::to_string(r.clipped) + " samples clipped";
        const std::string non_finite = non_finite_text(r, plan.effects);
        if (!non_finite.empty()) line += ", " + non_finite;
        audio_seconds = static_cast<double>(r.totals.frames_in) / r.in_format.sample_rate;
        ok = true;
      } catch (const host_error& e) {
        line = failure_line(inputs[i], e.what());
        stopped = std::string(e.what()) == "interrupted";
      } catch (const std::bad_alloc&) {
        line = failure_line(inputs[i], "out of memory");
      } catch (const std::exception& e) {
        line = failure_line(inputs[i], std::string("the component failed: ") + e.what());
      } catch (...) {
        line = failure_line(inputs[i], "the component failed with an exception of unknown type");
      }
      if (resources->abandoned) {
        // A thread of them waits on a pipe for ever (see run_file): they stay as they are to
        // the end of the process, and the next file gets fresh ones.
        resources.release();
        resources = std::make_unique<pipeline_resources>();
      }
      state.bytes_done += sizes[i] > counted ? sizes[i] - counted : 0;
      {
        const std::lock_guard<slim_mutex> lock(state.mutex);
        state.lines.push_back(std::move(line));
        ++(ok ? state.done : stopped ? state.stopped : state.failed);
        state.audio_seconds += audio_seconds;
      }
      state.changed.notify_all();
    }
  };

  const double started = steady_seconds();
  std::vector<std::thread> workers;
  {
    // Each worker announces its end; a worker that could not be started leaves the files to the others.
    const std::lock_guard<slim_mutex> lock(state.mutex);
    state.working = jobs;
  }
  for (std::size_t j = 0; j < jobs; ++j) {
    try {
      workers.emplace_back([&] {
        work();
        {
          const std::lock_guard<slim_mutex> lock(state.mutex);
          --state.working;
        }
        state.changed.notify_all();
      });
    } catch (const std::system_error&) {
      const std::lock_guard<slim_mutex> lock(state.mutex);
      --state.working;
    }
  }
  if (workers.empty()) throw host_error("cannot start a worker thread");

  // This thread prints: each file's line as it ends, and the progress bar between them.
  progress_bar progress(progress_bar::files{inputs.size()}, total_bytes);
  {
    slim_lock lock(state.mutex);
    for (;;) {
      state.changed.wait_for(lock, 200, [&] { return !state.lines.empty() || state.working == 0; });
      if (!state.lines.empty()) {
        progress.finish();
        for (const std::string& line : state.lines) std::fprintf(host_stdout(), "%s\n", line.c_str());
        std::fflush(host_stdout());
        state.lines.clear();
      }
      if (state.working == 0) break;
      progress.update_files(state.done + state.failed + state.stopped, state.bytes_done.load());
    }
  }
  for (std::thread& worker : workers) worker.join();
  progress.finish();
  const double elapsed = steady_seconds() - started;

  const std::size_t not_started = inputs.size() - state.done - state.failed - state.stopped;
  std::string total = "total:   " + std::to_string(inputs.size()) + " file" + (inputs.size() == 1 ? "" : "s") + ", " +
                      std::to_string(state.done) + " done";
  if (state.failed != 0) total += ", " + std::to_string(state.failed) + " failed";
  if (state.stopped + not_started != 0) total += ", " + std::to_string(state.stopped + not_started) + " stopped";
  const std::string speed = speed_text(state.audio_seconds, elapsed);
  if (!speed.empty()) total += "; " + speed;
  total += ", " + std::to_string(workers.size()) + " at a time";
  std::fprintf(host_stdout(), "%s\n", total.c_str());
  std::fflush(host_stdout());
  if (state.stopped + not_started != 0 || abort.abort_requested()) throw host_error("interrupted");
  if (state.failed != 0)
    throw host_error(std::to_string(state.failed) + " of " + std::to_string(inputs.size()) + " files failed");
  return 0;
}

}  // namespace

int run_process(const std::vector<std::string>& args) {
  process_request request;
  const parsed_command start = command_start("process", args, [&](const option_spec* option, const std::string& value) {
    return take_option(option, value, request);
  });
  if (start.help) return 0;
  take_arguments(start.arguments, request);
  return request.batch ? run_batch(request) : run_single(request);
}
