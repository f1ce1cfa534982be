// What the module files themselves show a host before anything is called.

#include <cstdio>
#include <set>
#include <sstream>

#include "tests/bridge/support.h"

namespace bridgetest {
namespace {

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(ExportsTest, ModulesExportExactlyTheThreeEntryPoints) {
  for (const char* bundle : {TARVIK_TEST_BUNDLE, TARVIK_BROKEN_BUNDLE}) {
    const std::string so = tarvik::testhost::ModulePath(bundle);
    std::istringstream lines(run("nm -D --defined-only '" + so + "'"));
    std::set<std::string> names;
    std::string line;
    while (std::getline(lines, line)) names.insert(line.substr(line.find_last_of(' ') + 1));
    EXPECT_EQ(names, (std::set<std::string>{"GetPluginFactory", "ModuleEntry", "ModuleExit"})) << so;
#ifndef TARVIK_SANITIZED
    // The C++ runtime travels inside the module.
    const std::string needed = run("readelf -d '" + so + "' | grep NEEDED");
    EXPECT_NE(needed.find("libc.so"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libstdc++"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libgcc_s"), std::string::npos) << needed;
#endif
  }
}

TEST(ExportsTest, FailedRegistrationLeavesTheHostRunningWithoutAFactory) {
  tarvik::testhost::StderrCapture err;
  Module broken(TARVIK_BROKEN_BUNDLE);
  ASSERT_TRUE(broken.Ok()) << broken.Error();
  EXPECT_TRUE(broken.entryResult);
  EXPECT_EQ(broken.Factory(), nullptr);
  EXPECT_NE(err.Text().find("tarvik: Tarvik Broken: register class 1: duplicate class ID for "
                            "\"example.tarvik.test-probe\"\n"),
            std::string::npos)
      << err.Text();
}

TEST(ExportsTest, EntryAndExitAlwaysSucceed) {
  Module& m = TestModule();
  ASSERT_TRUE(m.Ok()) << m.Error();
  EXPECT_TRUE(m.entryResult);
  EXPECT_TRUE(m.entry(m.handle));
  EXPECT_TRUE(m.exit());
}

}  // namespace
}  // namespace bridgetest
