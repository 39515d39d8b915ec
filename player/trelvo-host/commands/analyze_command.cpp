// trelvo-host analyze: what an effect does to sound, measured by the analyzer
// (player/analyzer/) through the component's DLL, with its report, JSON and page of plots.

#include <cstdio>
#include <memory>

#include "player/analyzer/analysis.h"
#include "player/analyzer/analysis_json.h"
#include "player/analyzer/analysis_plot.h"
#include "player/analyzer/analysis_text.h"
#include "player/analyzer/gnuplot_run.h"
#include "player/player_kit/host_error.h"
#include "player/player_kit/win32/component.h"
#include "player/player_kit/win32/console_interrupt.h"
#include "player/player_kit/win32/host_output.h"
#include "player/player_kit/win32/text_encoding.h"
#include "player/trelvo-host/commands/command_start.h"
#include "player/trelvo-host/commands/commands.h"
#include "player/trelvo-host/chain/effect_catalog.h"
#include "player/trelvo-host/commands/measured_effect.h"
#include "player/validator/reports/reports.h"

// run_analyze recognizes these entries by address, so each must be the same object that the
// command's table points to.
const option_spec analyze_effect_option = {"--effect", "-e", "EFFECT",
                                           "the effect to measure: its display name (letter case ignored) or {GUID};\n"
                                           "after --against, the second effect"};
const option_spec analyze_preset_option = {"--preset", "-p", "PRESET",
                                           "the preset of the effect before it: N% (the strength effect) or hex:BYTES\n"
                                           "(any effect); default: the effect's own"};
const option_spec analyze_rate_option = {"--rate", nullptr, "HZ", "the sample rate, 8000 to 768000 (default 48000)"};
const option_spec analyze_channels_option = {"--channels", nullptr, "N",
                                             "1 to 8 (default 2); the same signal on each, the first measured"};
const option_spec plot_option = {"--plot", nullptr, "FILE",
                                 "draw the page of plots into FILE.png or FILE.svg with gnuplot (with several\n"
                                 "effects, FILE-1.png, FILE-2.png, ...)"};
const option_spec against_option = {"--against", nullptr, "DLL2",
                                    "compare with EFFECT2 of DLL2, named by the -e (and -p) after it: its response\n"
                                    "over the first's, and the null depth of the two on noise"};

namespace {

// One side of the measurement: the effect before --against or the one after it. has_preset keeps a
// --preset with an empty value apart from no --preset, and it is set only once selector is filled.
struct effect_wish {
  std::string selector;  // empty: every effect
  bool has_preset = false;
  std::string preset;
};

// What the option callback gathers before anything is loaded. An empty json or plot means that
// output was not asked for; the against members count only when --against was given.
struct analyze_request {
  std::string component;
  effect_wish effect;
  std::string against_component;
  effect_wish against;
  analyzer::analysis_settings settings;
  uint32_t channels = 2;
  std::string json, plot;
};

// FILE-1.png for the first of several effects.
std::string numbered(const std::string& path, std::size_t index, std::size_t count) {
  if (count == 1) return path;
  // The last four characters are taken as the extension: "out.png" with index 1 of 3 gives
  // "out-2.png". A shorter path would make size() - 4 wrap around, so the name must have passed
  // the plot format check first.
  return path.substr(0, path.size() - 4) + "-" + std::to_string(index + 1) + path.substr(path.size() - 4);
}

}  // namespace

// Checks the whole request first, then loads the component, measures each chosen effect and prints
// its report at once. The optional comparison follows, and the JSON and plot files are written
// last, from the collected results. Failures leave as exceptions.
int run_analyze(const std::vector<std::string>& args) {
  analyze_request q;
  // Makes the order of options matter: in "-e A -p 50% --against X.dll -e B" the first two fill
  // q.effect, and B goes to q.against.
  bool after_against = false;
  const parsed_command start = command_start("analyze", args, [&](const option_spec* option, const std::string& value) {
    effect_wish& wish = after_against ? q.against : q.effect;
    if (option == &analyze_effect_option) {
      if (!wish.selector.empty())
        throw usage_error(after_against ? "analyze takes one --effect after --against" : "analyze takes one --effect");
      wish.selector = value;
    } else if (option == &analyze_preset_option) {
      // A preset needs its effect already named on the same side, so --preset can never apply to a
      // run over every effect.
      if (wish.selector.empty() || wish.has_preset)
        throw usage_error("--preset comes once, after the --effect it is for");
      wish.has_preset = true;
      wish.preset = value;
    } else if (option == &analyze_rate_option) {
      q.settings.rate = parse_count(value, "--rate", 8000, 768000);
    } else if (option == &analyze_channels_option) {
      q.channels = parse_count(value, "--channels", 1, 8);
    } else if (option == &block_option) {
      q.settings.block = parse_count(value, "the block size", 1, 1u << 20);
    } else if (option == &json_option) {
      q.json = value;
    } else if (option == &plot_option) {
      q.plot = value;
    } else if (option == &against_option) {
      if (after_against) throw usage_error("analyze takes one --against");
      after_against = true;
      q.against_component = value;
    } else {
      // parse_command turns a false from its taker into the error that a listed option was not
      // taken.
      return false;
    }
    return true;
  });
  // Must come before arguments[0] is read: parse_command leaves the arguments empty when help was
  // asked for.
  if (start.help) return 0;
  q.component = start.arguments[0];
  // The comparison uses measured[0] alone, so the first side has to be one named effect rather
  // than the whole catalog.
  if (after_against && (q.against.selector.empty() || q.effect.selector.empty()))
    throw usage_error("--against needs an --effect before it and one after it: analyze DLL -e EFFECT --against DLL2 -e EFFECT2");
  analyzer::plot_format format = analyzer::plot_format::png;
  if (!q.plot.empty() && !analyzer::plot_format_of(q.plot, format))
    throw usage_error("--plot " + q.plot + ": the file's name ends in .png or .svg");
  // Both paths are checked before the component is loaded, so one that is refused costs no
  // measurement.
  if (!q.json.empty()) validate::check_output_path(q.json, "--json");
  if (!q.plot.empty()) validate::check_output_path(q.plot, "--plot");

  // Locals are destroyed in reverse order, so the component outlives the catalog, and both outlive
  // the measured effects built from the catalog's entries. Keep these declarations in this order.
  const loaded_component component(from_utf8(q.component));
  const effect_catalog catalog(component.factory_list());
  std::vector<const effect_entry*> effects;
  if (q.effect.selector.empty())
    for (const effect_entry& e : catalog.effects()) effects.push_back(&e);
  else
    effects.push_back(&catalog.find(q.effect.selector));
  // Reached only without --effect, since a named effect has just put one entry in the list.
  if (effects.empty()) throw host_error(q.component + " offers no effect");

  // One abort signal serves every measurement, the second effect's included. It is declared before
  // the objects that are given it and so outlives them.
  host_abort abort;
  const interrupt_follower on_interrupt(abort);
  std::vector<analyzer::effect_analysis> analyses;
  // Keeps each measured effect alive after its turn in the loop, because the comparison needs the
  // first one again. The unique_ptr keeps its address fixed while the vector grows.
  std::vector<std::unique_ptr<measured_effect>> measured;
  for (const effect_entry* e : effects) {
    host_preset preset;
    requested_preset(*e, q.effect.has_preset ? &q.effect.preset : nullptr, preset);
    measured.push_back(std::make_unique<measured_effect>(*e, preset, q.channels, q.settings.rate, abort));
    analyses.push_back(analyzer::analyze(*measured.back(), "\"" + e->name + "\"", q.channels, q.settings));
    std::fputs(analyzer::analysis_text(analyses.back()).c_str(), host_stdout());
    // Flushed per effect, so a finished report is out before the next measurement starts or
    // throws.
    std::fflush(host_stdout());
  }

  std::unique_ptr<analyzer::comparison> against;
  if (after_against) {
    std::unique_ptr<loaded_component> second;
    // The paths are compared as text: the same spelling reuses the component already loaded, while
    // another spelling of the same file goes through a second loaded_component. second, its
    // catalog and other all end with this block; only the comparison lives on, for the JSON and
    // the plots.
    if (q.against_component != q.component) second = std::make_unique<loaded_component>(from_utf8(q.against_component));
    const effect_catalog second_catalog((second ? *second : component).factory_list());
    const effect_entry& e = second_catalog.find(q.against.selector);
    host_preset preset;
    requested_preset(e, q.against.has_preset ? &q.against.preset : nullptr, preset);
    measured_effect other(e, preset, q.channels, q.settings.rate, abort);
    against = std::make_unique<analyzer::comparison>(
        analyzer::compare(*measured[0], other, "\"" + e.name + "\" of " + q.against_component, q.settings));
    std::fputs(analyzer::comparison_text(*against, q.settings.rate).c_str(), host_stdout());
  }

  // Written before the plots, so that when gnuplot fails the numbers are already on disk, as the
  // error below tells the user. against.get() is null without --against.
  if (!q.json.empty()) validate::write_report_file(q.json, analyzer::analysis_json(analyses, against.get()));
  if (q.plot.empty()) return 0;
  for (std::size_t i = 0; i < analyses.size(); ++i) {
    const std::string path = numbered(q.plot, i, analyses.size());
    const analyzer::gnuplot_outcome drawn =
        analyzer::draw_with_gnuplot(analyzer::plot_script(analyses[i], against.get(), format));
    if (!drawn.drawn)
      throw host_error(drawn.reason + ": no plot written" +
                       (q.json.empty() ? std::string() : " (the JSON is in " + q.json + ")"));
    // Reached only with a finished picture. If a later plot fails, those written before it stay.
    validate::write_report_file(path, drawn.picture);
    std::fprintf(host_stdout(), "plot:      %s\n", path.c_str());
  }
  return 0;
}
