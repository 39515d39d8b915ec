// JSON text of the analysis: numbers with ten significant digits, "null" for a figure that could
// not be measured; a level of nothing at all is -400 dB.

#include "player/analyzer/analysis_json.h"

#include <cmath>
#include <cstdio>

namespace analyzer {

namespace {

std::string text(const std::string& s) {
  std::string j = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      j += '\\';
      j += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // Room for the six characters of one escape and the closing zero.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
      j += escape;
    } else {
      j += c;
    }
  }
  return j + "\"";
}

// JSON has no way to write NaN or infinity, so both become null.
std::string number(double v) {
  if (!std::isfinite(v)) return "null";
  char n[32];
  std::snprintf(n, sizeof n, "%.10g", v);
  return n;
}

// The dereferenced value is a plain double and so goes to the overload above, not back into this
// one.
std::string number(const std::optional<double>& v) { return v ? number(*v) : "null"; }

// A list of objects, one a line.
template <class T, class F>
std::string list(const std::vector<T>& items, const std::string& indent, F object) {
  // The indent is that of the line the list starts on: items stand two spaces deeper and the
  // closing bracket returns to it. The comma goes before each item but the first, since JSON
  // allows none after the last; an empty list is "[]".
  std::string j = "[";
  for (std::size_t i = 0; i < items.size(); ++i) j += (i == 0 ? "\n" : ",\n") + indent + "  " + object(items[i]);
  return j + (items.empty() ? "]" : "\n" + indent + "]");
}

// The first figure is given at the top and again in by_block with the rest. An empty vector, left
// by a fault in the first probe, gives null.
std::string latency_json(const std::vector<latency_figure>& latency, double rate, const std::string& in) {
  if (latency.empty()) return "null";
  const latency_figure& f = latency[0];
  // Seconds are frames over the rate: 512 at 48000 gives 0.01066666667. A missing measurement
  // stays an empty optional instead of being divided, and so ends as null in both units.
  return "{\"reported\": " + number(f.reported) + ", \"measured\": " + number(f.measured) +
         ", \"reported_seconds\": " + number(f.reported / rate) + ", \"measured_seconds\": " +
         number(f.measured ? std::optional<double>(*f.measured / rate) : std::nullopt) + ", \"by_block\": " +
         list(latency, in, [](const latency_figure& l) {
           return "{\"block\": " + std::to_string(l.block) + ", \"reported\": " + number(l.reported) +
                  ", \"measured\": " + number(l.measured) + "}";
         }) +
         "}";
}

std::string response_json(const std::vector<response_point>& response, const std::string& in) {
  return list(response, in, [](const response_point& p) {
    return "{\"hz\": " + number(p.hz) + ", \"db\": " + number(p.db) + ", \"degrees\": " + number(p.degrees) +
           ", \"group_delay_frames\": " + number(p.group_delay_frames) + "}";
  });
}

// The opening brace has no indent because it follows a key on the same line. After a fault null_db
// is written as null: the 0.0 left in the struct would read as a difference as loud as the signal.
std::string comparison_json(const comparison& c, double rate, const std::string& in) {
  return "{\n" + in + "  \"effect\": " + text(c.effect) + ",\n" + in + "  \"fault\": " +
         (c.fault.empty() ? "null" : text(c.fault)) + ",\n" + in + "  \"null_db\": " +
         (c.fault.empty() ? number(c.null_db) : "null") + ",\n" + in + "  \"latency\": " +
         latency_json(c.latency, rate, in + "  ") + ",\n" + in + "  \"response\": " +
         response_json(c.response, in + "  ") + "\n" + in + "}";
}

std::string effect_json(const effect_analysis& a, const comparison* against, const std::string& in) {
  const std::string i2 = in + "  ";
  std::string j = "{\n";
  j += i2 + "\"effect\": " + text(a.effect) + ",\n";
  j += i2 + "\"rate\": " + std::to_string(a.rate) + ",\n";
  j += i2 + "\"channels\": " + std::to_string(a.channels) + ",\n";
  j += i2 + "\"block\": " + std::to_string(a.block) + ",\n";
  j += i2 + "\"fault\": " + (a.fault.empty() ? "null" : text(a.fault)) + ",\n";
  j += i2 + "\"latency\": " + latency_json(a.latency, a.rate, i2) + ",\n";
  j += i2 + "\"response\": " + response_json(a.response, i2) + ",\n";
  j += i2 + "\"thd\": " + list(a.thd, i2, [](const thd_point& p) {
         return "{\"dbfs\": " + number(p.dbfs) + ", \"thd_n_db\": " + number(p.thd_n_db) + ", \"thd_db\": " +
                number(p.thd_db) + "}";
       }) + ",\n";
  // The tone's 997 Hz is fixed text, since effect_analysis has no field for it; it has to agree
  // with the tone measured, as do the titles in the plot script.
  j += i2 + "\"harmonics\": {\"dbfs\": " + number(a.harmonics_dbfs) + ", \"hz\": 997, \"levels\": " +
       list(a.harmonics, i2, [](const harmonic_level& h) {
         // A harmonic that could not be told apart keeps its entry, with null for dbc, so orders
         // can be matched by number.
         return "{\"order\": " + std::to_string(h.order) + ", \"hz\": " + number(h.hz) + ", \"folded\": " +
                (h.folded ? "true" : "false") + ", \"dbc\": " + number(h.dbc) + "}";
       }) + "},\n";
  j += i2 + "\"aliasing\": " + list(a.aliasing, i2, [](const aliasing_point& p) {
         return "{\"hz\": " + number(p.hz) + ", \"dbc\": " + number(p.dbc) + ", \"dbfs\": " + number(p.dbfs) + "}";
       }) + ",\n";
  j += i2 + "\"level\": " + list(a.level, i2, [](const level_point& p) {
         return "{\"in_dbfs\": " + number(p.in_dbfs) + ", \"out_dbfs\": " + number(p.out_dbfs) +
                ", \"out_total_dbfs\": " + number(p.out_total_dbfs) + "}";
       }) + ",\n";
  // After a fault the whole object is null, because the default variant of false would pass for a
  // measured result.
  if (a.fault.empty())
    j += i2 + "\"time_variant\": {\"variant\": " + (a.variance.variant ? "true" : "false") + ", \"largest_db\": " +
         number(a.variance.largest_db) + ", \"largest_degrees\": " + number(a.variance.largest_degrees) +
         ", \"at_hz\": " + number(a.variance.at_hz) + ", \"where\": " + text(a.variance.where) + "},\n";
  else
    j += i2 + "\"time_variant\": null,\n";
  j += i2 + "\"findings\": [";
  for (std::size_t k = 0; k < a.findings.size(); ++k) j += (k == 0 ? "" : ", ") + text(a.findings[k]);
  j += "],\n";
  // The comparison carries no rate of its own, so its seconds are worked out with this effect's:
  // both must have run at the same rate. The optional key stands before the last ones, so its
  // trailing comma is right.
  if (against != nullptr) j += i2 + "\"against\": " + comparison_json(*against, a.rate, i2) + ",\n";
  j += i2 + "\"audio_seconds\": " + number(a.audio_seconds) + ",\n";
  j += i2 + "\"wall_seconds\": " + number(a.wall_seconds) + "\n" + in + "}";
  return j;
}

}  // namespace

// The shape depends on the count: one effect is the bare object, any other number, zero included,
// goes into "effects". There the comparison is left out, whatever was passed.
std::string analysis_json(const std::vector<effect_analysis>& effects, const comparison* against) {
  if (effects.size() == 1) return effect_json(effects[0], against, "") + "\n";
  std::string j = "{\n  \"effects\": [";
  for (std::size_t i = 0; i < effects.size(); ++i)
    j += std::string(i == 0 ? "\n    " : ",\n    ") + effect_json(effects[i], nullptr, "    ");
  return j + "\n  ]\n}\n";
}

}  // namespace analyzer
