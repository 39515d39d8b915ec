// trelvo-host edit with an audio file: the host plays the file through the effect while the
// dialog is open and puts each preset it receives into force with a new instance. The output is
// checked against fresh instances of the built DLL's effect, made here.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/host_side/edit_program.h"
#include "tests/host_side/module_objects.h"
#include "tests/support/host/test_files.h"

namespace {

using dialog_test::dialog_view;
using edit_test::click;
using edit_test::move_slider;

// A low rate keeps long inputs small; 128 frames are 0.128 s, so that a move is heard soon.
constexpr uint32_t rate = 1000;
constexpr uint32_t block = 128;

std::string hex_of(int32_t percent) {
  const auto v = static_cast<uint32_t>(percent);
  char text[16];
  std::snprintf(text, sizeof text, "hex:%02x%02x%02x%02x", v & 0xFF, v >> 8 & 0xFF, v >> 16 & 0xFF, v >> 24);
  return text;
}

std::string narrow(const std::wstring& wide) {
  std::string text;
  for (wchar_t c : wide) text += static_cast<char>(c);
  return text;
}

// The samples of the data chunk of a 32-bit float WAV file; empty if there is none.
std::vector<float> float_samples(const std::vector<uint8_t>& file) {
  std::size_t at = 12;
  while (at + 8 <= file.size()) {
    uint32_t size;
    std::memcpy(&size, &file[at + 4], 4);
    if (std::memcmp(&file[at], "data", 4) == 0) {
      std::vector<float> samples(std::min<std::size_t>(size, file.size() - at - 8) / 4);
      if (!samples.empty()) std::memcpy(samples.data(), &file[at + 8], samples.size() * 4);
      return samples;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

// What a new instance of the strength effect at `percent` makes of `input`, in one block.
std::vector<float> fresh_instance_output(int32_t percent, std::vector<float> input) {
  const auto v = static_cast<uint32_t>(percent);
  const counting_preset preset(guid_from_bytes(with_presets_guid_bytes),
                           {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                            static_cast<uint8_t>(v >> 24)});
  void* holder = nullptr;
  if (!descriptor_of(0).create_effect(holder, preset)) return {};
  const module_effect effect(holder);
  recording_chunk_list list;
  const auto frames = static_cast<uint32_t>(input.size());
  list.add(input, frames, 1, rate, 4);
  host_service track;
  void* track_holder = &track;
  effect.process(list, track_holder, 0);
  std::vector<float> output = list.at(0).samples();
  effect.release();
  return output;
}

struct heard_preset {
  std::string preset;
  uint64_t frame;
};

// "heard: hex:96000000 from frame 2560 (0.32 s)".
std::vector<heard_preset> heard_lines(const std::vector<std::string>& lines) {
  std::vector<heard_preset> heard;
  for (const std::string& line : lines) {
    char preset[64] = {};
    unsigned long long frame = 0;
    if (std::sscanf(line.c_str(), "heard: %63s from frame %llu", preset, &frame) == 2) heard.push_back({preset, frame});
  }
  return heard;
}

std::vector<std::string> lines_starting(const std::vector<std::string>& lines, const std::string& start) {
  std::vector<std::string> found;
  for (const std::string& line : lines)
    if (line.compare(0, start.size(), start) == 0) found.push_back(line);
  return found;
}

class TrelvoHostLiveEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_MODULE();
    input_path = folder.file(L"in.wav");
    output_path = folder.file(L"out.wav");
  }

  // Noise, so that every sample differs from the one before it.
  std::vector<float> make_input(double seconds) {
    const program_result made = run_trelvo_host(L"generate \"" + input_path + L"\" --signal noise --rate " +
                                                std::to_wstring(rate) + L" --channels 1 --amplitude 0.5 --seconds " +
                                                std::to_wstring(seconds));
    EXPECT_EQ(made.exit_code, 0u) << made.out;
    return float_samples(read_file(input_path));
  }

  std::wstring audio_arguments() const {
    return L"dsp_zelkin.dll \"Zelkin DSP with presets\" \"" + input_path + L"\" \"" + output_path + L"\" --block " +
           std::to_wstring(block);
  }

  // Each stretch of the output between two switches equals what a new instance of the preset
  // heard there makes of the same stretch of the input.
  void expect_heard_as_fresh_instances(const std::vector<heard_preset>& heard,
                                       const std::vector<int32_t>& percents, const std::vector<float>& input) {
    const std::vector<float> output = float_samples(read_file(output_path));
    ASSERT_EQ(output.size(), input.size());
    ASSERT_EQ(heard.size(), percents.size());
    for (std::size_t i = 0; i < heard.size(); ++i) {
      SCOPED_TRACE("preset " + std::to_string(i) + " from frame " + std::to_string(heard[i].frame));
      EXPECT_EQ(heard[i].preset, hex_of(percents[i]));
      EXPECT_EQ(heard[i].frame % block, 0u) << "switches happen between blocks";
      const uint64_t end = i + 1 < heard.size() ? heard[i + 1].frame : input.size();
      ASSERT_LT(heard[i].frame, end);
      ASSERT_LE(end, input.size());
      const auto first = input.begin() + static_cast<std::ptrdiff_t>(heard[i].frame);
      const auto last = input.begin() + static_cast<std::ptrdiff_t>(end);
      const std::vector<float> expected = fresh_instance_output(percents[i], std::vector<float>(first, last));
      const std::vector<float> got(output.begin() + (first - input.begin()), output.begin() + (last - input.begin()));
      ASSERT_EQ(got.size(), expected.size());
      EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0) << "not bit for bit";
      // A new instance starts without history: the first frame is x × (1 + s), not x + s (x − previous).
      if (heard[i].frame != 0) {
        const float x = *first;
        const double strength = static_cast<float>(percents[i] * 0.01);
        EXPECT_EQ(got[0], static_cast<float>(static_cast<double>(x) * strength + x));
      }
    }
  }

  scratch_folder folder;
  std::wstring input_path, output_path;
};

// How long the audio must last for the dialog to close while it plays, whatever the machine: the
// audio starts when the dialog shows, and from then on every step of the run waits for its event
// at most the guard of bounded_wait.h (the dialog found, the audio started, each message of a
// move or a close answered, each move heard, the dialog closed, the program ended). An input
// that outlasts all of them at once can only end early after a wait has run out, which then
// says so.
double seconds_to_outlast(std::size_t moves) {
  const std::size_t messages = 2 * moves + 1;  // a move is two messages, a click one
  const std::size_t waits = 2 + moves + 2;
  return static_cast<double>((messages + waits) * test_wait::hang_guard.count()) + 1.0;
}

TEST_F(TrelvoHostLiveEdit, EachPresetIsHeardFromTheNextBlockThroughANewInstance) {
  struct live_case {
    const char* name;
    std::vector<int> moves;  // each waited for until it is heard
    int close;
    std::vector<int32_t> received;
    std::vector<int32_t> heard;  // from frame 0 on
  };
  const live_case cases[] = {
      {"OK after two moves", {150, 120}, IDOK, {150, 120}, {100, 150, 120}},
      {"Cancel after a move: the start is heard again", {-50}, IDCANCEL, {-50, 100}, {100, -50, 100}},
  };
  std::size_t most_moves = 0;
  for (const live_case& c : cases) most_moves = std::max(most_moves, c.moves.size());
  const double seconds = seconds_to_outlast(most_moves);
  const std::vector<float> input = make_input(seconds);
  ASSERT_EQ(input.size(), static_cast<std::size_t>(seconds * rate));
  for (const live_case& c : cases) {
    SCOPED_TRACE(c.name);
    const edit_test::edit_run run = edit_test::run_edit(audio_arguments(), [&](dialog_view& d, running_program& p) {
      // The audio starts once the host has seen the dialog, which may be after the script has:
      // a move made before then would be heard from frame 0, in place of the start.
      const std::string not_started = p.await_output("heard: " + hex_of(c.heard[0]) + " from frame 0 ");
      if (!not_started.empty()) d.fail("the start: " + not_started);
      for (int position : c.moves) {
        move_slider(d, position);
        const std::string ran_out = p.await_output("heard: " + hex_of(position) + " from");
        if (!ran_out.empty()) d.fail("the move to " + std::to_string(position) + "%: " + ran_out);
      }
      click(d, c.close);
    });
    for (const std::string& failure : run.drive.failures) ADD_FAILURE() << failure;
    ASSERT_EQ(run.program.exit_code, 0u) << run.program.out;
    const std::vector<std::string> lines = run.lines();

    std::vector<std::string> received;
    for (int32_t p : c.received) received.push_back("received: " + hex_of(p));
    EXPECT_EQ(lines_starting(lines, "received: "), received);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "final: " + hex_of(c.received.back())) << "the last preset sent is the one kept";
    EXPECT_TRUE(lines_starting(lines, "ended: ").empty())
        << "the input of " << seconds << " s ended before the dialog closed, though no wait ran out";
    EXPECT_EQ(lines_starting(lines, "output:   ").size(), 1u) << run.program.out;
    const std::vector<heard_preset> heard = heard_lines(lines);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0].frame, 0u);
    expect_heard_as_fresh_instances(heard, c.heard, input);
  }
}

TEST_F(TrelvoHostLiveEdit, PresetsAfterTheEndOfTheInputAreKeptButNotHeard) {
  const std::vector<float> input = make_input(0.1);
  const edit_test::edit_run run = edit_test::run_edit(audio_arguments(), [&](dialog_view& d, running_program& p) {
    const std::string ran_out = p.await_output("ended: frame 100 (0.1 s), with the dialog open");
    if (!ran_out.empty()) d.fail(ran_out);
    move_slider(d, 150);
    click(d, IDOK);
  });
  for (const std::string& failure : run.drive.failures) ADD_FAILURE() << failure;
  ASSERT_EQ(run.program.exit_code, 0u) << run.program.out;
  const std::vector<std::string> lines = run.lines();
  EXPECT_EQ(lines_starting(lines, "received: "), std::vector<std::string>{"received: hex:96000000"});
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "final: hex:96000000");
  expect_heard_as_fresh_instances(heard_lines(lines), {100}, input);
}

TEST_F(TrelvoHostLiveEdit, RefusalsLeaveNoOutput) {
  make_input(0.1);
  const std::wstring strength = L"dsp_zelkin.dll \"Zelkin DSP with presets\" ";
  const std::wstring in = L"\"" + input_path + L"\"", out = L"\"" + output_path + L"\"";
  struct refusal {
    std::wstring arguments;
    std::string message;
    unsigned status;  // 2: bad usage, 1: a refusal of the component or a file that cannot be used
  };
  const refusal cases[] = {
      {strength + L"--preset hex:640000 " + in + L" " + out,
       "trelvo-host: the settings dialog of 'Zelkin DSP with presets' did not open (it refused the preset "
       "hex:640000)",
       1},
      {strength + in, "trelvo-host: edit takes COMPONENT.dll EFFECT [IN.wav OUT.wav] (try trelvo-host --help)", 2},
      {strength + L"--format pcm16", "trelvo-host: --block, --no-drain and --format go with IN.wav OUT.wav", 2},
      {strength + L"\"" + folder.file(L"missing.wav") + L"\" " + out,
       "trelvo-host: " + narrow(folder.file(L"missing.wav")) + ": cannot open: No such file or directory", 1},
  };
  for (const refusal& c : cases) {
    const edit_test::edit_run run = edit_test::run_edit(
        c.arguments, [](dialog_view& d, running_program&) { d.fail("a dialog opened"); });
    for (const std::string& failure : run.drive.failures) ADD_FAILURE() << failure;
    EXPECT_EQ(run.program.exit_code, c.status) << c.message;
    EXPECT_EQ(run.lines(), std::vector<std::string>{c.message});
    EXPECT_EQ(folder.names(), std::vector<std::wstring>{L"in.wav"}) << c.message << ": no output, no temporary file";
  }
}

}  // namespace
