// The progress line fits any terminal width on one line.
#include <gtest/gtest.h>

#include "player/trelvo-host/progress_bar.h"
#include "player/trelvo-host/wav_format.h"

TEST(ProgressLine, FitsEveryWidthWithTheCursorStillOnTheLine) {
  // Ten seconds, a hundred hours and an unknown length; the 64-bit first factor keeps
  // 15,876,000,000 from overflowing.
  for (uint64_t total : {uint64_t{441000}, uint64_t{44100} * 3600 * 100, unknown_length}) {
    for (int columns = 0; columns <= 200; ++columns) {
      const std::string line = progress_line(123456, total, 44100, columns);
      // One column stays free for the cursor. At 0 or 1 columns the line must be empty.
      EXPECT_LE(line.size(), static_cast<std::size_t>(columns > 1 ? columns - 1 : 0)) << columns << " " << line;
      EXPECT_EQ(line.find('\n'), std::string::npos);
    }
  }
}

TEST(ProgressLine, ShowsABarWhereThereIsRoomAndTheTimeWhenTheLengthIsUnknown) {
  EXPECT_EQ(progress_line(22050, 44100, 44100, 80), "[####################....................]  50%  0.5 of 1.0 s");
  // The bar gives way first: 8 cells make 29 characters, just what 30 columns allow, and half of
  // them are filled.
  EXPECT_EQ(progress_line(22050, 44100, 44100, 30), "[####....]  50%  0.5 of 1.0 s");
  EXPECT_EQ(progress_line(22050, 44100, 44100, 20), " 50%  0.5 of 1.0 s");
  EXPECT_EQ(progress_line(22050, 44100, 44100, 5), " 50%");
  EXPECT_EQ(progress_line(88200, unknown_length, 44100, 80), "2.0 s");
}
