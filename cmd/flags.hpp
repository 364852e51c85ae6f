// The program's command line: one option, -config, naming the configuration
// file.
//
// ParseCommandLine does not write or exit: it returns either the command line
// to run with, or the exact bytes the caller writes to standard error and
// the status it exits with (0 after a request for help, 2 for a malformed
// command line).
//
//   const auto parsed = qtree::cmd::ParseCommandLine(args);  // args[0]: invocation name
//   if (!parsed.commandLine) { write(2, parsed.errorOutput...); return parsed.exitStatus; }
//   qtree::configuration::Load(parsed.commandLine->configFile);
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qtree::cmd {

struct CommandLine {
  std::string configFile = "config.json";
};

struct ParseResult {
  std::optional<CommandLine> commandLine;  // empty when the process should end now
  int exitStatus = 0;
  std::string errorOutput;  // bytes for standard error, empty on success
};

// Parses args, whose first element is the invocation name (an empty span is
// taken as an empty name and no arguments). Options are read up to the first
// argument that is not an option, a lone "-", or "--" (which is consumed).
ParseResult ParseCommandLine(std::span<const std::string_view> args);

// The usage text for the given invocation name.
std::string UsageText(std::string_view invocationName);

}  // namespace qtree::cmd
