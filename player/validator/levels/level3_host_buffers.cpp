// Level 3, the host's buffers at exactly their declared size: presets' bytes and strings' texts
// and write buffers end where a no-access page begins, and the host's objects are gone, their
// pages without access, once the call that handed them over has returned.

#include <memory>
#include <string>
#include <vector>

#include "module/component_version.h"
#include "player/validator/harness/fenced_memory.h"
#include "player/validator/levels/test_helpers.h"
#include "player/validator/harness/test_table.h"
#include "services/interface_guids.h"
#include "services/service_factory.h"

namespace validate {

namespace {

// A host preset whose bytes are fenced.
class fenced_preset final : public dsp_preset {
 public:
  fenced_preset(const GUID& owner, const std::vector<uint8_t>& bytes) : owner_(owner) { store(bytes.data(), bytes.size()); }
  GUID* owner_guid(GUID* out) const override {
    *out = owner_;
    return out;
  }
  using dsp_preset::owner_guid;
  void assign_owner(const GUID& owner) override { owner_ = owner; }
  // An empty preset gives a null pointer together with a count of 0, so a reader has to go by the
  // count.
  const uint8_t* byte_data() const override { return bytes_ && bytes_->size() != 0 ? bytes_->data() : nullptr; }
  uint32_t byte_count() const override { return bytes_ ? static_cast<uint32_t>(bytes_->size()) : 0; }
  void assign_bytes(const void* bytes, uint32_t size) override {
    host_boundary::guard([&] { store(bytes, size); });
  }
  void read_bytes_from(stream_reader& reader, uint32_t size, trelvo_io::abort_callback& abort) override {
    host_boundary::guard([&] {
      // The block is made at its full size first and then filled in place. If the reader throws,
      // the old bytes are already gone and the preset keeps the new block.
      store(nullptr, size);
      if (size != 0) reader.read_exact(bytes_->data(), size, abort);
    });
  }
  bool intact() const { return !bytes_ || bytes_->front_intact(); }

 private:
  // The new block is allocated and filled before the old one is let go. The source may therefore
  // lie inside the current block, and a failed allocation leaves the preset as it was. A pointer
  // got earlier from byte_data is dead afterwards.
  void store(const void* bytes, std::size_t size) {
    auto fresh = std::make_unique<fenced_bytes>(size);
    if (size != 0 && bytes != nullptr) std::memcpy(fresh->data(), bytes, size);
    bytes_ = std::move(fresh);
  }
  GUID owner_;
  std::unique_ptr<fenced_bytes> bytes_;
};

// A host string whose text (with its zero) and write buffer are fenced.
class fenced_string final : public corvil::string_base {
 public:
  explicit fenced_string(const std::string& text) { set(text); }
  void append_text(const char* text, uint32_t length) override {
    // The whole text is built again in a new block instead of growing the old one, because its
    // last byte has to stay right against the no-access page. Pointers from text_pointer do not
    // outlive this.
    host_boundary::guard([&] { set(str() + bounded(text, length)); });
  }
  const char* text_pointer() const override { return reinterpret_cast<const char*>(text_->data()); }
  void replace_text(const char* text, uint32_t length) override {
    host_boundary::guard([&] { set(bounded(text, length)); });
  }
  void shorten_to(uint32_t length) override {
    host_boundary::guard([&] {
      // A length at or above the present one changes nothing: a text of 3 bytes stays whole when
      // asked for 3 or 5.
      if (length < byte_length()) set(str().substr(0, length));
    });
  }
  // The block counts the closing zero, so a text of 5 bytes lies in a block of 6. As set allocates
  // at least one byte, the subtraction cannot go below zero.
  uint32_t byte_length() const override { return static_cast<uint32_t>(text_->size() - 1); }
  char* open_write_buffer(uint32_t n) override {
    return host_boundary::guard([&] {
      // The sum is done in size_t, so the largest n does not wrap to 0. The buffer is apart from
      // the text, which stays readable and unchanged until close_write_buffer. Opening again
      // replaces the buffer and ends the life of the earlier pointer.
      buffer_ = std::make_unique<fenced_bytes>(static_cast<std::size_t>(n) + 1);
      std::memset(buffer_->data(), 0, buffer_->size());
      return reinterpret_cast<char*>(buffer_->data());
    });
  }
  void close_write_buffer() override {
    host_boundary::guard([&] {
      // Closing with no buffer open leaves the text alone.
      if (!buffer_) return;
      // The last byte is made zero whatever the caller wrote, so that reading the text back stops
      // inside the buffer. The text ends at the first zero: "abc" written into a buffer opened for
      // 10 becomes a text of 3 bytes, as the rest was zeroed on opening.
      buffer_->data()[buffer_->size() - 1] = 0;
      set(reinterpret_cast<const char*>(buffer_->data()));
      buffer_.reset();
    });
  }
  std::string str() const { return std::string(text_pointer()); }
  bool intact() const { return text_->front_intact() && (!buffer_ || buffer_->front_intact()); }

 private:
  // Takes at most `length` bytes and stops sooner at a zero. The length is tested before the byte
  // is read, so a text without a closing zero is not read past its declared end, and a very large
  // length simply means up to the zero.
  static std::string bounded(const char* text, uint32_t length) {
    if (text == nullptr) return std::string();
    std::size_t n = 0;
    while (n < length && text[n] != 0) ++n;
    return std::string(text, n);
  }
  void set(const std::string& text) {
    auto fresh = std::make_unique<fenced_bytes>(text.size() + 1);
    std::memcpy(fresh->data(), text.c_str(), text.size() + 1);
    text_ = std::move(fresh);
  }
  std::unique_ptr<fenced_bytes> text_;
  std::unique_ptr<fenced_bytes> buffer_;
};

void test_host_buffers(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  random rng(found.seed());
  int presets = 0, strings = 0;
  // Lends a string that already holds a text to one call, then looks at the bytes in front of it.
  // A write past the end faults at once on the no-access page, but one before the start has to be
  // looked for. It stops the test, since the host's memory has been written over.
  auto string_call = [&](const std::string& what, const std::function<void(fenced_string&)>& slot) {
    fenced_string text("a text the host's string held before");
    call(what + " into a fenced string", [&] { slot(text); });
    ++strings;
    if (!text.intact()) throw test_stop{what + " wrote in front of the host's string"};
  };
  for (const effect_info& e : c.effects()) {
    const std::string what = "\"" + e.name + "\"";
    string_call(what + ": display_name", [&](fenced_string& s) { e.entry->display_name(s); });
    fenced_preset standard(GUID{}, {});
    if (!call(what + ": make_default_preset into a fenced preset", [&] { return e.entry->make_default_preset(standard); }))
      continue;
    if (!standard.intact()) throw test_stop{what + ": make_default_preset wrote in front of the host's preset"};
    // The bytes are copied out because the variants below need them in ordinary memory. With an
    // empty preset the range runs from null to null and gives an empty vector.
    const std::vector<uint8_t> bytes(standard.byte_data(), standard.byte_data() + standard.byte_count());
    std::vector<std::vector<uint8_t>> tries = {bytes};
    // Lengths 0 to 24 start like the default and go on with random bytes. For a default of 4
    // bytes, n = 3 cuts it short and n = 6 adds two random ones, so a reader that trusts a fixed
    // size runs into the page behind.
    for (uint32_t n = 0; n <= 24; ++n) {
      std::vector<uint8_t> b(n);
      for (uint32_t i = 0; i < n; ++i) b[i] = i < bytes.size() ? bytes[i] : static_cast<uint8_t>(rng.next());
      tries.push_back(b);
    }
    for (int k = 0; k < 60; ++k) {
      std::vector<uint8_t> b(rng.between(0, 300));
      for (uint8_t& x : b) x = static_cast<uint8_t>(rng.next());
      tries.push_back(b);
    }
    // The owner is the one the effect itself wrote, so that create_effect gets as far as reading
    // the bytes and does not refuse on the owner alone.
    GUID owner;
    standard.owner_guid(&owner);
    for (const std::vector<uint8_t>& b : tries) {
      fenced_preset p(owner, b);
      service_ref<dsp> made;
      // Whether the preset is taken does not matter here, so the result is dropped. What counts is
      // that the call returns and stays within the bytes.
      call(what + ": create_effect from a fenced preset of " + std::to_string(b.size()) + " bytes",
           [&] { return e.entry->create_effect(made, p); });
      ++presets;
      if (!p.intact()) throw test_stop{what + ": create_effect wrote in front of the host's preset"};
      // The preset is gone before the effect is used: a pointer it kept faults.
    }
  }
  for (service_factory_base* f : c.records()) {
    // Of the component's other services only the version is asked for, because its four report
    // calls write into strings of the host's.
    if (*f->service_class_guid != interface_guids::componentversion) continue;
    service_ref<service_base> service;
    call("create_instance", [&] { f->create_instance(service); });
    service_ref<componentversion> version;
    call("query", [&] { version = query_service<componentversion>(service.get()); });
    if (!version) continue;
    string_call("report_file_name", [&](fenced_string& s) { version->report_file_name(s); });
    string_call("report_name", [&](fenced_string& s) { version->report_name(s); });
    string_call("report_version", [&](fenced_string& s) { version->report_version(s); });
    string_call("report_about_text", [&](fenced_string& s) { version->report_about_text(s); });
  }
  found.note(std::to_string(presets) + " presets and " + std::to_string(strings) +
             " strings at exactly their size, a no-access page after each");
}

}  // namespace

void add_level3_host_buffer_tests(std::vector<test_case>& tests) {
  tests.push_back({"host-buffers", 3,
                   "presets' bytes and strings at exactly their declared size, a no-access page right after",
                   test_host_buffers, "O-host-buffers O-create-effect"});
}

}  // namespace validate
