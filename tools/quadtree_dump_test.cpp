// quadtree-dump run as a user would: its output, its messages and its exit statuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/process.hpp"

namespace {

class QuadtreeDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("quadtree_dump_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const auto path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::filesystem::path dir_;
};

qtree::e2e::Result Dump(std::vector<std::string> args) {
  qtree::e2e::ProcessOptions options;
  options.args = std::move(args);
  return qtree::e2e::Run(QUADTREE_DUMP_EXE, options);
}

TEST_F(QuadtreeDumpTest, PrintsTheDumpAndNothingElse) {
  const std::string path = Write("f.txt", "01\n4a\n");
  const auto result = Dump({path});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "Quadtree " + path +
                "\n"
                "width: 2, height: 2\n"
                "[node, top: (0, 0), width: 2, height: 2,\n"
                "       topLeft:     [node, top: (0, 0), width: 1, height: 1, leaf with "
                "content 0]\n"
                "       topRight:    [node, top: (1, 0), width: 1, height: 1, leaf with "
                "content 1]\n"
                "       bottomLeft:  [node, top: (0, 1), width: 1, height: 1, leaf with "
                "content 4]\n"
                "       bottomRight: [node, top: (1, 1), width: 1, height: 1, leaf with "
                "content 0]\n"
                "]\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(QuadtreeDumpTest, StatsAndVerboseDiagnostics) {
  const std::string path = Write("f.txt", "11\n11\n");
  const auto result = Dump({"--stats", "--verbose", path});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("leaf with content 1]\nrows: 2, cells: 4\nnodes: 1, leaves: 1, "
                            "depth: 1\ntree bytes: "),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find(", row bytes: "), std::string::npos) << result.out;
  // One line per character read, each ending "1 ok".
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = result.err.find(" 1 ok\n", at)) != std::string::npos; ++at) {
    ++lines;
  }
  EXPECT_EQ(lines, 4u) << result.err;
}

TEST_F(QuadtreeDumpTest, EmptyFileGivesTheEmptyTree) {
  const std::string path = Write("empty.txt", "");
  const auto result = Dump({"--", path});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "Quadtree " + path + "\nwidth: 0, height: 0\nERROR: quadtree has no root node\n");
}

TEST_F(QuadtreeDumpTest, UnopenableFileIsFatal) {
  const std::string path = (dir_ / "missing.txt").string();
  const auto result = Dump({path});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find(" open " + path + ": No such file or directory\n"), std::string::npos)
      << result.err;
}

TEST_F(QuadtreeDumpTest, DirectoryIsReportedAndDumpsNoRows) {
  const auto result = Dump({dir_.string()});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("ERROR: quadtree has no root node"), std::string::npos);
  EXPECT_NE(result.err.find("stopped at line 1: Is a directory"), std::string::npos) << result.err;
}

TEST_F(QuadtreeDumpTest, UsageErrors) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"--bogus", "f.txt"}, {"a.txt", "b.txt"}, {"--stats"}}) {
    const auto result = Dump(args);
    EXPECT_EQ(result.status, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("usage: quadtree-dump [--stats] [--verbose] <floor file>\n"),
              std::string::npos)
        << result.err;
  }
}

}  // namespace
