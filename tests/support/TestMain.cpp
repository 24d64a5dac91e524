// The test programs' entry. CTest takes a test for skipped whenever its output matches the skip
// expression, whatever its exit status, and a suite whose set-up failed prints gtest's
// "[  SKIPPED ]" for each of its tests as well; so a program says it skipped in a line of its own,
// only when no test failed, and that line alone counts as a skip.
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  if (status == 0 && testing::UnitTest::GetInstance()->skipped_test_count() > 0) std::puts("[ skipped, none failed ]");
  return status;
}
