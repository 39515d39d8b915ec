/*
 * Describes a component as lines of text (its effects, default presets, version texts, or a digest
 * of its sound) and compares the lines made here with those made in a second process. The parent
 * starts this same program with `__validate-identity`, waits for it, and reads its lines from an
 * inherited temporary file. In the child, `report_identity` decodes the part name, builds the
 * lines with the functions the parent also uses, and writes them. The part names, the `identity `
 * prefix and the closing `done` are the protocol between the two sides, so writer and reader must
 * change together.
 */
#include "player/validator/processes/identity.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "module/component_version.h"
#include "player/player_kit/win32/program_path.h"
#include "player/player_kit/host_error.h"
#include "player/player_kit/host_string.h"
#include "player/player_kit/win32/host_output.h"
#include "player/validator/harness/effect_driver.h"
#include "player/validator/harness/seeded_random.h"
#include "player/validator/processes/child_process.h"
#include "player/validator/harness/host_objects.h"
#include "player/validator/harness/texts.h"
#include "services/interface_guids.h"
#include "services/service_factory.h"

namespace validate {

namespace {

std::string quoted_text(const std::string& text) { return "\"" + printable(text) + "\""; }

// Two bytes 1 and 171 give `01 AB`. The buffer just holds a space, two digits and the terminator.
std::string bytes_text(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (const uint8_t b : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%s%02X", text.empty() ? "" : " ", b);
    text += hex;
  }
  return text.empty() ? "none" : text;
}

// Indexed by the value of `identity_part` in the parent and turned back into it in the child, so
// the order here must follow that enum.
const char* const part_names[] = {"effects", "presets", "versions"};

}  // namespace

std::vector<std::string> identity_of(component_under_test& c, identity_part part) {
  std::vector<std::string> id;
  if (part == identity_part::effects) {
    for (const effect_info& e : c.effects()) id.push_back(guid_text(e.guid) + " " + quoted_text(e.name));
    return id;
  }
  if (part == identity_part::presets) {
    for (const effect_info& e : c.effects()) {
      checked_preset preset;
      const component_call scope("make_default_preset of \"" + e.name + "\"");
      // An effect without a preset still gets a line, because the lists are later compared
      // position by position.
      if (host_boundary::call_module([&] { return e.entry->make_default_preset(preset); }))
        id.push_back(quoted_text(e.name) + ": owner " + guid_text(preset.owner()) + ", bytes " +
                     bytes_text(preset.bytes()));
      else
        id.push_back(quoted_text(e.name) + ": none");
    }
    return id;
  }
  for (service_factory_base* f : c.records()) {
    // One line per matching record; a component without any gives an empty list.
    if (*f->service_class_guid != interface_guids::componentversion) continue;
    service_ref<service_base> service;
    service_ref<componentversion> version;
    host_string texts[3];
    {
      const component_call scope(std::string("the component version's texts"));
      host_boundary::call_module([&] {
        f->create_instance(service);
        if (service) version = query_service<componentversion>(service.get());
        if (version) {
          version->report_name(texts[0]);
          version->report_version(texts[1]);
          version->report_about_text(texts[2]);
        }
        // Both references are dropped inside the guarded call, so the component's release code
        // runs there and not in the destructors outside it.
        version = nullptr;
        service = nullptr;
      });
    }
    id.push_back("name " + quoted_text(texts[0].str()) + ", version " + quoted_text(texts[1].str()) + ", about text " +
                 quoted_text(texts[2].str()));
  }
  return id;
}

namespace {

std::vector<std::string> lines_in_another_process(const std::wstring& component, const std::string& part) {
  // Optional only so that the constructor can run inside the `try`, where its `host_error` becomes
  // the `test_stop` this function throws for its failures.
  std::optional<child_capture> made;
  try {
    made.emplace();
  } catch (const host_error& e) {
    throw test_stop{e.what()};
  }
  const child_capture& report = *made;
  char timeout[32];
  std::snprintf(timeout, sizeof timeout, "%g", component_timeout());
  // An inherited handle has the same value in the child, so its number on the command line is
  // enough. `part` goes in unquoted and so must not contain spaces.
  std::wstring command = quoted_argument(program_path()) + L" __validate-identity " + quoted_argument(component) +
                         L" " + from_utf8(part) + L" --timeout " + from_utf8(timeout) +
                         L" --report " + std::to_wstring(reinterpret_cast<uintptr_t>(report.handle()));
  // Its standard streams are this process's: what the component prints lands where it would here.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  // `CreateProcessW` may write to the command line, so it gets the string's own buffer.
  // Inheritance has to be on for the report handle to reach the child.
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child))
    throw test_stop{"cannot start a second process: " + system_message(GetLastError())};
  // Its own time box bounds every call it makes into the component.
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  std::vector<std::string> id;
  // A child that dies halfway leaves a shorter list that could pass for a real difference; only
  // the closing line proves the list complete.
  bool done = false;
  for_each_line(report.text(), [&](const std::string& line) {
    if (line.rfind("identity ", 0) == 0)
      id.push_back(line.substr(9));
    else if (line == "done")
      done = true;
  });
  if (!done)
    throw test_stop{"the component, loaded in a second process to compare, ended it before it reported (exit status " +
                    std::to_string(code) + ")"};
  return id;
}

}  // namespace

std::vector<std::string> identity_in_another_process(const std::wstring& component, identity_part part) {
  return lines_in_another_process(component, part_names[static_cast<int>(part)]);
}

std::vector<std::string> sound_of(component_under_test& c, const std::vector<uint8_t>& config) {
  // The configuration is loaded before any effect is created, so that both processes start from
  // the same settings.
  findings quiet(4, 0);
  quiet_abort abort;
  memory_reader reader(config);
  {
    const component_call scope(std::string("load_config"));
    host_boundary::call_module([&] { c.component().client().load_config(&reader, abort); });
  }
  std::vector<std::string> id;
  for (const effect_info& e : c.effects()) {
    random rng(29);  // the same input in every process
    checked_preset preset;
    default_preset_of(e, preset);
    service_ref<dsp> made = create_effect(e, preset);
    if (!made) throw test_stop{"\"" + e.name + "\" refuses its own default preset"};
    auto fx = std::make_unique<effect_driver>(std::move(made), e.name);
    uint32_t digest = 2166136261u;
    uint64_t frames = 0;
    // Twelve lists of 777 stereo frames, 9324 frames in all, go through one driver, so what the
    // effect carries from list to list counts too.
    for (int k = 0; k < 12; ++k) {
      std::vector<float> samples(2 * 777);
      for (float& x : samples) x = rng.uniform() * 0.5f;
      guarded_list list;
      list.append().fill(samples.data(), 777, 2, 44100, 3);
      fx->run(list, 0, quiet);
      list_audio out;
      append_audio(list, out);
      frames += out.frames;
      for (const float x : out.samples) {
        // The digest takes the bits of each sample, lowest byte first, so a change in the last bit
        // shows: 1.0f enters as 00, 00, 80, 3F.
        uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        for (int b = 0; b < 4; ++b) digest = (digest ^ ((bits >> (8 * b)) & 0xFF)) * 16777619u;
      }
    }
    char text[64];
    std::snprintf(text, sizeof text, ": %llu frames out, digest %08X", static_cast<unsigned long long>(frames), digest);
    id.push_back(quoted_text(e.name) + text);
  }
  return id;
}

std::vector<std::string> sound_in_another_process(const std::wstring& component, const std::vector<uint8_t>& config) {
  // Bytes 10 and 255 give `sound:0AFF`; an empty configuration gives the bare prefix, which the
  // child accepts as well.
  std::string part = "sound:";
  for (const uint8_t b : config) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", b);
    part += hex;
  }
  return lines_in_another_process(component, part);
}

std::string identity_difference(const std::vector<std::string>& here, const std::vector<std::string>& there,
                                const std::string& what) {
  // Runs to the end of the longer list. With two lines here and one there, the second is compared
  // with `nothing` and reported as number 2.
  for (std::size_t i = 0; i < here.size() || i < there.size(); ++i) {
    const std::string a = i < here.size() ? here[i] : "nothing", b = i < there.size() ? there[i] : "nothing";
    if (a != b)
      return what + " " + std::to_string(i + 1) + " differs from one process to another: " + a + " here, " + b +
             " in another";
  }
  return "";
}

void report_identity(const std::wstring& component, const std::string& part_name) {
  // Ends at 3 when no name matches, which is an error unless the name has the sound prefix.
  int part = 0;
  while (part < 3 && part_name != part_names[part]) ++part;
  const bool sound = part_name.rfind("sound:", 0) == 0;
  if (part == 3 && !sound) throw host_error("__validate-identity: no part '" + part_name + "'");
  std::vector<uint8_t> config;
  // Starts after the six characters of the prefix and takes two digits a byte, so `0AFF` gives 10
  // and 255.
  for (std::size_t at = 6; sound && at + 1 < part_name.size(); at += 2)
    config.push_back(static_cast<uint8_t>(std::strtoul(part_name.substr(at, 2).c_str(), nullptr, 16)));
  findings found(1, 0);
  std::vector<std::string> id;
  try {
    // The component is destroyed at the end of this block, before anything is printed, so a crash
    // while it goes also leaves the parent without the closing line.
    component_under_test c(component, found);
    id = sound ? sound_of(c, config) : identity_of(c, static_cast<identity_part>(part));
  } catch (const test_stop& stop) {
    throw host_error(stop.text);
  }
  for (const std::string& line : id) std::fprintf(host_stdout(), "identity %s\n", line.c_str());
  std::fprintf(host_stdout(), "done\n");
  std::fflush(host_stdout());
}

}  // namespace validate
