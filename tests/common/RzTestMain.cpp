// The main function of every test executable (cmake/Testing.cmake). An area's
// test sources share one executable; CTest runs it once per source with
// --rz_source=<file name>, so each source's tests get a process of their own as
// if they were an executable of their own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string BaseName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  return name;
}

// A filter naming every test defined in `source`, or "" when there is none.
std::string FilterForSource(const std::string& source) {
  std::string filter;
  const ::testing::UnitTest& all = *::testing::UnitTest::GetInstance();
  for (int i = 0; i < all.total_test_suite_count(); ++i) {
    const ::testing::TestSuite& suite = *all.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const ::testing::TestInfo& test = *suite.GetTestInfo(j);
      if (BaseName(test.file()) != source) continue;
      if (!filter.empty()) filter += ':';
      filter += std::string(test.test_suite_name()) + "." + test.name();
    }
  }
  return filter;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string source;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rz_source=", 12) == 0) source = argv[i] + 12;
  }
  // An explicit --gtest_filter (a child process started by a test) wins.
  if (!source.empty() && ::testing::GTEST_FLAG(filter) == "*") {
    const std::string filter = FilterForSource(source);
    if (filter.empty()) {
      std::fprintf(stderr, "no test is defined in %s\n", source.c_str());
      return 1;
    }
    ::testing::GTEST_FLAG(filter) = filter;
  }
  return RUN_ALL_TESTS();
}
