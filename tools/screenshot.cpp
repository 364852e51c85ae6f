// quadtree-shot: runs the game off-screen for a scripted number of ticks and
// writes the last frame's logical screen as a PNG.
//
//   quadtree-shot -config examples/file.json -keys right:30,none:5,d:1 -o shot.png
//
// Each step of -keys is <keys>[@XxY]:<ticks>, keys joined by '+' from right,
// left, up, down, d, t, h, e, r, s, y, z, f, g, 0 to 9, plus, minus, space,
// home, delete, backspace, shift, ctrl, lmb, rmb and mmb (the mouse's left,
// right and middle buttons), wheelup and wheeldown (the mouse's wheel) and
// none; one tick runs per frame, so "right:7" holds the right arrow for seven
// frames. A key is held through its step; wheelup and wheeldown turn the
// wheel one step up or down in each tick of theirs, so "wheelup:2" is two
// steps. "@XxY" moves the mouse to logical screen pixel (X, Y) from that step
// on (the wheel turns there), so "e:1,lmb@40x40:1,lmb@200x40:1,none:1"
// switches edit mode on and drags a stroke across the view. The frame after
// the last step is the one written.
// -scale N enlarges it N times, pixels kept square and sharp. -cursor X,Y
// puts the mouse at logical screen pixel (X, Y) from the start; without it
// the mouse is off the screen. -save PATH writes the floor at the end as
// Ctrl+S would have written the floor file, but to PATH (a copy of the floor
// file, changed as saving changes it).
//
// The PNG is opaque RGB, as the window shows the screen: where nothing was
// drawn the window shows black, and so does the picture.
//
// The floor reader's line per character goes to standard error only with
// -v (--verbose); its other lines and every error always do. -help (-h,
// --help) prints the usage on standard output, --version (-version) the version.
//
// Exit status: 0 done, 1 the configuration, the game or the picture failed
// (a fatal-error line says which), 2 a usage error.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "assets/assets.hpp"
#include "configuration/configuration.hpp"
#include "engine/run.hpp"
#include "game/game.hpp"
#include "log/log.hpp"

namespace {

using qtree::engine::Key;
using qtree::engine::KeySet;

constexpr const char* kUsage =
    "usage: quadtree-shot [-config file.json] [-keys keys:ticks,...] [-scale N] [-cursor X,Y]\n"
    "                     [-o out.png] [-save floor.txt] [-v]\n"
    "       quadtree-shot --help | --version\n"
    "  -keys    steps of <keys>[@XxY]:<ticks>, keys from right left up down d t h e r s y z f g\n"
    "           0-9 plus minus space home delete backspace shift ctrl lmb rmb mmb none joined by\n"
    "           '+'; wheelup and wheeldown turn the wheel a step a tick; @XxY moves the mouse\n"
    "  -scale   enlarge the picture N times (1 to 16)\n"
    "  -cursor  the mouse at logical screen pixel X,Y\n"
    "  -o       the picture's path (default shot.png)\n"
    "  -save    write the edited floor there, as Ctrl+S would write the floor file\n"
    "  -v       show the floor reader's line per character\n";
constexpr long kMaxScale = 16;

struct Tick {
  KeySet keys;
  long cursorX, cursorY;
  std::int64_t wheel;  // steps, up positive
};

bool parseKeys(const std::string& text, long cursorX, long cursorY, std::vector<Tick>& ticks) {
  static constexpr struct {
    const char* name;
    Key key;
  } kNamed[] = {{"e", Key::E},
                {"r", Key::R},
                {"s", Key::S},
                {"y", Key::Y},
                {"z", Key::Z},
                {"f", Key::F},
                {"g", Key::G},
                {"plus", Key::Plus},
                {"minus", Key::Minus},
                {"space", Key::Space},
                {"home", Key::Home},
                {"delete", Key::Delete},
                {"backspace", Key::Backspace},
                {"shift", Key::Shift},
                {"ctrl", Key::Control},
                {"lmb", Key::MouseLeft},
                {"rmb", Key::MouseRight},
                {"mmb", Key::MouseMiddle}};
  std::stringstream steps(text);
  std::string step;
  while (std::getline(steps, step, ',')) {
    const auto colon = step.find(':');
    if (colon == std::string::npos) return false;
    KeySet keys;
    std::int64_t wheel = 0;
    std::string head = step.substr(0, colon);
    if (const auto at = head.find('@'); at != std::string::npos) {
      char* end = nullptr;
      const std::string where = head.substr(at + 1);
      cursorX = std::strtol(where.c_str(), &end, 10);
      if (end == where.c_str() || *end != 'x') return false;
      const char* second = end + 1;
      cursorY = std::strtol(second, &end, 10);
      if (end == second || *end != '\0') return false;
      head.resize(at);
    }
    std::stringstream names(head);
    std::string name;
    while (std::getline(names, name, '+')) {
      bool named = false;
      for (const auto& [keyName, key] : kNamed) {
        if (name == keyName) {
          keys |= qtree::engine::Keys({key});
          named = true;
        }
      }
      if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') {
        keys |=
            qtree::engine::Keys({static_cast<Key>(static_cast<int>(Key::Digit0) + name[0] - '0')});
        named = true;
      }
      if (named)
        continue;
      else if (name == "wheelup")
        ++wheel;
      else if (name == "wheeldown")
        --wheel;
      else if (name == "right")
        keys |= qtree::engine::Keys({Key::ArrowRight});
      else if (name == "left")
        keys |= qtree::engine::Keys({Key::ArrowLeft});
      else if (name == "up")
        keys |= qtree::engine::Keys({Key::ArrowUp});
      else if (name == "down")
        keys |= qtree::engine::Keys({Key::ArrowDown});
      else if (name == "d")
        keys |= qtree::engine::Keys({Key::D});
      else if (name == "t")
        keys |= qtree::engine::Keys({Key::T});
      else if (name == "h")
        keys |= qtree::engine::Keys({Key::H});
      else if (name != "none")
        return false;
    }
    long count = 0;
    try {
      count = std::stol(step.substr(colon + 1));
    } catch (...) {
      return false;
    }
    if (count < 0 || count > 1'000'000) return false;
    ticks.insert(ticks.end(), static_cast<std::size_t>(count), Tick{keys, cursorX, cursorY, wheel});
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string config = "config.json", keys, out = "shot.png", saveTo;
  long scale = 1;
  long cursorX = -1, cursorY = -1;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "-help" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "-version" || arg == "--version") {
      std::puts("quadtree-shot " QTREE_VERSION);
      return 0;
    }
    if (arg == "-v" || arg == "--verbose")
      verbose = true;
    else if (i + 1 < argc && (arg == "-config" || arg == "--config"))
      config = argv[++i];
    else if (i + 1 < argc && (arg == "-keys" || arg == "--keys"))
      keys = argv[++i];
    else if (i + 1 < argc && arg == "-o")
      out = argv[++i];
    else if (i + 1 < argc && (arg == "-save" || arg == "--save"))
      saveTo = argv[++i];
    else if (i + 1 < argc && (arg == "-cursor" || arg == "--cursor")) {
      char* end = nullptr;
      cursorX = std::strtol(argv[++i], &end, 10);
      if (*end != ',') {
        std::fputs(kUsage, stderr);
        return 2;
      }
      cursorY = std::strtol(end + 1, &end, 10);
      if (*end != '\0') {
        std::fputs(kUsage, stderr);
        return 2;
      }
    } else if (i + 1 < argc && (arg == "-scale" || arg == "--scale")) {
      char* end = nullptr;
      scale = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || scale < 1 || scale > kMaxScale) {
        std::fputs(kUsage, stderr);
        return 2;
      }
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  std::vector<Tick> script;
  if (!keys.empty() && !parseKeys(keys, cursorX, cursorY, script)) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  qtree::configuration::Load(config);
  qtree::assets::Load();
  qtree::game::Game game;
  game.Init(verbose ? qtree::floor::Diagnostics::Write : qtree::floor::Diagnostics::Skip);

  auto frame = std::make_shared<std::int64_t>(0);
  const auto frames = static_cast<std::int64_t>(script.size()) + 1;
  qtree::engine::Pixels shot;
  qtree::engine::RunOptions options;
  options.hidden = true;
  options.clock = [frame] { return static_cast<double>(*frame) / qtree::engine::kTicksPerSecond; };
  options.input = [&script, cursorX, cursorY](std::int64_t tick) {
    qtree::engine::InputState state;
    state.cursorX = cursorX;
    state.cursorY = cursorY;
    if (!script.empty()) {
      // After the script, the mouse stays where its last step left it.
      const Tick& t = script[std::min(static_cast<std::size_t>(tick), script.size() - 1)];
      if (tick < static_cast<std::int64_t>(script.size())) {
        state.held = t.keys;
        state.wheel = t.wheel;
      }
      state.cursorX = t.cursorX;
      state.cursorY = t.cursorY;
    }
    return state;
  };
  options.afterFrame = [&](const qtree::engine::FrameReport& report) {
    if (++*frame < frames) return true;
    shot = report.readScreen();
    return false;
  };
  if (auto err = qtree::engine::RunGame(game, options)) qtree::log::Fatal(*err);
  if (!saveTo.empty()) {
    if (auto err = game.edit.SaveCopy(game, saveTo)) qtree::log::Fatal(*err);
  }

  // The window shows the screen's colour channels and ignores its alpha; the
  // screen's colours are already blended over its cleared (black) pixels.
  const auto width = static_cast<std::size_t>(shot.width * scale);
  const auto height = static_cast<std::size_t>(shot.height * scale);
  std::vector<std::uint8_t> rgb(width * height * 3);
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint8_t* from =
          &shot.rgba[((y / static_cast<std::size_t>(scale)) * static_cast<std::size_t>(shot.width) +
                      x / static_cast<std::size_t>(scale)) *
                     4];
      std::copy(from, from + 3, &rgb[(y * width + x) * 3]);
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&image, out.c_str(), 0, rgb.data(), 0, nullptr)) {
    qtree::log::Fatal("write ", out, ": ", image.message);
  }
  return 0;
}
