// load_config over arbitrary bytes with variables of this target's own registered: some read
// less than their payload, some more, some throw. Each run is replayed against a model of the
// stream format with a fenced reader of its own; what every variable received, where the
// stream ended up and how the load ended must agree.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "player/player_kit/memory_streams.h"
#include "audio/abort_callback.h"
#include "audio/abort_callback_impl.h"
#include "audio/dsp_preset.h"
#include "audio/dsp_preset_impl.h"
#include "config/config_registry.h"
#include "foundation/exceptions.h"
#include "fuzz/fuzz_support.h"
#include "module/module_client.h"

namespace {

// The host's stream over the input: honest, short only at the end of its data.

using host_reader = player_kit::memory_reader<host_end>;

// A failure of a variable's own that is no I/O error: it must end the load.
class variable_failure : public std::runtime_error {
 public:
  variable_failure() : std::runtime_error("variable failed") {}
};

// What a variable does with a payload, the same code for the module's reader and the model's.
// Every step it takes goes into the log.
struct behaviour {
  uint8_t kind;
  uint8_t param;

  void run(stream_reader& r, uint32_t size, trelvo_io::abort_callback& abort, std::string& log) const {
    log += "size " + std::to_string(size) + ";";
    uint8_t buffer[300];
    switch (kind % 10) {
      case 0:  // everything, in pieces
        for (;;) {
          const uint32_t got = r.read_some(buffer, param % 32 + 1u, abort);
          log += "some " + std::to_string(got) + ";";
          log.append(reinterpret_cast<const char*>(buffer), got);
          if (got == 0) break;
        }
        break;
      case 1:  // an exact count, less or more than the payload
        read_exact(r, param, abort, log);
        break;
      case 2:
        read_exact(r, param % 16, abort, log);
        read_exact(r, param / 16, abort, log);
        break;
      case 3: {
        const uint64_t skipped = r.skip_some(param, abort);
        log += "skipped " + std::to_string(skipped) + ";";
        read_exact(r, param / 2, abort, log);
        break;
      }
      case 4:  // an I/O data error after some reading: dropped by the loader
        read_exact(r, param % 8, abort, log);
        log += "throws io_data;";
        throw trelvo_io::exception_io_data();
      case 5:
        log += "throws aborted;";
        throw trelvo_io::exception_aborted();
      case 6:
        read_exact(r, param % 4, abort, log);
        log += "throws own;";
        throw variable_failure();
      case 7:  // reads nothing: the whole payload is skipped
        break;
      case 8: {  // into a module preset, which reads with read_exact
        dsp_preset_impl preset;
        try {
          preset.read_bytes_from(r, param, abort);
        } catch (const trelvo_io::exception_io_data&) {
          log += "preset truncated;";
          throw;
        }
        log += "preset " + std::to_string(preset.byte_count()) + ";";
        log.append(reinterpret_cast<const char*>(preset.byte_data() != nullptr ? preset.byte_data() : buffer),
                   preset.byte_count());
        break;
      }
      default:
        r.skip_exact(param, abort);
        log += "skipped exactly;";
        read_exact(r, 1, abort, log);
        break;
    }
  }

  static void read_exact(stream_reader& r, uint32_t n, trelvo_io::abort_callback& abort, std::string& log) {
    uint8_t buffer[300] = {};
    log += "exact " + std::to_string(n) + ";";
    r.read_exact(buffer, n, abort);
    log.append(reinterpret_cast<const char*>(buffer), n);
  }
};

GUID guid_of(uint8_t selector) {
  GUID g{};
  g.Data1 = 0x5A000000u | selector;
  return g;
}

class fuzz_variable final : public config_load_entry {
 public:
  fuzz_variable(const GUID& g, behaviour b) : config_load_entry(g), what(b) {}
  void load_value(stream_reader& reader, uint32_t size, trelvo_io::abort_callback& abort) override {
    log += "[";
    what.run(reader, size, abort, log);
  }
  behaviour what;
  std::string log;
};

// ------------------------------------------------------------------ the model

// A reader fenced in to `remaining` bytes of the stream.
class model_fence final : public stream_reader {
 public:
  model_fence(const std::vector<uint8_t>& data, uint64_t& position, uint64_t limit)
      : data_(data), position_(position), remaining(limit) {}
  uint32_t read_some(void* buffer, uint32_t size, trelvo_io::abort_callback&) override {
    uint64_t n = size;
    if (n > remaining) n = remaining;
    if (n > data_.size() - position_) n = data_.size() - position_;
    if (n != 0) std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    remaining -= n;
    return static_cast<uint32_t>(n);
  }
  void read_exact(void* buffer, uint32_t size, trelvo_io::abort_callback& abort) override {
    if (read_some(buffer, size, abort) != size) throw trelvo_io::exception_io_data_truncation();
  }
  uint64_t skip_some(uint64_t count, trelvo_io::abort_callback&) override {
    uint64_t n = count;
    if (n > remaining) n = remaining;
    if (n > data_.size() - position_) n = data_.size() - position_;
    position_ += n;
    remaining -= n;
    return n;
  }
  void skip_exact(uint64_t count, trelvo_io::abort_callback& abort) override {
    if (skip_some(count, abort) != count) throw trelvo_io::exception_io_data_truncation();
  }

 private:
  const std::vector<uint8_t>& data_;
  uint64_t& position_;

 public:
  uint64_t remaining;
};

enum class outcome { done, host_end, truncation, aborted, variable_failure, out_of_memory, other };

const char* name_of(outcome o) {
  switch (o) {
    case outcome::done:
      return "done";
    case outcome::host_end:
      return "host stream ended";
    case outcome::truncation:
      return "truncation";
    case outcome::aborted:
      return "aborted";
    case outcome::variable_failure:
      return "variable failure";
    case outcome::out_of_memory:
      return "out of memory";
    default:
      return "other";
  }
}

// Registered in order: the one registered first is last in list order, and of several with one
// GUID the one last in list order receives the data.
struct model_variable {
  GUID guid;
  behaviour what;
  std::string log;
};

outcome run_model(const std::vector<uint8_t>& data, std::vector<model_variable>& vars, uint64_t& position) {
  trelvo_io::abort_callback_impl abort;
  auto find = [&](const GUID& g) -> model_variable* {
    for (model_variable& v : vars) {
      if (v.guid == g) return &v;  // the first registered: the last in list order
    }
    return nullptr;
  };
  for (;;) {
    if (data.size() - position < 16) {
      position = data.size();
      return outcome::done;
    }
    GUID g;
    std::memcpy(&g, data.data() + position, 16);
    position += 16;
    if (data.size() - position < 4) {
      position = data.size();
      return outcome::host_end;
    }
    const uint32_t n = data[position] | data[position + 1] << 8 | data[position + 2] << 16 |
                       static_cast<uint32_t>(data[position + 3]) << 24;
    position += 4;
    model_variable* v = find(g);
    if (v == nullptr) {
      if (n > data.size() - position) {
        position = data.size();
        return outcome::host_end;
      }
      position += n;
      continue;
    }
    model_fence fence(data, position, n);
    v->log += "[";
    try {
      v->what.run(fence, n, abort, v->log);
    } catch (const trelvo_io::exception_io_data&) {
    } catch (const trelvo_io::exception_aborted&) {
      return outcome::aborted;
    } catch (const variable_failure&) {
      return outcome::variable_failure;
    }
    if (fence.remaining != 0) {
      try {
        fence.skip_exact(fence.remaining, abort);
      } catch (const trelvo_io::exception_io_data_truncation&) {
        return outcome::truncation;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz_input in(data, size);
  const fuzz_heap heap;
  config_load_entry* const saved_head = config_load_list;
  config_load_list = nullptr;
  {
    // Up to eight variables; selectors may repeat, so several can share a GUID.
    std::vector<model_variable> model;
    std::vector<std::unique_ptr<fuzz_variable>> vars;
    const uint32_t count = in.byte() % 9;
    for (uint32_t i = 0; i < count; ++i) {
      const GUID g = guid_of(in.byte() % 8);
      const behaviour b{in.byte(), in.byte()};
      vars.push_back(std::make_unique<fuzz_variable>(g, b));
      model.push_back({g, b, {}});
    }
    const std::vector<uint8_t> stream = in.bytes(in.left());

    host_reader reader(stream);
    trelvo_io::abort_callback_impl abort;
    outcome got = outcome::done;
    try {
      trelvo_get_interface(nullptr, nullptr)->load_config(&reader, abort);
    } catch (const host_end&) {
      got = outcome::host_end;
    } catch (const trelvo_io::exception_io_data_truncation&) {
      got = outcome::truncation;
    } catch (const trelvo_io::exception_aborted&) {
      got = outcome::aborted;
    } catch (const variable_failure&) {
      got = outcome::variable_failure;
    } catch (const std::bad_alloc&) {
      got = outcome::out_of_memory;
    } catch (...) {
      got = outcome::other;
    }

    uint64_t position = 0;
    const outcome want = run_model(stream, model, position);
    FUZZ_CHECK(got == want, "load ended with %s, want %s", name_of(got), name_of(want));
    FUZZ_CHECK(reader.position == position, "stream at %llu, want %llu",
               static_cast<unsigned long long>(reader.position), static_cast<unsigned long long>(position));
    for (std::size_t i = 0; i < vars.size(); ++i) {
      FUZZ_CHECK(vars[i]->log == model[i].log, "variable %zu (kind %u, param %u) saw other calls", i,
                 model[i].what.kind % 10u, model[i].what.param);
    }
  }
  config_load_list = saved_head;
  FUZZ_CHECK(fuzz_heap::live == 0, "%ld blocks left", fuzz_heap::live);
  return 0;
}
