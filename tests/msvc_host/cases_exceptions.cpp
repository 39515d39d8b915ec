// Exceptions across the boundary, both ways. The component's own reach the host as exceptions
// of Microsoft's kind, caught by their class or a base with their texts; the host's own pass
// through the component and come back as the very class and contents they left with, while the
// component cleans up on the way and stays usable.

#include "tests/msvc_host/cases.h"

namespace {

const service_ref no_track = {nullptr};
const float samples[8] = {0.5f, -0.25f, 0.125f, 1.0f, -1.0f, 0.75f, 0.0f, 0.5f};
const char* const null_block_text = "the host's chunk list has no block at a listed index";

dsp_v2* new_effect(case_context& ctx, int factory) {
  const int32_t percent = 100;
  player_preset preset(factory == with_presets_factory ? guids::with_presets : guids::without_presets, &percent,
                     factory == with_presets_factory ? 4 : 0);
  service_ref effect = {nullptr};
  ctx.dll->descriptor(factory)->create_effect(effect, preset);
  return static_cast<dsp_v2*>(effect.object);
}

// A block whose frame count × channel count does not fit in 32 bits: the delay's copy of it
// cannot be sized.
void run_oversized_block(dsp_v2* delay) {
  player_chunk_list list;
  player_chunk& chunk = list.add(samples, 4, 2, 44100, 3);
  chunk.frames = 0x10000;
  chunk.channels = 0x10000;
  player_abort abort;
  delay->process_abortable(list, no_track, 0, abort);
}

// A list of two blocks whose second block_at hands out null.
void run_broken_list(dsp_v2* effect) {
  player_chunk_list list;
  list.add(samples, 4, 2, 44100, 3);
  list.add(samples, 4, 2, 44100, 3);
  list.null_block_index = 1;
  player_abort abort;
  effect->process_abortable(list, no_track, 0, abort);
}

// The text field of MSVC's std::exception layout holds what what() returns.
bool layout_holds_text(const std::exception& e) {
  return e.text_field() != nullptr && strcmp(e.text_field(), e.what()) == 0;
}

// The delay still holds and hands out blocks: one block in, none out; one more, the first out.
bool delay_still_works(case_context& ctx, dsp_v2* delay) {
  player_abort abort;
  player_chunk_list first, second;
  first.add(samples, 4, 2, 44100, 3);
  delay->process_abortable(first, no_track, 0, abort);
  second.add(samples + 2, 3, 2, 44100, 3);
  delay->process_abortable(second, no_track, 0, abort);
  if (first.count() != 0 || second.count() != 1 || second.at(0).frames != 4 ||
      memcmp(second.at(0).sample_data(), samples, 8 * sizeof(float)) != 0) {
    ctx.fail("the delay effect misbehaves afterwards: %u and %u blocks out", first.count(), second.count());
    return false;
  }
  return true;
}

// ------------------------------------------------------------------ the component's exceptions

// A component of other hands fails with a class of its own, which the player cannot name: only
// catch (...) takes it, never a catch of std::exception, and the player goes on, this component
// loaded beside it unharmed (trelvo-host names such a class from the exception record).
void unknown_class_from_a_component(case_context& ctx) {
  wchar_t path[MAX_PATH_CHARS];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH_CHARS);
  REQUIRE(n != 0 && n < MAX_PATH_CHARS, "the host's own path is not known");
  DWORD slash = n;
  while (slash > 0 && path[slash - 1] != L'\\' && path[slash - 1] != L'/') --slash;
  path[slash] = 0;
  const wchar_t name[] = L"foreign_component.dll";
  REQUIRE(slash + sizeof name / sizeof name[0] < MAX_PATH_CHARS, "the host's folder is too long a path");
  memcpy(path + slash, name, sizeof name);
  const HMODULE foreign = LoadLibraryW(path);
  REQUIRE(foreign != nullptr, "foreign_component.dll beside the host does not load (error %lu)", GetLastError());
  auto fail = reinterpret_cast<void(__cdecl*)(int)>(GetProcAddress(foreign, "foreign_fail"));
  REQUIRE(fail != nullptr, "foreign_component.dll exports no foreign_fail");
  bool as_std = false, as_any = false;
  try {
    fail(7);
  } catch (const std::exception&) {
    as_std = true;
  } catch (...) {
    as_any = true;
  }
  FreeLibrary(foreign);
  REQUIRE(!as_std, "a class of another component's own was caught as std::exception");
  REQUIRE(as_any, "a class of another component's own was not caught by catch (...)");
  dsp_v2* delay = new_effect(ctx, without_presets_factory);
  REQUIRE(delay != nullptr, "no delay effect after the other component's failure");
  const bool works = delay_still_works(ctx, delay);
  delay->release();
  REQUIRE(works, "the delay effect misbehaves after the other component's failure");
}

void bad_alloc_by_class(case_context& ctx) {
  dsp_v2* delay = new_effect(ctx, without_presets_factory);
  REQUIRE(delay != nullptr, "no delay effect");
  const void* table = table_of(delay);
  bool caught = false, wrong_handler = false;
  try {
    try {
      run_oversized_block(delay);
    } catch (const trelvo_io::exception_io&) {
      wrong_handler = true;
    }
  } catch (const std::bad_alloc& e) {
    caught = true;
    REQUIRE(strcmp(e.what(), "std::bad_alloc") == 0, "what() gave '%s'", e.what());
    REQUIRE(layout_holds_text(e), "the text field does not hold what() ('%s')", e.what());
  }
  REQUIRE(!wrong_handler, "a handler of trelvo_io::exception_io caught the failure");
  REQUIRE(caught, "no exception came back");
  REQUIRE(table_of(delay) == table, "the effect's table pointer changed");
  if (!delay_still_works(ctx, delay)) return;
  REQUIRE(delay->release() == 0, "the effect is still referenced after its last release");
}

// Runs `fault` on `effect` and requires a handler of E to catch what comes back, with `text` as
// its what() and, with `in_layout`, in the text field of the layout too; a failure is in ctx.
template <typename E>
void require_caught_as(case_context& ctx, dsp_v2* effect, void (*fault)(dsp_v2*), const char* text, bool in_layout) {
  bool caught = false;
  try {
    fault(effect);
  } catch (const E& e) {
    caught = true;
    REQUIRE(strcmp(e.what(), text) == 0, "what() gave '%s'", e.what());
    REQUIRE(!in_layout || layout_holds_text(e), "the text field does not hold what() ('%s')", e.what());
  }
  REQUIRE(caught, "no exception came back");
}

void bad_alloc_as_std_exception(case_context& ctx) {
  dsp_v2* delay = new_effect(ctx, without_presets_factory);
  REQUIRE(delay != nullptr, "no delay effect");
  require_caught_as<std::exception>(ctx, delay, run_oversized_block, "std::bad_alloc", false);
  if (ctx.failed || !delay_still_works(ctx, delay)) return;
  delay->release();
}

void invalid_argument_by_class(case_context& ctx) {
  dsp_v2* effect = new_effect(ctx, with_presets_factory);
  REQUIRE(effect != nullptr, "no strength effect");
  require_caught_as<std::invalid_argument>(ctx, effect, run_broken_list, null_block_text, true);
  if (ctx.failed) return;
  effect->release();
}

void invalid_argument_by_bases(case_context& ctx) {
  dsp_v2* effect = new_effect(ctx, with_presets_factory);
  REQUIRE(effect != nullptr, "no strength effect");
  bool as_logic_error = false, as_exception = false;
  try {
    run_broken_list(effect);
  } catch (const std::logic_error& e) {
    as_logic_error = strcmp(e.what(), null_block_text) == 0;
  }
  try {
    run_broken_list(effect);
  } catch (const std::exception& e) {
    as_exception = strcmp(e.what(), null_block_text) == 0;
  }
  REQUIRE(as_logic_error, "not caught as std::logic_error with its text");
  REQUIRE(as_exception, "not caught as std::exception with its text");
  effect->release();
}

// Points the component's import of one function (by name, whatever DLL it comes from) at
// another for as long as it lives; found() is false when the component imports no such name.
class import_patch {
 public:
  import_patch(HMODULE module, const char* function, void* replacement) {
    // The import directory of a PE32 image: DOS header -> NT headers -> optional header (after the
    // 4-byte signature and the 20-byte file header) -> data directory 1, at offset 104 of it.
    auto* base = reinterpret_cast<uint8_t*>(module);
    const uint32_t nt = *reinterpret_cast<const uint32_t*>(base + 0x3C);
    const uint32_t imports = *reinterpret_cast<const uint32_t*>(base + nt + 4 + 20 + 104);
    struct descriptor {
      uint32_t names, time_stamp, forwarder, library, addresses;
    };
    for (auto* d = reinterpret_cast<const descriptor*>(base + imports); d->library != 0 && slot_ == nullptr; ++d) {
      const auto* names = reinterpret_cast<const uint32_t*>(base + (d->names != 0 ? d->names : d->addresses));
      for (int i = 0; names[i] != 0; ++i) {
        if ((names[i] & 0x80000000u) != 0) continue;  // imported by ordinal
        if (strcmp(reinterpret_cast<const char*>(base + names[i] + 2), function) != 0) continue;
        slot_ = reinterpret_cast<void**>(base + d->addresses) + i;
        break;
      }
    }
    if (slot_ != nullptr) {
      original_ = *slot_;
      write(replacement);
    }
  }
  ~import_patch() {
    if (slot_ != nullptr) write(original_);
  }
  import_patch(const import_patch&) = delete;
  import_patch& operator=(const import_patch&) = delete;
  bool found() const { return slot_ != nullptr; }

 private:
  void write(void* target) {
    DWORD old = 0;
    VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &old);
    *slot_ = target;
    VirtualProtect(slot_, sizeof *slot_, old, &old);
  }
  void** slot_ = nullptr;
  void* original_ = nullptr;
};

constexpr DWORD refused_event_code = 5;  // ERROR_ACCESS_DENIED

HANDLE __stdcall refuse_event(SECURITY_ATTRIBUTES*, BOOL, BOOL, const wchar_t*) noexcept {
  SetLastError(refused_event_code);
  return nullptr;
}

// The event a process call makes for itself cannot be created: the component's exception_win32
// reaches the host as the struct of that name with its code, and its text is the one the host's
// shared.dll wrote into the component's own string.
void win32_error_by_class(case_context& ctx) {
  dsp_v2* delay = new_effect(ctx, without_presets_factory);
  REQUIRE(delay != nullptr, "no delay effect");
  const int32_t formats_before = ctx.dll->stand_in_count("stand_in_format_calls");
  bool caught = false;
  {
    import_patch refusing(ctx.dll->module, "CreateEventW", reinterpret_cast<void*>(&refuse_event));
    REQUIRE(refusing.found(), "the component imports no CreateEventW");
    player_chunk_list list;
    list.add(samples, 4, 2, 44100, 3);
    try {
      delay->process(list, no_track, 0);
    } catch (const exception_win32& e) {
      caught = true;
      REQUIRE(e.code == refused_event_code, "code %u", static_cast<unsigned>(e.code));
      REQUIRE(layout_holds_text(e), "the text field does not hold what() ('%s')", e.what());
      char fallback[64];
      _snprintf(fallback, sizeof fallback, "Unknown error code (%u)", static_cast<unsigned>(refused_event_code));
      REQUIRE(e.what()[0] != 0 && strcmp(e.what(), fallback) != 0, "what() gave '%s', not the system's text", e.what());
    }
  }
  REQUIRE(caught, "no exception_win32 came back");
  const int32_t formats = ctx.dll->stand_in_count("stand_in_format_calls") - formats_before;
  REQUIRE(formats == 1, "shared.dll formatted %d messages", formats);
  if (!delay_still_works(ctx, delay)) return;
  delay->release();
}

// ------------------------------------------------------------------ the host's exceptions

// Checks what came back against what the host threw, and that no copy of it is left.
#define REQUIRE_HOST_FAILURE(caught, expected_code)                                                         \
  REQUIRE(caught.code == (expected_code) && caught.self == &caught && strcmp(caught.what(), "host failure") == 0, \
          "came back changed: code 0x%X, self %s, what() '%s'", caught.code,                                  \
          caught.self == &caught ? "intact" : "copied byte for byte", caught.what())

void host_string_through_version_getter(case_context& ctx) {
  componentversion* version = ctx.dll->version();
  bool caught = false;
  {
    player_string refusing;
    refusing.throw_on_replace = true;
    try {
      version->report_name(refusing);
    } catch (const host_failure& e) {
      caught = true;
      REQUIRE_HOST_FAILURE(e, 0x51u);
      REQUIRE(strcmp(e.detail, "host string refused") == 0, "detail '%s'", e.detail);
    }
  }
  REQUIRE(caught, "the host string's exception did not come back");
  REQUIRE(live_host_exceptions == 0, "%d copies of the host's exception were left alive", live_host_exceptions);
  player_string name;
  version->report_name(name);
  REQUIRE(strcmp(name.text_pointer(), "DSP Zelkin") == 0, "report_name afterwards gave '%s'", name.text_pointer());
}

void host_reader_through_load_config(case_context& ctx) {
  uint8_t stream[20] = {};
  player_reader reader(stream, sizeof stream);
  reader.throw_on_read = true;
  player_abort abort;
  bool caught = false, truncation = false;
  try {
    try {
      ctx.dll->client->load_config(&reader, abort);
    } catch (const trelvo_io::exception_io_data_truncation&) {
      truncation = true;
    }
  } catch (const trelvo_io::exception_io_data& e) {
    caught = true;
    REQUIRE(strcmp(e.what(), "host stream: bad sector") == 0, "what() gave '%s'", e.what());
  }
  REQUIRE(!truncation, "the host's data error came back as a truncation");
  REQUIRE(caught, "the host reader's exception did not come back as trelvo_io::exception_io_data");
  player_reader good(stream, sizeof stream);
  ctx.dll->client->load_config(&good, abort);
  REQUIRE(good.position == sizeof stream, "load_config afterwards stopped at byte %u", good.position);
}

// The value the system gives the next handle: the lowest free slot of the process's table.
HANDLE new_handle_slot() {
  const HANDLE probe = CreateEventW(nullptr, 1, 0, nullptr);
  CloseHandle(probe);
  return probe;
}

// The delay holds a block; the block it inserts for it cannot grow. The host's exception comes
// back through process, which closes the abort signal it made for the call, and the held block
// is still there for the next run.
void host_chunk_through_delay(case_context& ctx) {
  dsp_v2* delay = new_effect(ctx, without_presets_factory);
  REQUIRE(delay != nullptr, "no delay effect");
  {
    player_chunk_list warm;
    warm.add(samples, 4, 2, 44100, 3);
    delay->process(warm, no_track, 0);  // holds the block
  }
  // The handle slot the next handle takes: the component's event for the call takes it, and
  // gives it back if process closes the event on the way out.
  const HANDLE free_slot = new_handle_slot();
  bool caught = false;
  {
    player_chunk_list list;
    list.add(samples + 2, 3, 2, 44100, 3);
    list.inserted_blocks_refuse_resize = true;
    try {
      delay->process(list, no_track, 0);
    } catch (const host_failure& e) {
      caught = true;
      REQUIRE_HOST_FAILURE(e, 0x52u);
    }
    REQUIRE(caught, "the host chunk's exception did not come back");
    REQUIRE(list.count() == 2 && list.at(0).sample_capacity() == 0 && list.at(1).frames == 3,
            "the list after the failure: %u blocks", list.count());
  }
  const HANDLE slot_after = new_handle_slot();
  REQUIRE(slot_after == free_slot, "process left a handle open (its abort signal's event): the next handle is %p, not %p",
          slot_after, free_slot);
  REQUIRE(live_host_exceptions == 0, "%d copies of the host's exception were left alive", live_host_exceptions);
  player_chunk_list next;
  next.add(samples + 4, 2, 2, 44100, 3);
  delay->process(next, no_track, 0);
  REQUIRE(next.count() == 1 && next.at(0).frames == 4 && memcmp(next.at(0).sample_data(), samples, 32) == 0,
          "the block held before the failure did not come out next");
  delay->release();
}

// A class of the host's that the component cannot know, thrown by the list itself through
// process, which closes its abort signal on the way; the strength effect's history is untouched
// by the failed run.
void host_class_unknown_to_component(case_context& ctx) {
  dsp_v2* effect = new_effect(ctx, with_presets_factory);
  REQUIRE(effect != nullptr, "no strength effect");
  player_abort abort;
  {
    player_chunk_list first;
    first.add(samples, 1, 2, 44100, 3);  // history: 0.5, −0.25
    effect->process_abortable(first, no_track, 0, abort);
  }
  const HANDLE free_slot = new_handle_slot();
  bool caught = false;
  {
    player_chunk_list failing;
    failing.add(samples, 1, 2, 44100, 3);
    failing.throw_on_count = true;
    try {
      effect->process(failing, no_track, 0);
    } catch (const host_token& t) {
      caught = true;
      REQUIRE(t.serial == 0x53 && t.value == 2.5 && t.self == &t, "came back changed: serial 0x%X, value %g, self %s",
              t.serial, t.value, t.self == &t ? "intact" : "copied byte for byte");
    }
  }
  REQUIRE(caught, "the host's own class did not come back");
  const HANDLE slot_after = new_handle_slot();
  REQUIRE(slot_after == free_slot, "process left a handle open (its abort signal's event): the next handle is %p, not %p",
          slot_after, free_slot);
  REQUIRE(live_host_exceptions == 0, "%d copies of the host's exception were left alive", live_host_exceptions);
  player_chunk_list next;
  player_chunk& chunk = next.add(samples + 2, 1, 2, 44100, 3);  // 0.125, 1.0 after 0.5, −0.25 at 100 %
  effect->process_abortable(next, no_track, 0, abort);
  const float want[2] = {0.125f - 0.375f, 1.0f + 1.25f};
  REQUIRE(memcmp(chunk.sample_data(), want, sizeof want) == 0, "the next run gave %.9g, %.9g, expected %.9g, %.9g",
          chunk.sample_data()[0], chunk.sample_data()[1], want[0], want[1]);
  effect->release();
}

// The host's own work inside a getter of its block: frame_count, which never throws, runs a
// second effect on a broken list while the strength effect walks the first. The component calls
// such getters without the frame that catches, and still knows that the host is below: the
// second effect's std::invalid_argument reaches the getter as Microsoft's class. The first walk
// then ends as it would have, and the component's next failure reaches the host as before.
struct getter_work {
  dsp_v2* effect = nullptr;
  int runs = 0, caught = 0;
};

void break_a_second_list(void* context) {
  getter_work& work = *static_cast<getter_work*>(context);
  ++work.runs;
  try {
    run_broken_list(work.effect);
  } catch (const std::invalid_argument& e) {
    work.caught += strcmp(e.what(), null_block_text) == 0;
  }
}

void component_failure_inside_a_getter(case_context& ctx) {
  dsp_v2* outer = new_effect(ctx, with_presets_factory);
  getter_work work;
  work.effect = new_effect(ctx, with_presets_factory);
  REQUIRE(outer != nullptr && work.effect != nullptr, "no strength effect");
  player_chunk_list list;
  player_chunk& chunk = list.add(samples, 1, 2, 44100, 3);
  chunk.on_frame_count = break_a_second_list;
  chunk.hook_context = &work;
  player_abort abort;
  outer->process_abortable(list, no_track, 0, abort);
  REQUIRE(work.runs != 0, "the component never asked the block for its frame count");
  REQUIRE(work.caught == work.runs,
          "the second effect's failure reached the getter as std::invalid_argument in %d of %d runs", work.caught,
          work.runs);
  const float want[2] = {1.0f, -0.5f};  // the first frame at 100 %, from a silent history
  REQUIRE(list.count() == 1 && memcmp(chunk.sample_data(), want, sizeof want) == 0,
          "the walk around the getter gave %.9g, %.9g, expected %.9g, %.9g", chunk.sample_data()[0],
          chunk.sample_data()[1], want[0], want[1]);
  bool caught = false;
  try {
    run_broken_list(outer);
  } catch (const std::invalid_argument&) {
    caught = true;
  }
  REQUIRE(caught, "the component's next failure did not reach the host as std::invalid_argument");
  outer->release();
  work.effect->release();
}

const test_case module_cases[] = {
    {"bad_alloc_by_class", bad_alloc_by_class, true},
    {"bad_alloc_as_std_exception", bad_alloc_as_std_exception, true},
    {"invalid_argument_by_class", invalid_argument_by_class, true},
    {"invalid_argument_by_bases", invalid_argument_by_bases, true},
    {"win32_error_by_class", win32_error_by_class, true},
    {"component_failure_inside_a_getter", component_failure_inside_a_getter, true},
    {"unknown_class_from_a_component", unknown_class_from_a_component, true},
};
const test_case host_cases[] = {
    {"host_string_through_version_getter", host_string_through_version_getter, true},
    {"host_reader_through_load_config", host_reader_through_load_config, true},
    {"host_chunk_through_delay", host_chunk_through_delay, true},
    {"host_class_unknown_to_component", host_class_unknown_to_component, true},
};

}  // namespace

case_group module_exception_cases() { return {module_cases, sizeof module_cases / sizeof module_cases[0]}; }
case_group host_exception_cases() { return {host_cases, sizeof host_cases / sizeof host_cases[0]}; }
