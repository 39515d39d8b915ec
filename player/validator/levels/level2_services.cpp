// Level 2, services: queries answer the service's own classes only and leave a refused reference
// alone, references balance and the last release destroys, and the component version's texts.

#include "player/validator/harness/test_table.h"

#include <cstring>
#include <string>
#include <vector>

#include "module/component_version.h"
#include "player/validator/processes/identity.h"
#include "player/validator/probes/probes.h"
#include "player/validator/levels/test_helpers.h"
#include "services/interface_guids.h"
#include "services/service_factory.h"

namespace validate {

namespace {

// Each service is asked for all of these, so that one answering for a class it does not implement
// is found.
const GUID known_interfaces[] = {interface_guids::componentversion, interface_guids::dsp_entry,
                                 interface_guids::dsp_entry_v2, interface_guids::dsp, interface_guids::dsp_v2};

// Asks `service` for `guid`; checks that a refusal leaves the host's reference alone.
bool query_checked(service_base* service, const GUID& guid, const std::string& what, findings& found) {
  // Stands in for an object the host's reference already holds. It is declared before `holder` and
  // so outlives it, as the holder may still release it on the way out. Its count is 2 once the
  // holder has it: its own and the holder's.
  sentinel_service sentinel;
  service_ref<service_base> holder(&sentinel);
  // Read after the holder took its reference, so that only calls made by the query itself show up
  // as a difference.
  const int calls_before = sentinel.calls;
  const bool answered = call("query of " + what, [&] { return service->query(holder, guid); });
  if (answered) {
    // A yes must come with a new object: the sentinel still in place or a null reference means
    // that the service promised an interface and gave none.
    if (holder.get() == &sentinel || holder.get() == nullptr)
      found.fail(what + " answers " + guid_text(guid) + " but gives no object");
    // Replacing the object must release the old one, which brings the sentinel from 2 back to 1. A
    // count of 2 means that the pointer was overwritten and the old reference leaked.
    if (sentinel.count != 1) found.fail(what + " answers " + guid_text(guid) + " without releasing what the reference held");
  } else if (holder.get() != &sentinel || sentinel.calls != calls_before || sentinel.count != 2) {
    // The calls are compared as well as the count, because an add_ref followed by a release leaves
    // the count at 2 and yet shows that the refused query touched the reference.
    found.fail(what + " refuses " + guid_text(guid) + " but touched the host's reference");
  }
  return answered;
}

void test_services(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  random rng(found.seed());
  for (std::size_t i = 0; i < c.records().size(); ++i) {
    service_factory_base* f = c.records()[i];
    const std::string what = "the service of record " + std::to_string(i + 1);
    service_ref<service_base> service;
    call("create_instance", [&] { f->create_instance(service); });
    if (!service) continue;
    if (!query_checked(service.get(), *f->service_class_guid, what, found))
      found.fail(what + " does not answer for its own class " + guid_text(*f->service_class_guid));
    for (const GUID& g : known_interfaces) {
      if (g == *f->service_class_guid) continue;
      const bool answered = query_checked(service.get(), g, what, found);
      // The one answer allowed beyond a service's own class: a dsp_entry may also answer as
      // dsp_entry_v2, which is how a host finds the newer interface.
      const bool extension = g == interface_guids::dsp_entry_v2 && *f->service_class_guid == interface_guids::dsp_entry;
      if (answered && !extension) found.fail(what + " (a " + guid_text(*f->service_class_guid) + ") answers for " + guid_text(g));
    }
    // Random GUIDs catch a query that says yes to everything, or that compares only a part of the
    // GUID.
    for (int k = 0; k < 8; ++k) {
      GUID g;
      // A GUID has 16 bytes, so this fills it in two steps of 8.
      for (std::size_t b = 0; b < sizeof g; b += 8) {
        const uint64_t r = rng.next();
        std::memcpy(reinterpret_cast<unsigned char*>(&g) + b, &r, 8);
      }
      if (query_checked(service.get(), g, what, found)) found.fail(what + " answers for the random GUID " + guid_text(g));
    }
  }
}

void test_references(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  for (std::size_t i = 0; i < c.records().size(); ++i) {
    service_ref<service_base> service;
    call("create_instance", [&] { c.records()[i]->create_instance(service); });
    if (!service) continue;
    const std::string what = "the service of record " + std::to_string(i + 1);
    for (int k = 0; k < 100; ++k) {
      const int32_t added = call("add_ref of " + what, [&] { return service->add_ref(); });
      const int32_t released = call("release of " + what, [&] { return service->release(); });
      // `service` holds a reference throughout, so the release must leave at least 1, and it
      // cannot give more than the add_ref before it. A counted service gives 2, then 1; one that
      // lives as long as the component and always answers 1 passes too.
      if (released < 1 || released > added) {
        found.fail(what + ": add_ref gives " + std::to_string(added) + ", the release after it " + std::to_string(released));
        // One report is enough; the other rounds would most likely repeat it.
        break;
      }
    }
  }
  // Effects: counted, and destroyed by the release that brings the count to 0.
  for (service_factory_base* f : c.records()) {
    if (*f->service_class_guid != interface_guids::dsp_entry) continue;
    service_ref<service_base> service;
    call("create_instance", [&] { f->create_instance(service); });
    service_ref<dsp_entry> entry;
    call("query", [&] { entry = query_service<dsp_entry>(service.get()); });
    if (!entry) continue;
    checked_preset preset;
    if (!call("make_default_preset", [&] { return entry->make_default_preset(preset); })) continue;
    // Creates one effect and takes its count down to 0 by hand. With `check` false the same calls
    // run, but the counts are not judged.
    auto life = [&](bool check) {
      // Lives outside the block because the effect is used after `made` has gone.
      dsp* raw = nullptr;
      {
        service_ref<dsp> made;
        if (!call("create_effect", [&] { return entry->create_effect(made, preset); }) || !made) return;
        raw = made.get();
        // Must come before the block ends: it raises the count to 2, and the end of `made` brings
        // it back to 1. Without it the effect would be destroyed there and `raw` would point to
        // freed memory.
        call("add_ref", [&] { raw->add_ref(); });  // the host's own reference, beside `made`
      }
      // From the single reference left, this gives 2 and the release after it 1. An effect that
      // starts with a wrong count, or a create_effect that leaks a reference, shows up here.
      const int32_t two = call("add_ref", [&] { return raw->add_ref(); });
      const int32_t one = call("release", [&] { return raw->release(); });
      if (check && (two != 2 || one != 1))
        found.fail("a new effect counts " + std::to_string(two) + " after one more add_ref and " + std::to_string(one) +
                   " after the release (2 and 1 expected)");
      // Gives up the last reference, after which `raw` must not be used again.
      const int32_t zero = call("the last release", [&] { return raw->release(); });
      if (check && zero != 0) found.fail("the last release of an effect gives " + std::to_string(zero));
    };
    life(false);  // anything the first instance sets up once
    // Measured after the first life, so that tables or other memory set up once and kept are part
    // of the baseline.
    const uint64_t heap = probes::heap_bytes_in_use();
    for (int k = 0; k < 20; ++k) life(true);
    const uint64_t after = probes::heap_bytes_in_use();
    // An effect that kept 64 bytes would show 20 * 64 = 1280 here. This also catches one whose
    // count reaches 0 without the object being freed.
    if (after > heap)
      found.fail("20 effects created and released hold " + std::to_string(after - heap) +
                 " bytes of the heap still: the last release does not destroy them");
  }
}

void test_component_version(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  int versions = 0;
  for (service_factory_base* f : c.records()) {
    if (*f->service_class_guid != interface_guids::componentversion) continue;
    ++versions;
    service_ref<service_base> service;
    call("create_instance", [&] { f->create_instance(service); });
    service_ref<componentversion> version;
    call("query", [&] { version = query_service<componentversion>(service.get()); });
    if (!version) {
      found.fail("a componentversion record whose service does not answer as one");
      continue;
    }
    // The four places are file name, name, version and about text; `names` and the calls in
    // `replaced` keep the same order, so a text added here has to be added there too.
    host_string texts[4];
    call("report_file_name", [&] { version->report_file_name(texts[0]); });
    call("report_name", [&] { version->report_name(texts[1]); });
    call("report_version", [&] { version->report_version(texts[2]); });
    call("report_about_text", [&] { version->report_about_text(texts[3]); });
    const char* names[] = {"file name", "name", "version", "about text"};
    for (int k = 0; k < 4; ++k)
      if (!is_utf8(texts[k].str())) found.fail("the " + std::string(names[k]) + " is not UTF-8: " + printable(texts[k].str()));
    // Only the name and the version must hold something; an empty about text passes.
    if (texts[1].str().empty()) found.fail("the name is empty");
    if (texts[2].str().empty()) found.fail("the version is empty");
    // A warning and not a failure, since the component still works under another file name.
    if (texts[0].str() != c.component().file_name())
      found.warn("the file name is \"" + printable(texts[0].str()) + "\", not \"" + c.component().file_name() + "\"");
    // Each text is asked for a second time through replaced_or_not, together with the first
    // answer, to see that a report replaces what the host's string holds. An empty result means no
    // problem.
    const std::string replaced[] = {
        replaced_or_not("report_file_name", texts[0].str(), [&](host_string& s) { version->report_file_name(s); }),
        replaced_or_not("report_name", texts[1].str(), [&](host_string& s) { version->report_name(s); }),
        replaced_or_not("report_version", texts[2].str(), [&](host_string& s) { version->report_version(s); }),
        replaced_or_not("report_about_text", texts[3].str(), [&](host_string& s) { version->report_about_text(s); })};
    for (const std::string& problem : replaced)
      if (!problem.empty()) found.fail(problem);
    found.note("\"" + printable(texts[1].str()) + "\" " + printable(texts[2].str()));
  }
  if (versions == 0) found.warn("no componentversion record: a player shows no name or version");
  // Compares the versions seen here with those another process gets from the same component, which
  // shows a text that depends on the process, such as one built from an address. An empty result
  // means that they agree.
  const std::string other =
      identity_difference(identity_of(c, identity_part::versions),
                          identity_in_another_process(component, identity_part::versions), "the component version");
  if (!other.empty()) found.fail(other);
}

}  // namespace

void add_level2_tests(std::vector<test_case>& tests) {
  tests.push_back({"services", 2, "query answers its own classes only and leaves a refused reference alone", test_services, "O-query"});
  tests.push_back({"references", 2, "add_ref and release balance; the last release destroys", test_references, "O-references O-no-leaks"});
  tests.push_back({"component-version", 2, "name, version, file name and about text: UTF-8, not empty, replaced, per process the same", test_component_version, "O-version-texts O-strings-replaced O-location-copied"});
}

}  // namespace validate
