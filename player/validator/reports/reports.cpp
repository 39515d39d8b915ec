/*
 * Turns the finished results of a validation run into JSON or JUnit XML text, and checks and
 * writes the files such text goes to. Both builders assemble the whole document in memory from
 * component_report and test_result values, passing names and details through an escaping helper on
 * the way; write_report_file then stores a finished string. Nothing is kept between calls. Each
 * test_result is read through its `test` pointer, so the test cases must outlive the results. The
 * kind prefix of a detail ("failure: ", "note: " and so on) is parsed here, so its spelling must
 * match what the test runner writes.
 */
#include "player/validator/reports/reports.h"

#include "foundation/platform_types.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "player/player_kit/host_error.h"
#include "player/player_kit/win32/host_file.h"
#include "player/player_kit/win32/text_encoding.h"

namespace validate {

namespace {

std::string json_text(const std::string& s) {
  std::string out = "\"";
  for (const char ch : s) {
    // The cast matters where char is signed: byte 0xC3 would be -61, fall below 0x20 and be
    // escaped as a control character.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      // Six characters and the terminating zero fit in the eight bytes.
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// Serves both attribute values and element text, hence the escaped double quote. XML 1.0 cannot
// hold most control characters even as references, so they become spaces; newline and tab stay.
std::string xml_text(const std::string& s) {
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '&')
      out += "&amp;";
    else if (ch == '<')
      out += "&lt;";
    else if (ch == '>')
      out += "&gt;";
    else if (ch == '"')
      out += "&quot;";
    else if (c < 0x20 && ch != '\n' && ch != '\t')
      out += ' ';
    else
      out += ch;
  }
  return out;
}

const char* boolean(bool b) { return b ? "true" : "false"; }

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// The opening brace gets no indent because the caller has already placed the cursor; `indent` goes
// before the later lines. An interrupted test is in none of the four counts and shows only in
// "interrupted" and in its own "result".
std::string json_component(const component_report& c, const run_settings& run, const std::string& indent) {
  std::string j =
      "{\n" + indent + "  \"component\": " + json_text(c.name) + ",\n" + indent +
      "  \"is_component\": " + boolean(c.export_found) + ",\n" + indent +
      "  \"level\": " + std::to_string(run.level) + ",\n" + indent + "  \"seed\": " + std::to_string(run.seed) + ",\n" +
      indent + "  \"strict\": " + boolean(run.strict) + ",\n" + indent + "  \"passed\": " + boolean(c.passed()) +
      ",\n" + indent + "  \"interrupted\": " + boolean(c.interrupted) + ",\n" + indent +
      "  \"counts\": {\"passed\": " + std::to_string(c.count("pass")) +
      ", \"warnings\": " + std::to_string(c.count("warn")) + ", \"failed\": " + std::to_string(c.count("fail")) +
      ", \"skipped\": " + std::to_string(c.count("skip")) + "},\n" + indent + "  \"seconds\": " + fixed2(c.seconds) +
      ",\n" + indent + "  \"tests\": [";
  for (std::size_t i = 0; i < c.results.size(); ++i) {
    const test_result& r = c.results[i];
    // The std::string makes this a concatenation: two plain literals cannot be added.
    j += std::string(i == 0 ? "" : ",") + "\n" + indent + "    {\"name\": " + json_text(r.test->name) +
         ", \"case\": " + json_text(case_name(r, run)) + ", \"level\": " + std::to_string(r.test->level) +
         ", \"seed\": " + std::to_string(r.seed) + ", \"result\": " + json_text(r.result) +
         ", \"seconds\": " + fixed2(r.seconds) + ", \"details\": [";
    for (std::size_t k = 0; k < r.details.size(); ++k) j += (k == 0 ? "" : ", ") + json_text(r.details[k]);
    j += "]";
    const auto figures = times_real_time(r);
    // The key is left out altogether when there are no figures, as for every test but
    // "throughput".
    if (!figures.empty()) {
      j += ", \"times_real_time\": {";
      for (std::size_t k = 0; k < figures.size(); ++k)
        j += (k == 0 ? "" : ", ") + json_text(figures[k].first) + ": " + number(figures[k].second);
      j += "}";
    }
    j += "}";
  }
  return j + "\n" + indent + "  ]\n" + indent + "}";
}

}  // namespace

// Matches the result word exactly, so a word no test has gives 0.
int component_report::count(const char* result) const {
  int n = 0;
  for (const test_result& r : results)
    if (r.result == result) ++n;
  return n;
}

// The kinds are tried in order of weight, not the details in order of arrival: with "note: a"
// before "failure: b" the answer is "b". An interrupted test that has only its note yields that
// note's text.
std::string first_line_of(const test_result& r) {
  for (const char* kind : {"failure: ", "warning: ", "skipped: ", "note: "}) {
    for (const std::string& d : r.details)
      if (d.rfind(kind, 0) == 0) return d.substr(std::strlen(kind));
  }
  return "";
}

std::string fixed2(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", seconds);
  return text;
}

// Reads the figures back out of the detail text, so the wording of the throughput notes is a
// format: a note that differs from it is passed over without an error.
std::vector<std::pair<std::string, double>> times_real_time(const test_result& r) {
  std::vector<std::pair<std::string, double>> figures;
  if (std::strcmp(r.test->name, "throughput") != 0) return figures;
  for (const std::string& d : r.details) {
    // note: "NAME": 1499x real time (...)
    if (d.rfind("note: \"", 0) != 0) continue;
    // The prefix is 7 characters long, so the name starts at index 7. For a name of 4 characters
    // the closing quote is at 11 and the number starts at 14.
    const std::size_t name_end = d.find("\": ", 7);
    if (name_end == std::string::npos) continue;
    const char* at = d.c_str() + name_end + 3;
    char* end = nullptr;
    const double value = std::strtod(at, &end);
    // `end` equal to `at` means that strtod found no number; the unit must follow the number
    // directly.
    if (end != at && std::strncmp(end, "x real time", 11) == 0) figures.emplace_back(d.substr(7, name_end - 7), value);
  }
  return figures;
}

// With repeats the same test occurs several times in a report, and the seed tells those cases
// apart.
std::string case_name(const test_result& r, const run_settings& run) {
  return run.repeat > 1 ? std::string(r.test->name) + " (seed " + std::to_string(r.seed) + ")" : r.test->name;
}

std::string json_report(const std::vector<component_report>& components, const run_settings& run, bool several) {
  // Without `several` the list must hold at least one component, since front() of an empty vector
  // is undefined.
  if (!several) return json_component(components.front(), run, "") + "\n";
  bool passed = true, interrupted = false;
  double seconds = 0;
  for (const component_report& c : components) {
    // One failed component fails the run, and one interrupted component marks it interrupted.
    passed = passed && c.passed();
    interrupted = interrupted || c.interrupted;
    seconds += c.seconds;
  }
  std::string j = "{\n  \"level\": " + std::to_string(run.level) + ",\n  \"seed\": " + std::to_string(run.seed) +
                  ",\n  \"strict\": " + boolean(run.strict) + ",\n  \"passed\": " + boolean(passed) +
                  ",\n  \"interrupted\": " + boolean(interrupted) + ",\n  \"seconds\": " + fixed2(seconds) +
                  ",\n  \"components\": [";
  for (std::size_t i = 0; i < components.size(); ++i)
    j += std::string(i == 0 ? "\n    " : ",\n    ") + json_component(components[i], run, "    ");
  return j + "\n  ]\n}\n";
}

// The suites are built first because the root element, which comes before them, carries their
// totals.
std::string junit_report(const std::vector<component_report>& components, const run_settings& run) {
  std::string suites;
  int tests = 0, failures = 0, skipped = 0;
  double seconds = 0;
  for (const component_report& c : components) {
    // An interrupted run is no pass for CI: the test it stopped fails, or a case of its own when
    // it stopped between tests.
    const bool interrupted_case = c.interrupted;
    // True when no result bears the interruption itself; the suite then gets one extra failed
    // case.
    const bool between_tests = c.interrupted && c.count("interrupted") == 0;
    const int suite_tests = c.not_component ? 1 : static_cast<int>(c.results.size()) + (between_tests ? 1 : 0);
    const int suite_skipped = c.not_component ? 1 : c.count("skip");
    const int suite_failures = c.count("fail") + c.count("interrupted") + (between_tests ? 1 : 0);
    tests += suite_tests;
    failures += suite_failures;
    skipped += suite_skipped;
    seconds += c.seconds;
    std::string x = "  <testsuite name=\"trelvo-host validate " + xml_text(c.name) + "\" tests=\"" +
                    std::to_string(suite_tests) + "\" failures=\"" + std::to_string(suite_failures) + "\" skipped=\"" +
                    std::to_string(suite_skipped) + "\" time=\"" + fixed2(c.seconds) + "\">\n";
    x += "    <properties><property name=\"seed\" value=\"" + std::to_string(run.seed) +
         "\"/><property name=\"level\" value=\"" + std::to_string(run.level) +
         "\"/><property name=\"strict\" value=\"" + boolean(run.strict) + "\"/>" +
         (interrupted_case ? "<property name=\"interrupted\" value=\"true\"/>" : "") + "</properties>\n";
    if (c.not_component)
      x += "    <testcase classname=\"component\" name=\"component\" time=\"0.00\">\n      <skipped message=\"not a "
           "component: no trelvo_get_interface export\"/>\n    </testcase>\n";
    for (const test_result& r : c.results) {
      x += "    <testcase classname=\"level" + std::to_string(r.test->level) + "\" name=\"" +
           xml_text(case_name(r, run)) + "\" time=\"" + fixed2(r.seconds) + "\">\n";
      // A warned test gets neither a failure nor a skipped element, so JUnit readers count it as
      // passed; its warning is still in system-out.
      std::string all;
      for (const std::string& d : r.details) all += d + "\n";
      if (r.result == "fail" || r.result == "interrupted")
        x += "      <failure message=\"" + xml_text(first_line_of(r)) + "\">" + xml_text(all) + "</failure>\n";
      else if (r.result == "skip")
        x += "      <skipped message=\"" + xml_text(first_line_of(r)) + "\"/>\n";
      if (!all.empty())
        x += "      <system-out>seed " + std::to_string(r.seed) + "\n" + xml_text(all) + "</system-out>\n";
      x += "    </testcase>\n";
    }
    if (between_tests)
      x += "    <testcase classname=\"run\" name=\"interrupted\" time=\"0.00\">\n      <failure message=\"interrupted "
           "(Ctrl+C): the tests after it did not run\"/>\n    </testcase>\n";
    suites += x + "  </testsuite>\n";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites tests=\"" + std::to_string(tests) + "\" failures=\"" +
         std::to_string(failures) + "\" skipped=\"" + std::to_string(skipped) + "\" time=\"" + fixed2(seconds) +
         "\">\n" + suites + "</testsuites>\n";
}

// A report's file must be writable where it is named: checked before any test runs.
void check_output_path(const std::string& path, const char* option) {
  const std::wstring wide = from_utf8(path);
  wchar_t full[MAX_PATH];
  const DWORD n = GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
  // On success `n` is the length without the terminating zero; when the buffer is too small it is
  // the size needed. In that case, and on failure (0), the path is used as given.
  const std::wstring whole = n != 0 && n < MAX_PATH ? std::wstring(full, n) : wide;
  if (is_folder(whole)) throw host_error(std::string(option) + " " + path + ": it is a folder");
  const std::wstring folder = whole.substr(0, whole.find_last_of(L"\\/") + 1);
  if (!folder.empty() && !is_folder(folder))
    throw host_error(std::string(option) + " " + path + ": the folder " + path.substr(0, path.find_last_of("/\\")) +
                     " does not exist");
}

// Compares full names without regard to case, so out.xml and .\OUT.XML are the same; neither file
// has to exist.
bool same_file_path(const std::string& a, const std::string& b) {
  const auto whole = [](const std::string& path) {
    const std::wstring wide = from_utf8(path);
    wchar_t full[MAX_PATH];
    const DWORD n = GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
    return n != 0 && n < MAX_PATH ? std::wstring(full, n) : wide;
  };
  return lstrcmpiW(whole(a).c_str(), whole(b).c_str()) == 0;
}

void write_report_file(const std::string& path, const std::string& content) {
  // Binary mode keeps each newline a single byte; an existing file is replaced.
  FILE* f = _wfopen(from_utf8(path).c_str(), L"wb");
  if (f == nullptr) throw host_error("cannot write " + path);
  const bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  // fclose comes first in the condition so that the file is closed after a short write too. Its
  // result counts because buffered bytes may reach the disk, or fail to, only then.
  if (std::fclose(f) != 0 || !ok) throw host_error("cannot write " + path);
}

}  // namespace validate
