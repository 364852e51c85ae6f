// The Debian package as a user gets it: made by cpack from this build, unpacked with dpkg-deb
// where dpkg would put it, and its programs run from there on the examples it carries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/process.hpp"

namespace qtree::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Runs a program of the package, or a tool, without a display: none of them may open a window.
Result run(const std::string& exe, std::vector<std::string> args, const fs::path& directory = {}) {
  return e2e::Run(exe, {std::move(args), directory.string(), {"DISPLAY", "WAYLAND_DISPLAY"}});
}

class Package : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "package_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Makes the package of this build in its own folder, so that builds and runs of the test
  // never share one, and returns its path.
  fs::path makePackage() {
    const ProcessOptions options{{"-G", "DEB", "--config", QTREE_BUILD_DIR "/CPackConfig.cmake",
                                  "-B", (dir / "out").string()},
                                 "",
                                 {}};
    Process cpack(CPACK_EXE, options);
    // A guard against a hang only: it takes seconds.
    const auto status = cpack.Wait(300);
    EXPECT_EQ(status, 0) << cpack.Stdout() << cpack.Stderr();
    std::vector<fs::path> debs;
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
      if (entry.path().extension() == ".deb") debs.push_back(entry.path());
    }
    EXPECT_EQ(debs.size(), 1u) << cpack.Stdout();
    return debs.empty() ? fs::path() : debs.front();
  }

  fs::path dir;
};

TEST_F(Package, CarriesTheProgramsTheExamplesAndTheirDependencies) {
  if (!fs::exists(DPKG_DEB_EXE)) GTEST_SKIP() << "no dpkg-deb here: not a Debian system";
  const fs::path deb = makePackage();
  ASSERT_FALSE(deb.empty());
  const Result arch = run("/usr/bin/dpkg", {"--print-architecture"});
  ASSERT_EQ(arch.status, 0) << arch.err;
  EXPECT_EQ(deb.filename().string(),
            "quadtree_" QTREE_VERSION "_" + arch.out.substr(0, arch.out.find('\n')) + ".deb");

  // apt installs what Depends names: GLFW and libpng among the rest.
  const Result info = run(DPKG_DEB_EXE, {"-I", deb.string()});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_THAT(info.out, HasSubstr("\n Package: quadtree\n"));
  EXPECT_THAT(info.out, HasSubstr("\n Version: " QTREE_VERSION "\n"));
  const auto depends = info.out.find("\n Depends: ");
  ASSERT_NE(depends, std::string::npos) << info.out;
  const std::string dependsLine =
      info.out.substr(depends + 1, info.out.find('\n', depends + 1) - depends - 1);
  EXPECT_THAT(dependsLine, HasSubstr("libglfw3"));
  EXPECT_THAT(dependsLine, HasSubstr("libpng"));

  const fs::path root = dir / "root";
  const Result unpacked = run(DPKG_DEB_EXE, {"-x", deb.string(), root.string()});
  ASSERT_EQ(unpacked.status, 0) << unpacked.err;
  const fs::path share = root / "usr/share/quadtree";
  for (const char* file : {"config.json", "README.md", "LICENSE", "examples/maze.json"}) {
    EXPECT_TRUE(fs::is_regular_file(share / file)) << file;
  }

  // The program's own help: the usage on standard error, status 0, and no window.
  const std::string quadtree = (root / "usr/bin/quadtree").string();
  const Result help = run(quadtree, {"-help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, "");
  EXPECT_EQ(help.err, "Usage of " + quadtree +
                          ":\n  -config string\n    \tselect configuration file (default "
                          "\"config.json\")\n");

  // The installed configuration finds its floor file from share/quadtree: loading gets as far
  // as the window, which cannot open without a display.
  const Result started = run(quadtree, {}, share);
  EXPECT_EQ(started.status, 1);
  EXPECT_THAT(started.err, HasSubstr(" 4 ok\n"));
  EXPECT_THAT(started.err.substr(started.err.rfind('\n', started.err.size() - 2) + 1),
              HasSubstr("cannot connect to the window system"));

  const Result stats = run((root / "usr/bin/quadtree-dump").string(),
                           {"--stats", (share / "examples/island.txt").string()});
  EXPECT_EQ(stats.status, 0) << stats.err;
  EXPECT_THAT(stats.out, ::testing::StartsWith("rows: 40, cells: 2400\nnodes: "));

  for (const char* tool : {"quadtree-dump", "quadtree-shot"}) {
    const Result version = run((root / "usr/bin" / tool).string(), {"--version"});
    EXPECT_EQ(version.status, 0) << tool;
    EXPECT_EQ(version.out, std::string(tool) + " " QTREE_VERSION "\n");
  }
}

}  // namespace
}  // namespace qtree::e2e
