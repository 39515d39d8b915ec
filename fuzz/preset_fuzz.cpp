// Presets: reading from a host stream, assigning bytes (the preset's own too), assigning and
// comparing presets of both sides, copies, and the strength format, checked against a model of
// owner and bytes, with refused allocations thrown in.
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "player/player_kit/memory_streams.h"
#include "audio/abort_callback.h"
#include "audio/abort_callback_impl.h"
#include "audio/dsp_preset.h"
#include "audio/dsp_preset_impl.h"
#include "effects/strength_params.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/vector_preset.h"
#include "host/host_objects.h"

namespace {


// Reads the input's bytes; counts what it was asked for.
using host_reader = player_kit::memory_reader<host_end>;


// What one preset should hold. After a short read `known` turns false, but the owner and the byte
// count are still certain, so `check` goes on comparing those two.
struct model {
  GUID owner{};
  std::vector<uint8_t> bytes;
  bool known = true;  // false after a stream ended inside a read: the bytes are unspecified
};

// Mixes owners that the strength format accepts with near misses and arbitrary ones, so
// comparisons and `read_from_preset` see both outcomes. In the last case a short input fills only
// the front of the GUID; the rest stays zero.
GUID owner_from(fuzz_input& in) {
  switch (in.byte() % 4) {
    case 0:
      return dsp_zelkin_class_guid;
    case 1:
      return GUID{};
    case 2: {
      GUID g = dsp_zelkin_class_guid;
      g.Data4[7] ^= 1;  // one bit away
      return g;
    }
    default: {
      GUID g;
      const std::vector<uint8_t> b = in.bytes(16);
      std::memset(&g, 0, sizeof g);
      if (!b.empty()) std::memcpy(&g, b.data(), b.size());
      return g;
    }
  }
}

// Meaningful only when both models are `known`; callers test that first. `memcmp` is skipped for
// empty vectors, whose `data()` may be null.
bool equal_models(const model& a, const model& b) {
  if (a.owner != b.owner) return false;
  return a.bytes.size() == b.bytes.size() && (a.bytes.empty() || std::memcmp(a.bytes.data(), b.bytes.data(), a.bytes.size()) == 0);
}

// Runs on all three presets after every step, so an operation that disturbs a preset other than
// its target is caught too. The data pointer must be null exactly when there are no bytes.
void check(const dsp_preset_impl& p, const model& m, int i, int step) {
  FUZZ_CHECK(p.owner_guid() == m.owner, "preset %d, step %d: owner", i, step);
  FUZZ_CHECK(p.byte_count() == m.bytes.size(), "preset %d, step %d: %u bytes, want %zu", i, step, p.byte_count(),
             m.bytes.size());
  FUZZ_CHECK((p.byte_data() == nullptr) == m.bytes.empty(), "preset %d, step %d: data pointer", i, step);
  if (m.known && !m.bytes.empty()) {
    FUZZ_CHECK(std::memcmp(p.byte_data(), m.bytes.data(), m.bytes.size()) == 0, "preset %d, step %d: bytes", i, step);
  }
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz_input in(data, size);
  // Declared outside the inner block so that it outlives the presets: their blocks are released
  // through it before the leak check reads `live`.
  const fuzz_heap heap;
  {
    dsp_preset_impl presets[3];
    model models[3];
    for (int i = 0; i < 3; ++i) models[i].owner = presets[i].owner_guid();  // a new preset's owner
    vector_preset host;
    // The host's preset is taken to start as this model does, with a zero GUID and no bytes. It is
    // only ever replaced by a `known` model, so comparisons with it need no test of their own.
    model host_model;
    trelvo_io::abort_callback_impl abort;

    for (int step = 0; !in.empty() && step < 200; ++step) {
      // One byte steers the step: the low three bits pick the operation, bit 7 makes the heap
      // refuse, and bit 6 matters only to assignment. 0xC4 is an assignment from the host's preset
      // with the heap refusing.
      const uint8_t op = in.byte();
      const int t = in.byte() % 3, s = in.byte() % 3;
      dsp_preset_impl& target = presets[t];
      model& m = models[t];
      const bool refusing = (op & 0x80) != 0;
      // A resize asks the heap unless the count stays or drops to nothing.
      auto needs_heap = [&](std::size_t n) { return n != m.bytes.size() && n != 0; };
      fuzz_heap::refusing = refusing;
      switch (op % 8) {
        case 0: {  // assign_owner
          // Not wrapped in `refused`: changing the owner must succeed even while the heap refuses,
          // and a `bad_alloc` here would end the run.
          const GUID g = owner_from(in);
          target.assign_owner(g);
          m.owner = g;
          break;
        }
        case 1: {  // assign_bytes from the input
          const std::vector<uint8_t> b = in.bytes(in.between(0, 40));
          // Worked out before the call and before the model changes, because `needs_heap` compares
          // with the model's current size.
          const bool expect = refusing && needs_heap(b.size());
          const bool got = refused([&] { target.assign_bytes(b.empty() ? nullptr : b.data(), static_cast<uint32_t>(b.size())); });
          FUZZ_CHECK(got == expect, "step %d: assign_bytes refused %d, want %d", step, got, expect);
          // After a refusal the model stays as it was, so the check at the end of the step demands
          // that the old bytes survived.
          if (!expect) {
            m.bytes = b;
            m.known = true;
          }
          break;
        }
        case 2: {  // assign_bytes from a piece of its own bytes: copied through a temporary
          // An empty preset has no piece to take, and `size() - 1` below would wrap around.
          if (m.bytes.empty() || !m.known) break;
          const uint32_t from = in.between(0, static_cast<uint32_t>(m.bytes.size() - 1));
          // Keeps the piece inside the preset: with 10 bytes and `from` 7, `n` is 1 to 3.
          const uint32_t n = in.between(1, static_cast<uint32_t>(m.bytes.size() - from));
          // The temporary needs a block even when `n` equals the present size, so `needs_heap`
          // does not apply here.
          const bool expect = refusing;
          const bool got = refused([&] { target.assign_bytes(target.byte_data() + from, n); });
          FUZZ_CHECK(got == expect, "step %d: own assign_bytes refused %d, want %d", step, got, expect);
          // Builds a new vector first, since a vector may not be assigned from a range of its own
          // elements.
          if (!expect) m.bytes = std::vector<uint8_t>(m.bytes.begin() + from, m.bytes.begin() + from + n);
          break;
        }
        case 3: {  // read_bytes_from: exactly the size, and nothing from the stream when it is 0
          const uint32_t n = in.between(0, 48);
          // The stream's length is drawn apart from `n`, so it can be shorter, equal or longer.
          host_reader reader(in.bytes(in.between(0, 48)));
          const bool expect_refused = refusing && needs_heap(n);
          bool ended = false, got_refused = false;
          try {
            target.read_bytes_from(reader, n, abort);
          } catch (const std::bad_alloc&) {
            got_refused = true;
          } catch (const host_end&) {
            ended = true;
          }
          FUZZ_CHECK(got_refused == expect_refused, "step %d: read refused %d, want %d", step, got_refused, expect_refused);
          // The room must be obtained before any reading, so a refusal leaves both the stream and
          // the old bytes alone.
          if (expect_refused) {
            FUZZ_CHECK(reader.position == 0 && reader.exact_calls == 0, "step %d: a refused read touched the stream", step);
            break;
          }
          FUZZ_CHECK(reader.exact_calls == (n != 0 ? 1 : 0), "step %d: %d read_exact calls for %u bytes", step,
                     reader.exact_calls, n);
          FUZZ_CHECK(ended == (reader.data().size() < n), "step %d: ended %d", step, ended);
          FUZZ_CHECK(reader.position == std::min<std::size_t>(n, reader.data().size()), "step %d: read past the size", step);
          // A stream that ends early still leaves the preset at the new size. With `n` 10 and 4
          // bytes of data, the model gets 10 placeholder zeros and `known` becomes false.
          m.bytes.assign(n, 0);
          if (!ended && n != 0) std::memcpy(m.bytes.data(), reader.data().data(), n);
          m.known = !ended;
          break;
        }
        case 4: {  // preset assignment: the owner first, then the bytes
          const bool from_host = (op & 0x40) != 0;
          const model& source = from_host ? host_model : models[s];
          if (!source.known) break;
          // A copy, because `source` may be the very model that is updated below.
          const model copy = source;
          // A preset assigned from itself copies its bytes through a temporary.
          const bool self = !from_host && s == t;
          const bool expect = refusing && (self ? !copy.bytes.empty() : needs_heap(copy.bytes.size()));
          const bool got = refused([&] {
            if (from_host) {
              target = host;
            } else {
              target = presets[s];
            }
          });
          FUZZ_CHECK(got == expect, "step %d: assignment refused %d, want %d", step, got, expect);
          // Set even after a refusal: the owner is assigned before the bytes, so a refused
          // assignment leaves the new owner with the old bytes.
          m.owner = copy.owner;
          if (!expect) {
            m.bytes = copy.bytes;
            m.known = true;
          }
          break;
        }
        case 5: {  // comparison, both ways, with the other side's presets too
          const model& other = models[s];
          if (!m.known || !other.known) break;
          const bool want = equal_models(m, other);
          FUZZ_CHECK((target == presets[s]) == want && (presets[s] == target) == want, "step %d: comparison", step);
          FUZZ_CHECK((target == host) == equal_models(m, host_model), "step %d: comparison with the host's", step);
          FUZZ_CHECK((host == target) == equal_models(m, host_model), "step %d: the host's comparison", step);
          break;
        }
        case 6: {  // a copy, and a host preset assigned from a module preset
          if (!m.known) break;
          // The copy starts without a block, so any bytes at all need one, whatever their count.
          const bool expect = refusing && !m.bytes.empty();
          bool equal = false;
          const bool got = refused([&] {
            const dsp_preset_impl copy(target);
            equal = copy == target;
          });
          FUZZ_CHECK(got == expect, "step %d: copy refused %d, want %d", step, got, expect);
          // `equal` stays false when the copy was refused, hence the `got ||`.
          FUZZ_CHECK(got || equal, "step %d: a copy differs from its source", step);
          // The next assignment is not wrapped in `refused`, so refusing has to end first.
          fuzz_heap::refusing = false;
          // The cast picks the assignment declared for `dsp_preset` instead of one of
          // `vector_preset`'s own.
          static_cast<dsp_preset&>(host) = target;  // the helper, on a preset of the host's
          host_model = m;
          break;
        }
        default: {  // the strength format, both ways
          // 12345 is a marker: a read that returns false must leave it in place.
          strength_params read(12345);
          const bool readable = m.owner == dsp_zelkin_class_guid && m.bytes.size() == 4;
          FUZZ_CHECK(read.read_from_preset(target) == readable, "step %d: read_from_preset", step);
          if (readable && m.known) {
            int32_t want;
            // Least significant byte first: 2C 01 00 00 gives 300, and FF FF FF FF gives -1 once
            // the bits are copied into the signed `want`.
            const uint32_t v = m.bytes[0] | m.bytes[1] << 8 | m.bytes[2] << 16 | static_cast<uint32_t>(m.bytes[3]) << 24;
            std::memcpy(&want, &v, 4);
            FUZZ_CHECK(read.percent == want, "step %d: percent %d, want %d", step, read.percent, want);
          } else if (!readable) {
            FUZZ_CHECK(read.percent == 12345, "step %d: a refused read changed the percentage", step);
          }
          const auto percent = static_cast<int32_t>(in.u32());
          // A preset that already holds four bytes is overwritten in place, so the write succeeds
          // even while the heap refuses.
          const bool expect = refusing && needs_heap(4);
          const bool got = refused([&] { strength_params(percent).write_to_preset(target); });
          FUZZ_CHECK(got == expect, "step %d: write_to_preset refused %d, want %d", step, got, expect);
          // As with assignment, the owner changes even when the bytes are refused.
          m.owner = dsp_zelkin_class_guid;
          if (!expect) {
            const auto v = static_cast<uint32_t>(percent);
            m.bytes = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                       static_cast<uint8_t>(v >> 24)};
            m.known = true;
          }
          break;
        }
      }
      // The flag is static and would otherwise carry over into the next step or past the loop.
      fuzz_heap::refusing = false;
      for (int i = 0; i < 3; ++i) check(presets[i], models[i], i, step);
    }
  }
  FUZZ_CHECK(fuzz_heap::live == 0, "%ld blocks left", fuzz_heap::live);
  return 0;
}
