// Command lines: the parser never crashes, and either gives a command line to run with (no
// output, status 0) or the output and status to end with (the usage text last, status 0 after a
// request for help, else 2). Arguments are the input split at NUL bytes, the first one being the
// invocation name.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "cmd/flags.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qtree::cmd;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> args;
  for (std::size_t start = 0;;) {
    const std::size_t end = input.find('\0', start);
    args.push_back(input.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const ParseResult result = ParseCommandLine(args);
  if (result.commandLine) {
    if (result.exitStatus != 0 || !result.errorOutput.empty()) __builtin_trap();
    // The file name comes from an argument, or is the default.
    const std::string& file = result.commandLine->configFile;
    bool found = file == "config.json";
    for (std::size_t i = 1; i < args.size() && !found; ++i) {
      found = args[i].find(file) != std::string_view::npos;
    }
    if (!found) __builtin_trap();
    return 0;
  }
  const std::string usage = UsageText(args.front());
  if (!result.errorOutput.ends_with(usage)) __builtin_trap();
  if (result.exitStatus == 0 ? result.errorOutput != usage : result.exitStatus != 2) {
    __builtin_trap();
  }
  return 0;
}
