// Level 5, the configuration stream as a player's streams behave: data that ends at any byte, the
// abort signal raised part-way through a load or a save, a writer that fails at any byte. The
// component survives each, a failed save reaches the host, and it saves as before afterwards.

#include <string>
#include <vector>

#include "foundation/io_exceptions.h"
#include "module/module_client_interface.h"
#include "player/validator/harness/test_support.h"
#include "player/validator/harness/test_table.h"

namespace validate {

namespace {

struct writer_failed : host_error {
  writer_failed() : host_error("the host's disk is full") {}
};

// Takes the bytes before `fail_at`, then fails by throwing the host's own exception.
class failing_writer final : public stream_writer {
 public:
  explicit failing_writer(uint64_t fail_at) : fail_at_(fail_at) {}
  void write_all(const void*, uint32_t size, trelvo_io::abort_callback&) override {
    host_boundary::guard([&] {
      if (written_ + size > fail_at_) {
        written_ = fail_at_;
        throw writer_failed();
      }
      written_ += size;
    });
  }

 private:
  uint64_t fail_at_, written_ = 0;
};

void test_config_streams(const std::wstring& component, findings& found) {
  component_under_test c(component, found);
  module_client_interface& client = c.component().client();
  quiet_abort quiet;
  auto save = [&](const std::string& when) {
    memory_writer w;
    call("save_config " + when, [&] { client.save_config(&w, quiet); });
    return w.all();
  };
  const std::vector<uint8_t> saved = save("");
  auto saves_as_before = [&](const std::string& after) {
    const std::vector<uint8_t> again = save(after);
    if (again != saved)
      throw test_stop{"save_config " + after + " writes " + std::to_string(again.size()) + " bytes, not the " +
                      std::to_string(saved.size()) + " it wrote before (a cleanup that did not run?)"};
  };
  // The saved stream ending at every byte.
  int refused = 0;
  for (std::size_t n = 0; n < saved.size() && n < 4096; ++n) {
    memory_reader cut(std::vector<uint8_t>(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(n)));
    cut.recording = false;  // a component that reads on at the end of the data hangs, as it would in a player
    try {
      call("load_config of the stream cut at byte " + std::to_string(n), [&] { client.load_config(&cut, quiet); });
    } catch (const std::exception&) {
      ++refused;
    }
  }
  // Put back what was saved, then the abort signal raised after 0 to 7 answers, in a load and in a save.
  memory_reader whole(saved);
  call("load_config", [&] { client.load_config(&whole, quiet); });
  int aborted = 0;
  for (int answers = 0; answers < 8; ++answers) {
    raised_abort abort(answers);
    memory_reader reader(saved);
    try {
      call("load_config with the abort signal raised part-way", [&] { client.load_config(&reader, abort); });
    } catch (const std::exception&) {
      ++aborted;
    }
    memory_reader back(saved);
    call("load_config", [&] { client.load_config(&back, quiet); });
    raised_abort save_abort(answers);
    memory_writer w;
    try {
      call("save_config with the abort signal raised part-way", [&] { client.save_config(&w, save_abort); });
    } catch (const std::exception&) {
      ++aborted;
    }
    saves_as_before("after a save the abort signal stopped");
  }
  // A writer that fails at every byte: the failure reaches the host, and the next save is whole.
  for (std::size_t k = 0; k < saved.size() && k < 4096; ++k) {
    failing_writer w(k);
    bool failed = false;
    try {
      call("save_config into a writer that fails at byte " + std::to_string(k), [&] { client.save_config(&w, quiet); });
    } catch (const writer_failed&) {
      failed = true;
    } catch (const std::exception&) {
      failed = true;  // an exception of the component's own, which the host knows, says it too
    }
    if (!failed)
      throw test_stop{"save_config returns as if it had saved, after the writer failed at byte " + std::to_string(k) +
                      " of " + std::to_string(saved.size()) + ": a player would keep a cut stream as whole"};
    saves_as_before("after the writer failed at byte " + std::to_string(k));
  }
  found.note(std::to_string(saved.size()) + " bytes: cut at every byte (" + std::to_string(refused) +
             " refused with an exception), the abort signal raised part-way (" + std::to_string(aborted) +
             " stopped), a writer failing at every byte");
}

}  // namespace

void add_level5_stream_tests(std::vector<test_case>& tests) {
  tests.push_back({"config-streams", 5,
                   "the stream ending at any byte, the abort signal part-way, a writer failing at any byte",
                   test_config_streams, "O-config-streams O-host-exceptions-pass O-abort"});
}

}  // namespace validate
