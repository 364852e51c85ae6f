// The quadtree program: parse the command line, load the configuration and
// the sprite sheets, set up the game and run it until the window closes.
#include <unistd.h>

#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "assets/assets.hpp"
#include "cmd/flags.hpp"
#include "cmd/privileges.hpp"
#include "configuration/configuration.hpp"
#include "engine/run.hpp"
#include "game/game.hpp"
#include "log/log.hpp"

int main(int argc, char** argv) {
  using namespace qtree;
  // Before anything is read: a copy installed with privileges reads and writes only what the
  // user who ran it may.
  if (const auto failed = cmd::DropPrivileges()) {
    log::Fatal("Error while dropping the privileges the program was installed with: ", *failed);
  }
  const std::vector<std::string_view> args(argv, argv + argc);
  const cmd::ParseResult parsed = cmd::ParseCommandLine(args);
  if (!parsed.commandLine) {
    if (!parsed.errorOutput.empty()) {
      [[maybe_unused]] auto n =
          ::write(STDERR_FILENO, parsed.errorOutput.data(), parsed.errorOutput.size());
    }
    return parsed.exitStatus;
  }

  // What is being done, for the line that ends the program when memory runs out. The steps that
  // know better (the configuration, the floor) say so themselves.
  std::string_view step = "loading the configuration";
  try {
    configuration::Load(parsed.commandLine->configFile);
    step = "loading the sprite sheets";
    assets::Load();
    step = "setting up the game";
    game::Game theGame;
    // The program keeps a journal of unsaved edits; the tools and tests that edit do not.
    theGame.journal.enabled = true;
    theGame.Init();

    step = "running the game";
    engine::SetWindowResizingMode(engine::WindowResizingMode::Enabled);
    engine::SetWindowTitle("Quadtree");
    if (engine::Error err = engine::RunGame(theGame)) log::Fatal(*err);
  } catch (const std::bad_alloc&) {
    log::Fatal("Error while ", step, ": not enough memory");
  }
  return 0;
}
