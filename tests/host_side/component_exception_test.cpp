// An exception of a class the host does not know keeps what the host reports of it, copied as it
// came out of the component: the class, and what() only for classes derived from std::exception.
#include <gtest/gtest.h>

#include "boundary/player_side/host_boundary.h"

TEST(ComponentException, ClassNamesReadAsTheyAreWrittenInCode) {
  const struct {
    const char* decorated;
    const char* name;
  } cases[] = {
      {".?AUfixture_error@@", "fixture_error"},
      {".?AVexception_io@trelvo_io@@", "trelvo_io::exception_io"},
      {".?AVinner@middle@outer@@", "outer::middle::inner"},
      {".H", ".H"},                                  // an int: no class
      {".?AV?$holder@H@@", ".?AV?$holder@H@@"},      // a template: left decorated
      {".?AV@@", ".?AV@@"},                          // no name
      {".?AVname@@scope@@", ".?AVname@@scope@@"},    // an empty scope
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(host_boundary::undecorated_class_name(c.decorated), c.name) << c.decorated;
}

TEST(ComponentException, WhatIsTheTextOfAStdExceptionAndTheClassOtherwise) {
  const host_boundary::component_exception derived(".?AUexception_win32@@", "access denied");
  EXPECT_STREQ(derived.what(), "access denied");
  EXPECT_TRUE(derived.is_std_exception());
  const host_boundary::component_exception own(".?AUfixture_error@@", nullptr);
  EXPECT_STREQ(own.what(), "an exception of class fixture_error (.?AUfixture_error@@)");
  EXPECT_FALSE(own.is_std_exception());
  EXPECT_EQ(own.decorated_class(), ".?AUfixture_error@@");
}
