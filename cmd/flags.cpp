#include "cmd/flags.hpp"

namespace qtree::cmd {

namespace {

ParseResult fail(std::string_view message, std::string_view argument,
                 std::string_view invocationName) {
  std::string out(message);
  out += argument;
  out += '\n';
  out += UsageText(invocationName);
  return ParseResult{std::nullopt, 2, std::move(out)};
}

}  // namespace

std::string UsageText(std::string_view invocationName) {
  std::string text = "Usage of ";
  text += invocationName;
  text += ":\n  -config string\n    \tselect configuration file (default \"config.json\")\n";
  return text;
}

ParseResult ParseCommandLine(std::span<const std::string_view> args) {
  const std::string_view invocationName = args.empty() ? std::string_view() : args.front();
  CommandLine commandLine;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view argument = args[i];
    // A lone "-" or anything not starting with a dash ends the options.
    if (argument.size() < 2 || argument[0] != '-') break;
    std::string_view name = argument.substr(1);
    if (name[0] == '-') {
      if (name.size() == 1) break;  // "--" ends the options and is consumed
      name.remove_prefix(1);
    }
    if (name[0] == '-' || name[0] == '=') {
      return fail("bad flag syntax: ", argument, invocationName);
    }

    std::optional<std::string_view> value;
    if (const auto equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }

    if (name == "config") {
      if (!value) {
        // The next argument is the value even when it starts with a dash.
        if (i + 1 == args.size()) {
          return fail("flag needs an argument: -", name, invocationName);
        }
        value = args[++i];
      }
      commandLine.configFile = std::string(*value);
    } else if (name == "h" || name == "help") {
      // Help takes no value; any "=value" given with it still asks for help.
      return ParseResult{std::nullopt, 0, UsageText(invocationName)};
    } else {
      return fail("flag provided but not defined: -", name, invocationName);
    }
  }
  return ParseResult{std::move(commandLine), 0, {}};
}

}  // namespace qtree::cmd
