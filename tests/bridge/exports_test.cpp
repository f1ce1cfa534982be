// What the module files themselves show a host before anything is called.

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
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

#ifndef TARVIK_SANITIZED
// A scanner loads and unloads a module over and over. The module carries its
// own C++ runtime, whose exception emergency pool (71 KiB) would be left in the
// host's heap at every unload; only the loader's few hundred bytes of records
// per loaded library may stay.
TEST(ExportsTest, LoadAndUnloadCyclesLeaveNoRuntimeMemoryBehind) {
  // A private copy: the test program keeps the bundle itself loaded.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tarvik-unload-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path copy = dir / "module.so";
  std::filesystem::copy_file(tarvik::testhost::ModulePath(TARVIK_TEST_BUNDLE), copy,
                             std::filesystem::copy_options::overwrite_existing);
  auto cycle = [&] {
    Module m(copy.string());
    ASSERT_TRUE(m.Ok()) << m.Error();
    Instance in(m.Factory(), ProbeCID().data());
    EXPECT_TRUE(in.Ok());
  };
  cycle();
  auto heap = [] {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<int64_t>(m.uordblks + m.hblkhd);
  };
  constexpr int cycles = 20;
  const int64_t before = heap();
  for (int i = 0; i < cycles; ++i) cycle();
  const int64_t perCycle = (heap() - before) / cycles;
  std::filesystem::remove_all(dir);
  EXPECT_LT(perCycle, 4096) << "bytes left in the heap per load and unload";
}
#endif

}  // namespace
}  // namespace bridgetest
