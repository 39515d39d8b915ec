// save-config and load-config: the component's configuration stream to and from a file.
//
// The stream is the component's own bytes, which a player keeps as they are. This DLL writes
// records (16-byte GUID, u32 little-endian length, payload); when a file is laid out as such
// records the host counts them, so it can tell the user what the component was given and how
// much of it the component passed over without reading. Bytes laid out otherwise are another
// component's format, not damage: they are handed over whole and described by their size.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/abort_callback.h"
#include "boundary/player_side/host_boundary.h"
#include "host/host_objects.h"
#include "player/player_kit/win32/host_output.h"
#include "player/trelvo-host/commands/command_start.h"
#include "player/trelvo-host/commands/commands.h"
#include "player/player_kit/win32/component.h"
#include "player/player_kit/win32/component_timeout.h"
#include "player/player_kit/win32/console_interrupt.h"
#include "player/player_kit/host_error.h"
#include "player/player_kit/win32/host_file.h"
#include "player/player_kit/host_services.h"
#include "player/trelvo-host/wav/protected_output.h"

namespace {

class file_handle {
 public:
  explicit file_handle(HANDLE h) : handle_(h) {}
  file_handle(const file_handle&) = delete;
  file_handle& operator=(const file_handle&) = delete;
  ~file_handle() { close(); }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool close() {
    if (!valid()) return true;
    const bool ok = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE handle_;
};

// One record's payload as the host found it.
struct payload_span {
  uint64_t offset;
  uint32_t length;
};

// A file read from its start. Short exact reads and skips throw host_error with `cut_short`.
class file_reader final : public stream_reader {
 public:
  file_reader(HANDLE file, uint64_t size, std::string name)
      : cut_short(name + " ends inside a record"), file_(file), size_(size), name_(std::move(name)) {}

  uint32_t read_some(void* buffer, uint32_t size, trelvo_io::abort_callback&) override {
    return host_boundary::guard([&] {
      seek();
      auto* out = static_cast<uint8_t*>(buffer);
      uint32_t total = 0;
      while (total < size && position_ < size_) {
        DWORD got = 0;
        if (!ReadFile(file_, out + total, size - total, &got, nullptr))
          throw host_error("cannot read " + name_ + ": " + file_error_text(GetLastError()));
        if (got == 0) break;  // the file shrank under us: its end is here
        total += got;
        position_ += got;
      }
      return total;
    });
  }
  void read_exact(void* buffer, uint32_t size, trelvo_io::abort_callback& abort) override {
    host_boundary::guard([&] {
      if (read_some(buffer, size, abort) != size) throw host_error(cut_short);
    });
  }
  uint64_t skip_some(uint64_t count, trelvo_io::abort_callback&) override {
    const uint64_t n = std::min(count, size_ - position_);
    position_ += n;
    return n;
  }
  void skip_exact(uint64_t count, trelvo_io::abort_callback& abort) override {
    host_boundary::guard([&] {
      const uint64_t at = position_;
      if (skip_some(count, abort) != count) throw host_error(cut_short);
      note_skip(at, count);
    });
  }

  uint64_t position() const { return position_; }
  uint64_t size() const { return size_; }

  // Payloads of the file, in order; a skip of exactly one of them counts as skipping it.
  std::vector<payload_span> payloads;
  uint32_t payloads_skipped = 0;
  std::string cut_short;  // the message for an exact read or skip past the end

 private:
  void seek() {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(position_);
    if (!SetFilePointerEx(file_, to, nullptr, FILE_BEGIN))
      throw host_error("cannot read " + name_ + ": " + file_error_text(GetLastError()));
  }
  void note_skip(uint64_t at, uint64_t count) {
    const auto it = std::lower_bound(payloads.begin(), payloads.end(), at,
                                     [](const payload_span& p, uint64_t offset) { return p.offset < offset; });
    if (it != payloads.end() && it->offset == at && it->length == count) ++payloads_skipped;
  }

  HANDLE file_;
  uint64_t size_;
  uint64_t position_ = 0;
  std::string name_;
};

// What the host finds in a stream by walking its records.
struct stream_survey {
  std::vector<payload_span> payloads;  // one per whole record
  uint32_t stray_bytes = 0;            // an incomplete GUID after the last record
  std::string damage;                  // empty, or where the stream is cut short
  // Whether the bytes are laid out as records: no cut, and not a few bytes alone (a stream of
  // another layout shorter than a record).
  bool records() const { return damage.empty() && !(payloads.empty() && stray_bytes != 0); }
};

stream_survey survey(file_reader& reader, trelvo_io::abort_callback& abort, const std::string& name) {
  stream_survey s;
  for (;;) {
    uint8_t key[16];
    const uint32_t got = reader.read_some(key, sizeof key, abort);
    if (got != sizeof key) {
      s.stray_bytes = got;
      return s;
    }
    const std::string which = "record " + std::to_string(s.payloads.size() + 1);
    uint8_t size_bytes[4];
    if (reader.read_some(size_bytes, sizeof size_bytes, abort) != sizeof size_bytes) {
      s.damage = name + " is cut short: it ends inside the length of " + which;
      return s;
    }
    const uint32_t length = size_bytes[0] | (size_bytes[1] << 8) | (size_bytes[2] << 16) |
                            (static_cast<uint32_t>(size_bytes[3]) << 24);
    const uint64_t offset = reader.position();
    if (reader.skip_some(length, abort) != length) {
      s.damage = name + " is cut short: it ends inside the payload of " + which + " (" + std::to_string(length) +
                 " bytes announced, " + std::to_string(reader.size() - offset) + " there)";
      return s;
    }
    s.payloads.push_back({offset, length});
  }
}

uint64_t size_of(HANDLE file, const std::string& name) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) throw host_error("cannot read " + name + ": " + file_error_text(GetLastError()));
  return static_cast<uint64_t>(size.QuadPart);
}

std::string count_text(std::size_t n) {
  return n == 0 ? "no records" : n == 1 ? "1 record" : std::to_string(n) + " records";
}

// Writes to a file; every failure is a host_error naming the target.
class file_writer final : public stream_writer {
 public:
  file_writer(HANDLE file, std::string name) : file_(file), name_(std::move(name)) {}
  void write_all(const void* data, uint32_t size, trelvo_io::abort_callback&) override {
    host_boundary::guard([&] {
      const auto* in = static_cast<const uint8_t*>(data);
      uint32_t done = 0;
      while (done < size) {
        DWORD put = 0;
        if (!WriteFile(file_, in + done, size - done, &put, nullptr) || put == 0)
          throw host_error("cannot write " + name_ + ": " + file_error_text(GetLastError()));
        done += put;
      }
      written += size;
    });
  }
  uint64_t written = 0;

 private:
  HANDLE file_;
  std::string name_;
};

// A file being written beside its target; removed unless it was moved into place.
class partial_file {
 public:
  explicit partial_file(const std::wstring& target)
      : path_(target + L".partial-" + std::to_wstring(GetCurrentProcessId())) {}
  partial_file(const partial_file&) = delete;
  partial_file& operator=(const partial_file&) = delete;
  ~partial_file() {
    if (!placed_) DeleteFileW(path_.c_str());
  }
  const std::wstring& path() const { return path_; }
  void placed() { placed_ = true; }

 private:
  std::wstring path_;
  bool placed_ = false;
};

// The partial file, marked to go with its handle as the WAV writer's outputs are: a component
// that does not answer ends the process (the time box), and no destructor removes a file then.
HANDLE make_partial(const std::wstring& path, const std::string& name) {
  const uninterrupted_step making;  // no end of the process between making the file and marking it
  const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE | GENERIC_READ | DELETE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw host_error("cannot write " + name + ": " + file_error_text(GetLastError()));
  FILE_DISPOSITION_INFO remove{TRUE};
  if (!SetFileInformationByHandle(h, FileDispositionInfo, &remove, sizeof remove)) {
    const DWORD code = GetLastError();
    CloseHandle(h);
    DeleteFileW(path.c_str());
    throw host_error("cannot write " + name + ": " + file_error_text(code));
  }
  return h;
}

}  // namespace

int run_save_config(const std::vector<std::string>& args_in) {
  const parsed_command start = command_start("save-config", args_in);
  if (start.help) return 0;
  const std::vector<std::string>& args = start.arguments;
  const std::string& name = args[1];
  const std::wstring target = from_utf8(name);
  if (is_folder(target)) throw host_error("cannot write " + name + ": it is a folder");
  check_replaceable(target, name);
  const loaded_component component(from_utf8(args[0]));
  host_abort abort;  // never raised: these commands are short

  partial_file partial(target);
  file_handle out(make_partial(partial.path(), name));
  file_writer writer(out.get(), name);
  {
    const component_call call(std::string("save_config"));
    host_boundary::call_module([&] { component.client().save_config(&writer, abort); });
  }
  if (!FlushFileBuffers(out.get())) throw host_error("cannot write " + name + ": " + file_error_text(GetLastError()));

  // Count what the component wrote, as load-config would find it.
  file_reader check(out.get(), writer.written, name);
  const stream_survey found = survey(check, abort, name);
  const uninterrupted_step naming;  // no end of the process between keeping the file and naming it
  FILE_DISPOSITION_INFO keep{FALSE};
  if (!SetFileInformationByHandle(out.get(), FileDispositionInfo, &keep, sizeof keep))
    throw host_error("cannot write " + name + ": " + file_error_text(GetLastError()));
  if (!out.close()) throw host_error("cannot write " + name + ": " + file_error_text(GetLastError()));
  if (!replace_output(partial.path(), target, name, MOVEFILE_WRITE_THROUGH))
    throw host_error("cannot write " + name + ": " + file_error_text(GetLastError()));
  partial.placed();

  std::fprintf(host_stdout(), "saved the configuration of %s to %s: %llu bytes, %s\n", component.file_name().c_str(), name.c_str(),
              static_cast<unsigned long long>(writer.written),
              found.records() ? count_text(found.payloads.size()).c_str()
                              : "in the component's own layout (not records of GUID, length and payload)");
  return 0;
}

int run_load_config(const std::vector<std::string>& args_in) {
  const parsed_command start = command_start("load-config", args_in);
  if (start.help) return 0;
  const std::vector<std::string>& args = start.arguments;
  const std::string& name = args[1];
  const std::wstring source = from_utf8(name);
  if (is_folder(source)) throw host_error("cannot read " + name + ": it is a folder");
  file_handle in(CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in.valid()) throw host_error("cannot read " + name + ": " + file_error_text(GetLastError()));
  const uint64_t size = size_of(in.get(), name);
  const loaded_component component(from_utf8(args[0]));
  host_abort abort;  // never raised: these commands are short

  file_reader scan(in.get(), size, name);
  const stream_survey found = survey(scan, abort, name);

  // The component gets the whole file, damaged or not, as the player would hand it over.
  file_reader reader(in.get(), size, name);
  reader.payloads = found.payloads;
  if (!found.damage.empty())
    reader.cut_short = "the component read past the end of " + name + "; as records of GUID, length and payload, " +
                       found.damage;
  {
    const component_call call(std::string("load_config"));
    host_boundary::call_module([&] { component.client().load_config(&reader, abort); });
  }

  if (!found.records()) {
    std::fprintf(host_stdout(), "loaded %s into %s: %llu bytes in the component's own layout (not records of GUID, length and payload)\n",
                 name.c_str(), component.file_name().c_str(), static_cast<unsigned long long>(size));
    if (reader.position() != size)
      std::fprintf(host_stdout(), "the component read %llu of the %llu bytes\n",
                   static_cast<unsigned long long>(reader.position()), static_cast<unsigned long long>(size));
    return 0;
  }
  const std::size_t records = found.payloads.size();
  std::string skipped;
  if (records != 0) {
    skipped = reader.payloads_skipped == records ? ", all of them skipped by this component"
                                                 : ", " + std::to_string(reader.payloads_skipped) +
                                                       " skipped by this component";
  }
  std::fprintf(host_stdout(), "loaded %s into %s: %s%s\n", name.c_str(), component.file_name().c_str(), count_text(records).c_str(),
              skipped.c_str());
  if (found.stray_bytes != 0)
    std::fprintf(host_stdout(), "ignored %u bytes after the last record (too few for a record)\n", found.stray_bytes);
  if (reader.position() != size)
    std::fprintf(host_stdout(), "warning: the component stopped reading at byte %llu of %llu\n",
                static_cast<unsigned long long>(reader.position()), static_cast<unsigned long long>(size));
  return 0;
}
