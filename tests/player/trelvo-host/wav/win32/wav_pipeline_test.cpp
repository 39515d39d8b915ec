// trelvo-host process's file pipeline: blocks handed out as slices of the read-ahead slots,
// written from there when they come back in place, and through the writer otherwise.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "player/trelvo-host/chain/effect_chain.h"
#include "player/player_kit/host_error.h"
#include "player/trelvo-host/wav/wav_pipeline.h"
#include "player/trelvo-host/wav/wav_reader.h"
#include "player/trelvo-host/wav/wav_writer.h"
#include "tests/player/trelvo-host/chain/win32/static_effect.h"
#include "tests/support/host/test_files.h"

namespace {

// Doubles every sample in place; every `foreign_every`-th list it instead moves the block into
// a block of its own, and (with `split`) cuts each block in two so that its second half stays
// in place behind a fresh first half.
class test_effect : public static_effect {
 public:
  uint32_t foreign_every = 0;
  bool split = false;

 private:
  void run(chunk_list& list, const service_ref<track_handle>&, uint32_t) override {
    ++lists_;
    for (uint32_t i = 0; i < list.block_count(); ++i) {
      audio_chunk& c = *list.block_at(i);
      const uint32_t ch = c.channel_count(), frames = c.frame_count();
      for (uint32_t k = 0; k < frames * ch; ++k) c.sample_data()[k] *= 2.0f;
      if (foreign_every != 0 && lists_ % foreign_every == 0) {
        // Growing the block moves it out of the slot.
        c.resize_samples((frames + 1) * ch);
      } else if (split && frames >= 2) {
        i = split_block(list, i, frames / 2);
      }
    }
  }
  uint32_t lists_ = 0;
};

std::vector<float> read_all(const std::wstring& path) {
  wav_reader reader(path);
  std::vector<float> all(static_cast<std::size_t>(reader.total_frames()) * reader.format().channels);
  if (!all.empty()) reader.read(all.data(), static_cast<uint32_t>(reader.total_frames()));
  return all;
}

struct pipeline_case {
  const char* name;
  uint32_t channels, frames, block;
  uint32_t foreign_every;
  bool split;
};

TEST(WavPipeline, GivesTheChainsOutputBitForBitWhereverTheBlocksEndUp) {
  const pipeline_case cases[] = {
      {"in place over several rounds of the slots", 2, 700001, 4096, 0, false},
      {"odd channel count and block size", 3, 250003, 1000, 0, false},
      {"every third block moved out of its slot", 2, 300000, 4096, 3, false},
      {"every block moved out of its slot", 2, 300000, 4096, 1, false},
      {"blocks split into a fresh half and one in place", 1, 400000, 777, 0, true},
      {"a block larger than a slot's default", 2, 100000, 300000, 0, false},
      {"no audio at all", 2, 0, 4096, 0, false},
  };
  // Each case with threads of its own, then all of them in turn on one set of kept resources
  // (buffers of another size, threads that ran the case before), as a batch's worker runs them.
  pipeline_resources kept;
  for (pipeline_resources* resources : std::initializer_list<pipeline_resources*>{nullptr, &kept})
  for (const pipeline_case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (resources != nullptr ? ", kept resources" : ""));
    scratch_folder dir;
    std::vector<float> in(static_cast<std::size_t>(c.frames) * c.channels);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i % 65521) * 0x1p-17f - 0.25f;
    {
      wav_writer w(dir.file(L"in.wav"), sample_encoding::float32);
      w.set_format(c.channels, 48000, default_channel_mask(c.channels));
      w.write(in.data(), c.frames);
      w.commit();
    }
    test_effect effect;
    effect.foreign_every = c.foreign_every;
    effect.split = c.split;
    effect_chain chain;
    chain.add("test", service_ref<dsp>(static_cast<dsp*>(&effect)));
    wav_reader reader(dir.file(L"in.wav"));
    wav_writer writer(dir.file(L"out.wav"), sample_encoding::float32);
    chain_options options;
    options.block_frames = c.block;
    {
      wav_pipeline pipeline(reader, writer, options.block_frames, nullptr, resources);
      host_abort abort;
      const chain_totals totals = chain.run(pipeline, pipeline, options, abort);
      pipeline.finish();
      EXPECT_EQ(totals.frames_written, c.frames);
    }
    if (!writer.has_format()) writer.set_format(c.channels, 48000, default_channel_mask(c.channels));
    writer.commit();
    std::vector<float> expected(in);
    for (float& v : expected) v *= 2.0f;
    const std::vector<float> out = read_all(dir.file(L"out.wav"));
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin()));
  }
}

TEST(WavPipeline, AnAbortStopsBothThreadsAndLeavesNoOutput) {
  scratch_folder dir;
  std::vector<float> in(2 * 500000, 0.5f);
  {
    wav_writer w(dir.file(L"in.wav"), sample_encoding::float32);
    w.set_format(2, 44100, 3);
    w.write(in.data(), 500000);
    w.commit();
  }
  test_effect effect;
  effect_chain chain;
  chain.add("test", service_ref<dsp>(static_cast<dsp*>(&effect)));
  wav_reader reader(dir.file(L"in.wav"));
  {
    wav_writer writer(dir.file(L"out.wav"), sample_encoding::float32);
    wav_pipeline pipeline(reader, writer, 4096);
    host_abort abort;
    uint64_t calls = 0;
    EXPECT_THROW(chain.run(pipeline, pipeline, chain_options(), abort,
                           [&](uint64_t) {
                             if (++calls == 40) abort.request_abort();
                           }),
                 host_error);
  }
  EXPECT_EQ(dir.names(), std::vector<std::wstring>{L"in.wav"});
}

}  // namespace
