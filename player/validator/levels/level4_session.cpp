// Level 4, an instance through a player's session and calls made at once: a long session of
// format changes, drop_state and ends of tracks on changing threads; every pair of calls the
// contract lets run at once, run at once; the abort signal raised in the middle of a list; the
// cost of a call on every kind of signal.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/io_exceptions.h"
#include "module/component_version.h"
#include "module/module_client_interface.h"
#include "player/player_kit/host_string.h"
#include "player/player_kit/memory_streams.h"
#include "player/validator/harness/host_objects.h"
#include "player/validator/levels/audio_helpers.h"
#include "player/validator/processes/identity.h"
#include "player/validator/processes/player_stack.h"
#include "player/validator/harness/test_support.h"
#include "player/validator/harness/test_table.h"
#include "services/interface_guids.h"
#include "services/service_factory.h"

namespace validate {

namespace {

// Runs `body` on a new thread with a player's stack and waits for it; what it throws is thrown
// again here.
void on_a_new_thread(const std::function<void()>& body) {
  std::string problem;
  bool stopped = false;
  player_thread([&] {
    try {
      body();
    } catch (const test_stop& stop) {
      problem = stop.text;
      stopped = true;
    } catch (const std::exception& e) {
      problem = e.what();
    } catch (...) {
      problem = "an exception of unknown type";
    }
  }).join();
  if (stopped) throw test_stop{problem};
  if (!problem.empty()) throw test_stop{"an exception came out of the component: " + problem};
}

std::string format_text(uint32_t channels, uint32_t rate) {
  return std::to_string(channels) + " channels at " + std::to_string(rate) + " Hz";
}

// One call of `fx` with one block of `frames` frames of `samples` (interleaved in `f`); the
// audio that comes out is appended to `out` (when given). A block that comes out with no audio
// was put out by the effect (every block fed holds audio): `after` says what came before it.
void one_block(effect_driver& fx, const float* samples, uint32_t frames, format f, uint32_t flags, findings& found,
               list_audio* out, const std::string& after) {
  guarded_list list;
  list.append().fill(samples, frames, f.channels, f.rate, default_mask(f.channels));
  fx.run(list, flags, found);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const host_chunk& b = list.at(i);
    if (b.is_empty())
      throw test_stop{"\"" + fx.name + "\" put out a block with no audio (" + std::to_string(b.frame_count()) +
                      " frames, " + format_text(b.channel_count(), b.get_sample_rate()) + ") " + after +
                      ": a block an effect puts into the list holds audio"};
  }
  if (out != nullptr) append_audio(list, *out);
}

// ------------------------------------------------------------------ long-session

struct segment {
  uint32_t channels, rate, block;
};
const segment session[] = {{2, 44100, 512},  {1, 48000, 1000}, {6, 96000, 256},  {2, 22050, 4096},
                           {8, 192000, 333}, {2, 44100, 1},    {4, 32000, 2048}, {2, 44100, 512}};
const char* const between_segments[] = {"after drop_state", "after the end of a track", "after the end of playback",
                                        "after a pause"};

void test_long_session(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  for (const effect_info& e : c.effects()) {
    random rng(found.seed());
    auto fx = fresh(e);
    uint64_t blocks = 0;
    for (std::size_t s = 0; s < sizeof session / sizeof session[0]; ++s) {
      const segment& g = session[s];
      const format f{g.channels, g.rate};
      const std::string after = s == 0 ? "at the start" : between_segments[(s - 1) % 4];
      // Each stretch on a thread of its own: a player makes its audio thread anew when the output
      // changes, and an instance goes on from one thread to the next.
      on_a_new_thread([&] {
        const std::vector<float> input = noise(rng, static_cast<std::size_t>(2 * g.block) * g.channels);
        constexpr int calls = 400;
        for (int k = 0; k < calls; ++k) {
          const uint32_t frames = k % 7 == 6 ? rng.between(1, 2 * g.block) : g.block;
          list_audio out;
          const bool last = k == calls - 1;
          const uint32_t flags = last && s % 4 == 1 ? dsp::flag_end_of_track : last && s % 4 == 2 ? dsp::flag_end_of_playback : 0;
          one_block(*fx, input.data(), frames, f, flags, found, &out,
                    k < 4 ? after + ", block " + std::to_string(k + 1) + " of " + format_text(f.channels, f.rate)
                          : "in block " + std::to_string(k + 1) + " of " + format_text(f.channels, f.rate));
          ++blocks;
          // Once the latency has passed, what comes out is in the new format.
          if (last && out.frames != 0 && out.channels != g.channels)
            throw test_stop{"\"" + e.name + "\": after " + std::to_string(calls) + " blocks of " +
                            format_text(f.channels, f.rate) + " the output still has " + std::to_string(out.channels) +
                            " channels"};
        }
      });
      if (s % 4 == 0) call("drop_state of \"" + e.name + "\"", [&] { fx->effect->drop_state(); });
    }
    // After silence as long as the latency and a drop_state, a fresh instance's output; right
    // after sound, a difference is only a note (an effect may keep a short history).
    const segment& g = session[0];
    const format f{g.channels, g.rate};
    const std::vector<float> probe = noise(rng, static_cast<std::size_t>(g.block) * 24 * g.channels);
    auto probe_output = [&](effect_driver& d) {
      list_audio out;
      for (uint32_t at = 0; at < 24; ++at)
        one_block(d, probe.data() + static_cast<std::size_t>(at) * g.block * g.channels, g.block, f, 0, found, &out,
                  "after drop_state");
      return out.samples;
    };
    auto reference = fresh(e);
    const std::vector<float> expected = probe_output(*reference);
    for (int silent = 1; silent >= 0; --silent) {
      const std::vector<float> sound = noise(rng, static_cast<std::size_t>(g.block) * g.channels);
      one_block(*fx, sound.data(), g.block, f, 0, found, nullptr, "in the session");
      if (silent) {
        const double latency = std::max(0.0, fx->latency());
        const uint64_t frames = static_cast<uint64_t>(std::ceil(latency * f.rate)) + g.block;
        const std::vector<float> quiet(static_cast<std::size_t>(g.block) * g.channels, 0.0f);
        for (uint64_t fed = 0; fed < frames && fed < 50u * f.rate; fed += g.block)
          one_block(*fx, quiet.data(), g.block, f, 0, found, nullptr, "in silence");
      }
      call("drop_state of \"" + e.name + "\"", [&] { fx->effect->drop_state(); });
      const std::vector<float> got = probe_output(*fx);
      if (same_output(got, expected)) continue;
      if (silent)
        throw test_stop{"\"" + e.name + "\": after " + std::to_string(blocks) +
                        " blocks, silence as long as its latency and drop_state, the output differs from a fresh "
                        "instance's, at " + first_difference(got, expected, f.channels)};
      found.note("\"" + e.name + "\" keeps some state across drop_state right after sound (at " +
                 first_difference(got, expected, f.channels) + "); after silence it does not");
    }
    found.note("\"" + e.name + "\": " + std::to_string(blocks) + " blocks in " +
               std::to_string(sizeof session / sizeof session[0]) + " formats on as many threads");
  }
}

// ------------------------------------------------------------------ concurrent-calls

// What the calls of another thread give when they run alone, to compare with what they give while
// an instance processes.
struct side_answers {
  std::vector<std::string> texts;
  std::vector<float> output;
};

// Every call the contract lets run beside an instance's processing, on this thread: the client's
// safe slots (save_config among them, its stream compared), every record's service, the component version's texts, every descriptor's calls, a
// new instance of `e` that processes a block of its own, and references to the busy instance
// `busy` added and dropped.
side_answers side_calls(component_under_test& c, const effect_info& e, dsp* busy, const std::vector<float>& block,
                        findings& found) {
  side_answers a;
  module_client_interface& client = c.component().client();
  a.texts.push_back(std::to_string(call("protocol_version", [&] { return client.protocol_version(); })));
  call("get_factory_list", [&] { client.get_factory_list(); });
  quiet_abort abort;
  memory_writer saved;
  call("save_config", [&] { client.save_config(&saved, abort); });
  std::string stream = "save_config writes";
  for (const uint8_t b : saved.all()) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", b);
    stream += hex;
  }
  a.texts.push_back(stream);
  for (service_factory_base* f : c.records()) {
    service_ref<service_base> service;
    call("create_instance", [&] { f->create_instance(service); });
    if (!service) continue;
    if (*f->service_class_guid != interface_guids::componentversion) continue;
    service_ref<componentversion> version;
    call("query of the component version", [&] { version = query_service<componentversion>(service.get()); });
    if (!version) continue;
    host_string name, number;
    call("report_name", [&] { version->report_name(name); });
    call("report_version", [&] { version->report_version(number); });
    a.texts.push_back(name.str() + " " + number.str());
    call("release of the component version", [&] { version = nullptr; });
  }
  for (const effect_info& d : c.effects()) {
    host_string name;
    call("display_name", [&] { d.entry->display_name(name); });
    std::string problem;
    const GUID g = call("effect_guid", [&] { return effect_guid_of(d.entry, problem); });
    checked_preset preset;
    const bool made = call("make_default_preset", [&] { return d.entry->make_default_preset(preset); });
    const bool dialog = call("has_settings_dialog", [&] { return d.entry->has_settings_dialog(); });
    char bytes[24];
    std::snprintf(bytes, sizeof bytes, " %zu bytes", preset.bytes().size());
    a.texts.push_back(name.str() + " " + guid_text(g) + (made ? " a default of" + std::string(bytes) : " no default") +
                      (dialog ? ", a dialog" : ""));
  }
  auto other = fresh(e);
  list_audio out;
  one_block(*other, block.data(), static_cast<uint32_t>(block.size() / 2), format{2, 44100}, 0, found, &out,
            "beside another instance");
  a.output = out.samples;
  if (busy != nullptr) {
    for (int k = 0; k < 4; ++k) {
      call("add_ref of the processing instance", [&] { busy->add_ref(); });
      call("release of the processing instance", [&] { busy->release(); });
    }
  }
  return a;
}

// A host's block list that, the first time the component asks for a block in a call, runs the
// calls of another thread to their end while the component waits inside its processing call:
// the two run at once whatever the scheduling.
class list_with_a_second_thread final : public chunk_list {
 public:
  list_with_a_second_thread(guarded_list& inner, std::function<void()> beside)
      : inner_(inner), beside_(std::move(beside)) {}
  uint32_t block_count() override { return inner_.block_count(); }
  audio_chunk* block_at(uint32_t index) override {
    if (!ran_) {
      ran_ = true;
      try {
        on_a_new_thread(beside_);
      } catch (const test_stop& stop) {
        problem = stop.text;  // said once the component's call has returned
      }
    }
    return inner_.block_at(index);
  }
  void remove_at(uint32_t index) override { inner_.remove_at(index); }
  void unused_operation() override { inner_.unused_operation(); }
  audio_chunk* insert_at(uint32_t index, uint32_t hint) override { return inner_.insert_at(index, hint); }
  bool ran() const { return ran_; }
  std::string problem;

 private:
  guarded_list& inner_;
  std::function<void()> beside_;
  bool ran_ = false;
};

void test_concurrent_calls(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  random rng(found.seed());
  const std::vector<float> block = noise(rng, 2 * 700);
  for (const effect_info& e : c.effects()) {
    const side_answers alone = side_calls(c, e, nullptr, block, found);
    auto fx = fresh(e);
    int overlapped = 0;
    std::string difference;
    for (int k = 0; k < 40 && difference.empty(); ++k) {
      const std::vector<float> samples = noise(rng, 2 * 1024);
      guarded_list inner;
      inner.append().fill(samples.data(), 1024, 2, 44100, 3);
      side_answers beside;
      list_with_a_second_thread list(inner, [&] { beside = side_calls(c, e, fx->effect.get(), block, found); });
      call("processing of \"" + e.name + "\" while another thread calls the component", [&] {
        if (fx->effect_v2)
          fx->effect_v2->process_abortable(list, fx->track_ref, 0, fx->abort);
        else
          fx->effect->process(list, fx->track_ref, 0);
      });
      if (!list.problem.empty()) throw test_stop{"on another thread while \"" + e.name + "\" processes: " + list.problem};
      if (!list.ran()) continue;
      ++overlapped;
      for (std::size_t i = 0; i < alone.texts.size() && i < beside.texts.size(); ++i)
        if (alone.texts[i] != beside.texts[i])
          difference = "gives \"" + beside.texts[i] + "\" while an instance processes, \"" + alone.texts[i] + "\" alone";
      if (difference.empty() && beside.texts.size() != alone.texts.size()) difference = "answers other calls";
      if (difference.empty() && !same_output(beside.output, alone.output))
        difference = "a second instance sounds otherwise while the first processes (" +
                     first_difference(beside.output, alone.output, 2) + ")";
    }
    if (!difference.empty())
      found.fail("\"" + e.name + "\": a call on another thread " + difference);
    else if (overlapped == 0)
      found.note("\"" + e.name + "\" asks the host's list for no block: nothing ran beside its processing");
    else
      found.note("\"" + e.name + "\": " + std::to_string(overlapped) +
                 " processing calls, each with every descriptor, service and client call at once on another thread");
  }
}

// ------------------------------------------------------------------ abort-signal

void test_abort_signal(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  random rng(found.seed());
  for (const effect_info& e : c.effects()) {
    int stopped = 0;
    for (int quiet = 0; quiet < 8; ++quiet) {
      auto fx = fresh(e);
      if (!fx->effect_v2) break;
      const std::vector<float> samples = noise(rng, 2 * 600);
      list_audio warm;
      one_block(*fx, samples.data(), 600, format{2, 44100}, 0, found, &warm, "before the abort signal");
      guarded_list list;
      for (int b = 0; b < 6; ++b) list.append().fill(samples.data(), 600, 2, 44100, 3);
      raised_abort abort(quiet);
      bool threw = false;
      try {
        call("process_abortable of \"" + e.name + "\" with the abort signal raised part-way", [&] {
          fx->effect_v2->process_abortable(list, fx->track_ref, 0, abort);
        });
      } catch (const trelvo_io::exception_aborted&) {
        threw = true;
      } catch (const std::exception& ex) {
        found.fail("\"" + e.name + "\" stops for the abort signal with \"" + ex.what() +
                   "\", not trelvo_io::exception_aborted");
        break;
      }
      stopped += threw;
      for (std::size_t i = 0; i < list.size(); ++i) {
        host_chunk& b = list.at(i);
        if (!b.guards_intact() || (!b.is_empty() && b.sample_capacity() < b.wanted_samples()) || b.is_empty())
          throw test_stop{"\"" + e.name + "\" leaves block " + std::to_string(i + 1) + " of the list " +
                          (b.is_empty() ? "without audio" : "broken") + " when the abort signal is raised after " +
                          std::to_string(quiet) + " answers"};
      }
      // The instance goes on working.
      list_audio after;
      one_block(*fx, samples.data(), 600, format{2, 44100}, 0, found, &after, "after the abort signal");
      call("drop_state", [&] { fx->effect->drop_state(); });
    }
    found.note("\"" + e.name + "\": the abort signal raised after 0 to 7 answers; stopped early " +
               std::to_string(stopped) + " times");
  }
}

// ------------------------------------------------------------------ cost

void test_cost(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  random rng(found.seed());
  constexpr uint32_t frames = 4096, rate = 44100;
  constexpr int calls = 25;
  // Each kind of signal is measured for 25 calls, or for as many as fit in 5 s of the component's
  // time: a component slower than that is far slower than real time, which the few calls show.
  constexpr double budget_seconds = 5.0;
  const double duration = static_cast<double>(frames) / rate;
  const std::vector<float> silence(2 * frames, 0.0f);
  std::vector<float> full(2 * frames);
  for (std::size_t i = 0; i < full.size(); ++i) full[i] = (i / 2) % 2 == 0 ? 1.0f : -1.0f;
  const std::vector<float> loud = noise(rng, 2 * frames, 1.0f);
  for (const effect_info& e : c.effects()) {
    std::string figures;
    for (int kind = 0; kind < 3; ++kind) {
      const char* names[] = {"silence", "full scale", "the tail after loud input"};
      auto fx = fresh(e);
      std::vector<double> times;
      double spent = 0.0;
      while (static_cast<int>(times.size()) < calls && spent < budget_seconds) {
        if (kind == 2) one_block(*fx, loud.data(), frames, format{2, rate}, 0, found, nullptr, "in loud input");
        one_block(*fx, kind == 1 ? full.data() : silence.data(), frames, format{2, rate}, 0, found, nullptr,
                  "measuring the cost");
        times.push_back(fx->last_call_seconds);
        spent += fx->last_call_seconds;
      }
      std::sort(times.begin(), times.end());
      const double median = times[times.size() / 2], share = median / duration;
      char text[200];
      std::snprintf(text, sizeof text, "%s %.4f of the audio's duration (median of %zu calls of %u frames)", names[kind],
                    share, times.size(), frames);
      if (share > 1.0)
        found.fail("\"" + e.name + "\" is slower than real time on " + text);
      else if (share > 0.1)
        found.warn("\"" + e.name + "\" takes more than a tenth of the audio's duration on " + text);
      figures += (figures.empty() ? "" : "; ") + std::string(text);
    }
    found.note("\"" + e.name + "\": " + figures);
  }
}

// ------------------------------------------------------------------ reproducible

void test_reproducible(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  random rng(found.seed());
  const format f{2, 48000};
  for (const effect_info& e : c.effects()) {
    // Two instances alive at once, fed alike: what one does cannot depend on where it lies.
    auto a = fresh(e), b = fresh(e);
    list_audio out_a, out_b;
    for (int k = 0; k < 16; ++k) {
      const std::vector<float> samples = noise(rng, 2 * 900);
      one_block(*a, samples.data(), 900, f, 0, found, &out_a, "");
      one_block(*b, samples.data(), 900, f, 0, found, &out_b, "");
    }
    if (!same_output(out_a.samples, out_b.samples))
      found.fail("\"" + e.name + "\": two fresh instances of one preset, fed alike, sound otherwise (" +
                 first_difference(out_a.samples, out_b.samples, f.channels) + ")");
  }
  // A second process, after load_config of the stream this one saved.
  quiet_abort abort;
  memory_writer saved;
  call("save_config", [&] { c.component().client().save_config(&saved, abort); });
  std::vector<uint8_t> config = saved.all();
  if (config.size() > 8000) {
    found.note("the configuration stream (" + std::to_string(config.size()) +
               " bytes) is too long for a command line: the second process gets an empty one");
    config.clear();
  }
  const std::string other =
      identity_difference(sound_of(c, config), sound_in_another_process(component, config), "the sound of effect");
  if (!other.empty()) found.fail(other + " (after load_config of the " + std::to_string(config.size()) +
                                 " bytes saved, the default preset, the same input)");
  else
    found.note("fresh instances and a second process after load_config of " + std::to_string(config.size()) +
               " bytes sound the same");
}

}  // namespace

void add_level4_session_tests(std::vector<test_case>& tests) {
  tests.push_back({"long-session", 4,
                   "format changes, drop_state, ends of tracks, thousands of blocks on changing threads; after "
                   "silence and drop_state a fresh instance's output",
                   test_long_session, "O-format-changes O-drop-state O-block-list O-flags O-one-thread-per-instance"});
  tests.push_back({"concurrent-calls", 4,
                   "descriptor, service and client calls on another thread while an instance processes", test_concurrent_calls,
                   "O-any-thread-services O-references"});
  tests.push_back({"abort-signal", 4, "the abort signal raised in the middle of a list: the list whole, the instance working",
                   test_abort_signal, "O-abort"});
  tests.push_back({"cost", 4, "each call against the audio's duration on silence, full scale and a tail (>1/10 a warning)",
                   test_cost, "O-cost"});
  tests.push_back({"reproducible", 4,
                   "fresh instances, and a second process after load_config of the saved stream, sound the same",
                   test_reproducible, "O-reproducible"});
}

}  // namespace validate
