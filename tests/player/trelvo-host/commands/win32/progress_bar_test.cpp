// The progress line fits any terminal width on one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "player/trelvo-host/commands/progress_bar.h"
#include "player/trelvo-host/wav/wav_format.h"

TEST(ProgressLine, FitsEveryWidthWithTheCursorStillOnTheLine) {
  // Ten seconds, a hundred hours and no known length. The hundred hours are 15,876,000,000 frames,
  // more than 32 bits hold, so that product starts from a uint64_t.
  for (uint64_t total : {uint64_t{441000}, uint64_t{44100} * 3600 * 100, unknown_length}) {
    for (int columns = 0; columns <= 200; ++columns) {
      const std::string line = progress_line(123456, total, 44100, columns);
      // The last column is left for the cursor, so 80 columns allow 79 characters. Widths 0 and 1
      // allow none, and the condition keeps 0 - 1 from becoming a huge size_t.
      EXPECT_LE(line.size(), static_cast<std::size_t>(columns > 1 ? columns - 1 : 0)) << columns << " " << line;
      EXPECT_EQ(line.find('\n'), std::string::npos);
    }
  }
}

TEST(ProgressLine, ShowsABarWhereThereIsRoomAndTheTimeWhenTheLengthIsUnknown) {
  EXPECT_EQ(progress_line(22050, 44100, 44100, 80), "[####################....................]  50%  0.5 of 1.0 s");
  // The bar gets what the text leaves: 29 usable characters, less 19 for the text with its spaces
  // and 2 for the brackets, give 8 cells. At 80 columns it has 40, though more would fit.
  EXPECT_EQ(progress_line(22050, 44100, 44100, 30), "[####....]  50%  0.5 of 1.0 s");
  EXPECT_EQ(progress_line(22050, 44100, 44100, 20), " 50%  0.5 of 1.0 s");
  EXPECT_EQ(progress_line(22050, 44100, 44100, 5), " 50%");
  EXPECT_EQ(progress_line(88200, unknown_length, 44100, 80), "2.0 s");
}

TEST(ProgressLine, ABatchCountsFilesAndBytesInEveryWidth) {
  // The percentage follows the bytes: 1.2 of 2.1 GB is 57%, where 12 of 200 files would be 6%.
  EXPECT_EQ(files_progress_line(12, 200, 1200000000, 2100000000, 80),
            "[######################..................]  57%  12 of 200 files, 1.2 of 2.1 GB");
  EXPECT_EQ(files_progress_line(1, 4, 0, 0, 40), "[####..............]  25%  1 of 4 files");  // sizes unknown: by files
  EXPECT_EQ(files_progress_line(0, 1, 340500000, 681000000, 80).substr(0, 1), "[");
  for (int columns = 0; columns <= 200; ++columns) {
    const std::string line = files_progress_line(123, 4567, 89000000000, 123000000000, columns);
    EXPECT_LE(line.size(), static_cast<std::size_t>(columns > 1 ? columns - 1 : 0)) << columns << " " << line;
  }
}

// A line too long for the terminal drops its last parts, each whole: never a unit or a piece of
// a word (the unit went at 40 columns, a word was cut at 20).
TEST(ProgressLine, ShortensByWholePartsAtEveryWidth) {
  const std::vector<std::string> files = {"", " 72%", " 72%  123 of 4567 files",
                                          " 72%  123 of 4567 files, 89.0 of 123.0 GB"};
  const std::vector<std::string> seconds = {"", " 50%", " 50%  0.5 of 1.0 s"};
  // Cuts off the bar and one space after it but keeps the space that pads the percentage, so lines
  // with and without a bar match the same lists.
  const auto text_of = [](const std::string& line) {
    return line.rfind('[', 0) == 0 ? line.substr(line.find("] ") + 2) : line;
  };
  for (int columns = 0; columns <= 100; ++columns) {
    const std::string batch = text_of(files_progress_line(123, 4567, 89000000000, 123000000000, columns));
    EXPECT_NE(std::find(files.begin(), files.end(), batch), files.end()) << columns << ": '" << batch << "'";
    const std::string single = text_of(progress_line(22050, 44100, 44100, columns));
    EXPECT_NE(std::find(seconds.begin(), seconds.end(), single), seconds.end()) << columns << ": '" << single << "'";
  }
  // The whole text needs 41 characters and 39 are usable, so the byte counts go; the 23 left are
  // shown without a bar.
  EXPECT_EQ(files_progress_line(123, 4567, 89000000000, 123000000000, 40), " 72%  123 of 4567 files");
  EXPECT_EQ(files_progress_line(123, 4567, 89000000000, 123000000000, 20), " 72%");
}
