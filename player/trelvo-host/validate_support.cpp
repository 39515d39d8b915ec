/*
 * Lets the tests call into an audio component and tell its faults apart from the host's.
 * component_under_test loads the component, collects its factory records and finds its effects on
 * first demand; create_effect and default_preset_of act on one of those, and effect_driver sends
 * blocks through an instance and checks what comes back. Calls on descriptors and effects run
 * within a component_call scope that names them. A fault that leaves nothing to go on with is
 * thrown as test_stop, while others are added to findings and the test continues. Live presets are
 * kept in a shared set under a mutex, so that a call on a wrong object can be recognised.
 */
#include "player/trelvo-host/validate_support.h"

#include "player/trelvo-host/host_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <set>

#include "player/trelvo-host/guid_text.h"
#include "player/trelvo-host/validate_wait_counter.h"
#include "player/host_kit/host_error.h"
#include "player/host_kit/host_string.h"
#include "services/interface_guids.h"
#include "services/service_factory.h"

namespace validate {

// ------------------------------------------------------------------ findings

void findings::add(severity s, const std::string& text) {
  // Counted ahead of the print limit: 30 failures on a fresh object print 24 lines but still count
  // as 30. Warnings and notes use up the same 24 lines.
  if (s == severity::failure) ++failures_;
  // A test that finds the same fault in every block says so a few times, not a thousand.
  if (++printed_ > 24) return;
  // A finding is one line of output, so line breaks within the text become spaces.
  std::string line = text;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  const char* kind = s == severity::failure ? "failure" : s == severity::warning ? "warning" : "note";
  std::fprintf(host_stdout(), "finding %s %s\n", kind, line.c_str());
  // Flushed at once, so the finding is already out if a later call into the component brings the
  // process down.
  std::fflush(host_stdout());
}

// ------------------------------------------------------------------ random numbers

float random::wild_sample() {
  // Picks 0 to 8 give the awkward values, the others an ordinary sample. The multiples of
  // denorm_min up to 1000 are all still denormal, and 3.0e38f is so near the largest float that
  // doubling it overflows to infinity.
  const uint32_t pick = between(0, 99);
  switch (pick) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return std::numeric_limits<float>::infinity();
    case 2: return -std::numeric_limits<float>::infinity();
    case 3: return std::numeric_limits<float>::denorm_min() * static_cast<float>(between(1, 1000));
    case 4: return -std::numeric_limits<float>::denorm_min();
    case 5: return 3.0e38f;
    case 6: return -1.0e30f;
    case 7: return 0.0f;
    case 8: return -0.0f;
    default: return uniform();
  }
}

// ------------------------------------------------------------------ blocks

namespace {


}  // namespace

// ------------------------------------------------------------------ presets

namespace {

// Guards both the set of live presets and the misdirected counter.
std::mutex preset_mutex;
// Holds addresses that are only compared, never followed, so a pointer to something that is no
// preset can be looked up too. The static is made on first use, whatever the order in which
// globals are set up.
std::set<const void*>& live_presets() {
  static std::set<const void*> presets;
  return presets;
}
int misdirected = 0;

}  // namespace

// Enters the address of the object. A preset missing from the set would have its owner_guid calls
// counted as misdirected and get no answer.
checked_preset::checked_preset() {
  std::lock_guard<std::mutex> lock(preset_mutex);
  live_presets().insert(this);
}

checked_preset::checked_preset(const GUID& owner, std::vector<uint8_t> bytes) : owner_(owner), bytes_(std::move(bytes)) {
  std::lock_guard<std::mutex> lock(preset_mutex);
  live_presets().insert(this);
}

// Taken out so that other data later placed at this address is not mistaken for a preset.
checked_preset::~checked_preset() {
  std::lock_guard<std::mutex> lock(preset_mutex);
  live_presets().erase(this);
}

// Looks up this before reading any member, because under a mismatched calling convention this may
// not be a preset at all. The pointer returned is out in both cases, but after a misdirected call
// the storage behind it is unchanged, and the call shows only in misdirected_calls.
GUID* checked_preset::owner_guid(GUID* out) const {
  {
    std::lock_guard<std::mutex> lock(preset_mutex);
    if (live_presets().count(this) == 0) {
      // Called on the component's result buffer, with the preset where the result should go:
      // write nothing anywhere.
      ++misdirected;
      return out;
    }
  }
  *out = owner_;
  return out;
}

int checked_preset::misdirected_calls() {
  std::lock_guard<std::mutex> lock(preset_mutex);
  return misdirected;
}

void checked_preset::assign_bytes(const void* bytes, uint32_t size) {
  host_boundary::guard([&] {
    const auto* first = static_cast<const uint8_t*>(bytes);
    // Handled apart so that a null pointer with size 0 is never used for pointer arithmetic.
    if (size == 0) {
      bytes_.clear();
      return;
    }
    bytes_.assign(first, first + size);
  });
}

void checked_preset::read_bytes_from(stream_reader& reader, uint32_t size, trelvo_io::abort_callback& abort) {
  host_boundary::guard([&] {
    // Sized first because read_exact fills the storage in place; if the read fails, bytes_ keeps
    // the new size.
    bytes_.resize(size);
    if (size != 0) reader.read_exact(bytes_.data(), size, abort);
  });
}

// ------------------------------------------------------------------ texts

std::string guid_text(const GUID& g) { return guid_to_text(g); }

// Strict check: overlong forms, surrogates, values above 0x10FFFF and sequences cut short are
// refused. The empty string passes.
bool is_utf8(const std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int length;
    uint32_t cp;
    // 0xC0 and 0xC1 could only start overlong forms and 0xF5 upwards only values past the Unicode
    // range, so they fail here, as does a continuation byte with no lead.
    if (c >= 0xC2 && c <= 0xDF) length = 2, cp = c & 0x1Fu;
    else if (c >= 0xE0 && c <= 0xEF) length = 3, cp = c & 0x0Fu;
    else if (c >= 0xF0 && c <= 0xF4) length = 4, cp = c & 0x07u;
    else return false;
    // Must come before the loop below, which reads up to length - 1 bytes further on.
    if (i + static_cast<std::size_t>(length) > n) return false;
    for (int k = 1; k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      cp = cp << 6 | (s[i + k] & 0x3Fu);
    }
    // Needs the whole value: E0 80 80 decodes to 0, which is overlong, and ED A0 80 to 0xD800, a
    // surrogate. Two-byte forms need no such test, since a lead of 0xC2 or more already gives at
    // least 0x80.
    if ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += static_cast<std::size_t>(length);
  }
  return true;
}

// Escapes each byte outside printable ASCII, so the two UTF-8 bytes of an e with acute accent come
// out as \xC3\xA9. The backslash itself is left as it is.
std::string printable(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
    // Tested after each append, so an escape is never cut in half; the result has at most 204
    // characters and the dots.
    if (out.size() > 200) return out + "...";
  }
  return out;
}

// ------------------------------------------------------------------ the component

std::vector<service_factory_base*> walk_factories(service_factory_base* head, std::string& problem) {
  // On a problem the records reached so far are still returned, so the caller can go on with them.
  // They belong to the component.
  std::vector<service_factory_base*> records;
  std::set<service_factory_base*> seen;
  problem.clear();
  for (service_factory_base* f = head; f != nullptr; f = f->next) {
    // For A, B, C leading back to B, three records are held when B turns up again, and the text
    // says that record 4 is record 2 again.
    if (!seen.insert(f).second) {
      problem = "the factory list runs in a circle: record " + std::to_string(records.size() + 1) +
                " is record " + std::to_string(std::find(records.begin(), records.end(), f) - records.begin() + 1) +
                " again";
      break;
    }
    // Bounds a walk that never repeats. Exactly 1024 records pass, because the end of the list is
    // seen before this test; a 1025th is reported.
    if (records.size() == 1024) {
      problem = "the factory list is longer than 1024 records";
      break;
    }
    records.push_back(f);
  }
  return records;
}

GUID effect_guid_of(dsp_entry* entry, std::string& problem) {
  problem.clear();
  // As many bytes as a GUID has, which is what a callee taking the descriptor for its result
  // buffer would overwrite.
  unsigned char object_before[16];
  std::memcpy(object_before, static_cast<const void*>(entry), sizeof object_before);
  GUID result;
  // A fill pattern, so that a result nobody wrote can be told from a written one.
  std::memset(&result, 0xA5, sizeof result);
  const GUID untouched = result;
  GUID* returned = host_boundary::call_module([&] { return entry->effect_guid(&result); });
  // Tested before the returned pointer, because the descriptor must be restored before anyone
  // makes another virtual call through it.
  if (std::memcmp(object_before, static_cast<const void*>(entry), sizeof object_before) != 0) {
    GUID written;
    std::memcpy(&written, static_cast<const void*>(entry), sizeof written);
    // Put the descriptor back, so that the host can go on using it.
    std::memcpy(static_cast<void*>(entry), object_before, sizeof object_before);
    problem = "effect_guid wrote " + guid_text(written) +
              " over the descriptor itself (its table pointer changed) instead of through the result pointer: "
              "the slot returns the GUID by value in GCC's convention, not in MSVC's (this in ECX, the result "
              "pointer on the stack and returned in EAX)";
    return written;
  }
  if (returned != &result) {
    problem = "effect_guid returned a pointer other than its result pointer";
    return result;
  }
  if (result == untouched) problem = "effect_guid left its result untouched";
  return result;
}

component_under_test::component_under_test(const std::wstring& path, findings& found) : found_(found) {
  try {
    component_ = std::make_unique<loaded_component>(path);
  } catch (const std::exception& e) {
    throw test_stop{e.what()};
  }
  // GetFullPathNameW gives 0 on failure and the size needed when the buffer is too small, so
  // either case falls back to the path as given. GetModuleHandleW adds no reference: module_ is
  // valid only while component_ keeps the module loaded.
  wchar_t full[MAX_PATH];
  const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  module_ = GetModuleHandleW(n != 0 && n < MAX_PATH ? full : path.c_str());
  std::string problem;
  {
    const component_call call(std::string("get_factory_list"));
    records_ = walk_factories(component_->factory_list(), problem);
  }
  // A broken list is a finding, not a stop: the records before the break remain usable.
  if (!problem.empty()) found.fail(problem);
}

// Works once, on first use. The flag is set before the work, so if a call throws halfway, later
// calls return the effects found until then and do not try again. Records that give no instance or
// no dsp_entry are passed over without a finding.
const std::vector<effect_info>& component_under_test::effects() {
  if (discovered_) return effects_;
  discovered_ = true;
  findings& found = found_;
  std::string problem;
  for (service_factory_base* f : records_) {
    if (*f->service_class_guid != interface_guids::dsp_entry) continue;
    effect_info e;
    service_ref<service_base> service;
    {
      const component_call call(std::string("create_instance of a dsp_entry record"));
      host_boundary::call_module([&] { f->create_instance(service); });
    }
    if (!service) continue;
    service_ref<dsp_entry> entry;
    service_ref<dsp_entry_v2> entry_v2;
    {
      const component_call call(std::string("query of a descriptor"));
      host_boundary::call_module([&] {
        entry = query_service<dsp_entry>(service.get());
        entry_v2 = query_service<dsp_entry_v2>(service.get());
      });
    }
    if (!entry) continue;
    e.entry = entry.get();
    e.entry_v2 = entry_v2.get();
    {
      const component_call call(std::string("effect_guid of a descriptor"));
      e.guid = effect_guid_of(e.entry, problem);
    }
    // effect_guid_of clears problem on entry, so a fault of one descriptor is not reported again
    // for the next.
    if (!problem.empty()) found.fail(problem);
    host_string name;
    {
      const component_call call("display_name of " + guid_text(e.guid));
      host_boundary::call_module([&] { e.entry->display_name(name); });
    }
    e.name = name.str();
    effects_.push_back(e);
    // Descriptors live as long as the component: the references go, the pointers stay valid.
    const component_call call("release of a descriptor");
    // Dropped by hand because call, declared last, is destroyed first: left to their destructors,
    // the references would run the component's release code outside its scope and outside
    // call_module.
    host_boundary::call_module([&] {
      entry_v2 = nullptr;
      entry = nullptr;
      service = nullptr;
    });
  }
  return effects_;
}

service_ref<dsp> create_effect(const effect_info& effect, const dsp_preset& preset) {
  service_ref<dsp> instance;
  const component_call call("create_effect of \"" + effect.name + "\"");
  const bool made = host_boundary::call_module([&] { return effect.entry->create_effect(instance, preset); });
  // The component's answer decides: on false, whatever it put in instance is dropped, and the
  // caller gets an empty reference.
  if (!made) instance = nullptr;
  return instance;
}

void default_preset_of(const effect_info& effect, checked_preset& out) {
  const component_call call("make_default_preset of \"" + effect.name + "\"");
  if (!host_boundary::call_module([&] { return effect.entry->make_default_preset(out); }))
    throw test_stop{"\"" + effect.name + "\" gives no default preset"};
}

// call_name is built from the member name, as n has been moved from, so name must be declared
// before call_name in the class. effect_v2 stays empty for an effect without that interface, and
// run then uses process.
effect_driver::effect_driver(service_ref<dsp> e, std::string n)
    : effect(std::move(e)), name(std::move(n)), call_name("processing of \"" + name + "\""), track_ref(&track) {
  const component_call call("query of \"" + name + "\"");
  host_boundary::call_module([&] { effect_v2 = query_service<dsp_v2>(effect.get()); });
}

namespace {

bool all_tame(guarded_list& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    host_chunk& block = list.at(i);
    if (block.is_empty()) continue;
    const float* data = block.sample_data();
    for (uint64_t k = 0, n = block.wanted_samples(); k < n; ++k)
      if (!(std::fabs(data[k]) <= tame_input_limit)) return false;  // NaN fails too
  }
  return true;
}

// "" when every sample of the list is finite, else where the first other one is.
std::string first_non_finite(guarded_list& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    host_chunk& block = list.at(i);
    if (block.is_empty()) continue;
    const float* data = block.sample_data();
    const uint32_t channels = block.channel_count();
    // Samples are interleaved: with 2 channels, k = 7 is frame 3, channel 1. Blocks are counted
    // from 1 in the text, frames and channels from 0.
    for (uint64_t k = 0, n = block.wanted_samples(); k < n; ++k) {
      if (std::isfinite(data[k])) continue;
      return std::string(std::isnan(data[k]) ? "NaN"
                         : data[k] > 0       ? "+infinity"
                                             : "-infinity") +
             " in block " + std::to_string(i + 1) + ", frame " + std::to_string(k / channels) + ", channel " +
             std::to_string(k % channels);
    }
  }
  return "";
}

}  // namespace

void effect_driver::run(guarded_list& list, uint32_t flags, findings& found, bool use_process) {
  // Judged before the call, which may overwrite the list. Once false it stays false for this
  // driver, since an effect may carry earlier input in its state; from then on the output is not
  // tested for NaN or infinity.
  tame = tame && all_tame(list);
  {
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    const component_call call(&call_name);
    // Opened after the time box's scope and closed before it: the time box's lock, which its thread
    // may hold a moment, is the host's wait, not the component's.
    const wait_counter::watching watch(waits);
    QueryPerformanceCounter(&start);
    host_boundary::call_module([&] {
      // use_process forces the older entry point even where the effect offers the abortable one,
      // so both can be tested.
      if (effect_v2 && !use_process)
        effect_v2->process_abortable(list, track_ref, flags, abort);
      else
        effect->process(list, track_ref, flags);
    });
    QueryPerformanceCounter(&end);
    // Ticks over ticks per second: 30000 ticks at 10000000 per second are 0.003 seconds.
    last_call_seconds = static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
  }
  if (!list.misuse().empty()) throw test_stop{"\"" + name + "\" " + list.misuse()};
  for (std::size_t i = 0; i < list.size(); ++i) {
    host_chunk& block = list.at(i);
    if (!block.guards_intact())
      throw test_stop{"\"" + name + "\" wrote outside the storage of block " + std::to_string(i + 1) + " (" +
                      std::to_string(block.sample_capacity()) + " samples): a guard sample around it changed"};
    // Must come before the samples are read: first_non_finite trusts wanted_samples(), and 1024
    // frames of 2 channels need storage for 2048.
    if (!block.is_empty() && block.sample_capacity() < block.wanted_samples())
      throw test_stop{"\"" + name + "\" left block " + std::to_string(i + 1) + " with " +
                      std::to_string(block.frame_count()) + " frames of " + std::to_string(block.channel_count()) +
                      " channels in storage of " + std::to_string(block.sample_capacity()) + " samples"};
  }
  if (tame) {
    const std::string bad = first_non_finite(list);
    if (!bad.empty())
      throw test_stop{"\"" + name + "\" turned finite input into " + bad +
                      " (every sample it was given since it was made is finite, of magnitude " +
                      std::to_string(static_cast<int>(tame_input_limit)) + " at most)"};
  }
  (void)found;
}

double effect_driver::latency() {
  const component_call call("latency_seconds of \"" + name + "\"");
  return host_boundary::call_module([&] { return effect->latency_seconds(); });
}

// Adds to what out already holds: two stereo blocks of 512 and 256 frames add 1536 samples and 768
// frames. channels takes the count of the last block that is not empty. The storage must cover
// wanted_samples(), which effect_driver::run checks.
void append_audio(guarded_list& list, list_audio& out) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    host_chunk& block = list.at(i);
    if (block.is_empty()) continue;
    const float* data = block.sample_data();
    out.samples.insert(out.samples.end(), data, data + block.wanted_samples());
    out.frames += block.frame_count();
    out.channels = block.channel_count();
  }
}

}  // namespace validate
