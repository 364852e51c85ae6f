// journal_kills: SIGKILL at random moments of a scripted painting run in a real window, and
// after each a start that must bring back the floor as the model has it.
//
//   journal_kills <quadtree executable> <floor kind 1|2> <kills> <seed>    (under xvfb-run)
//
// Each round starts the program afresh on a 10 x 8 floor file of grass and sand in a folder of
// its own, turns edit mode on and plays random operations (clicks and drags that paint, Ctrl+Z,
// Ctrl+Y, Ctrl+S) through xdotool, each waited for until the window shows it, and kills the
// program at a random moment (between two inputs, or with a drag half made). Then:
//   - the floor file must be whole and be the first one or one the run saved;
//   - a start recovers the journal (or finds nothing to recover); Ctrl+S writes what it has,
//     which must be the model's floor after some number of operations k: at least every
//     operation that ended a second or more before the kill (an operation ended no later than
//     the moment the window showed the next one's effect), at most every one whose last input
//     was sent before the kill.
// Prints a line a round and a summary; exits 1 when a round fails. With JOURNAL_KILLS_VERIFY set,
// the whole window is checked against the model after every operation (slower; for when a round
// fails and it is not clear whether the model or the program went astray).
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "assets/assets.hpp"
#include "tests/e2e/process.hpp"
#include "tests/e2e/x11_window.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qtree;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 10, kHeight = 8;
using Cells = std::vector<std::string>;  // rows of '0' and '1'

double seconds(Clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

template <typename Condition>
bool eventually(Condition condition, double limit = 10) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(limit);
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text(const Cells& cells) {
  std::string out;
  for (const std::string& row : cells) out += row + "\n";
  return out;
}

bool xdotool(const std::vector<std::string>& args) {
  return e2e::Run("/usr/bin/xdotool", {args, "", {}}).status == 0;
}

std::uint32_t tile(int value) {
  const engine::Color c = assets::FloorImage.At(value * 16 + 8, 8);
  return std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
}

struct Round {
  int kind;
  std::mt19937_64& rng;
  e2e::X11Display& x11;
  fs::path dir;
  // The view cell of floor cell (0, 0): the character and camera start on the floor's centre
  // cell for the file floor, on (0, 0) for the quadtree floor (it keeps no rows to measure).
  int offsetX() const { return kind == 1 ? 5 : 10; }
  int offsetY() const { return kind == 1 ? 3 : 7; }
  int X(int x) const {
    const double scale = 480.0 / 290, left = std::floor((640 - 320 * scale) / 2);
    return static_cast<int>(left + ((x + offsetX()) * 16 + 8) * scale);
  }
  int Y(int y) const { return static_cast<int>(((y + offsetY()) * 16 + 8) * 480.0 / 290); }
  std::vector<std::string> at(Window w, int x, int y, std::vector<std::string> then) const {
    std::vector<std::string> args = {"mousemove", "--window", std::to_string(w),
                                     std::to_string(X(x)), std::to_string(Y(y))};
    args.insert(args.end(), then.begin(), then.end());
    return args;
  }
  // The character stands on this cell: the window shows it there, not the tile.
  bool character(int x, int y) const { return kind == 1 ? x == 5 && y == 4 : x == 0 && y == 0; }
  bool shows(Window w, int x, int y, char v) const {
    return x11.Pixel(w, X(x), Y(y)) == tile(v - '0');
  }
};

// One round; the failure's text, or "" when it held. `outcome` says what the start found.
std::string round(Round& r, const std::string& exe, const Cells& start, double killAfter,
                  std::string& outcome) {
  const fs::path floorFile = r.dir / "floor.txt";
  // A button or key a round before left down would act.
  xdotool({"mouseup", "1"});
  xdotool({"keyup", "ctrl", "z", "y", "s", "0", "1"});
  std::ofstream(floorFile, std::ios::binary | std::ios::trunc) << text(start);
  std::vector<Cells> states{start};  // the floor after each operation
  std::vector<double> endedBy;       // when each operation had surely ended
  std::vector<std::string> saved{text(start)};
  int sent = 0;     // operations whose last input went before the kill
  std::string log;  // what was done, for a failure's text
  std::vector<Cells> done{start}, undone;
  double killedAt = 0;
  {
    e2e::Process run(exe, {{}, r.dir.string(), {}});
    const auto window = r.x11.WaitForWindow("Quadtree", 20);
    if (!window) return "no window: " + run.Stderr();
    const Window w = *window;
    const auto bottom = [&] { return r.x11.Pixels(w, 0, 400, 640, 80); };
    if (!eventually([&] { return !bottom().empty(); })) return "nothing shown";
    const auto before = bottom();
    xdotool({"key", "e"});
    if (!eventually([&] { return bottom() != before && !bottom().empty(); })) return "no band";
    if (!eventually([&] { return r.shows(w, 1, 1, start[1][1]); })) return "no band layout";
    const double t0 = seconds(Clock::now());
    const double killAt = t0 + killAfter;
    bool killed = false;
    const auto kill = [&] {
      if (killed || seconds(Clock::now()) < killAt) return killed;
      ::kill(run.Pid(), SIGKILL);
      killedAt = seconds(Clock::now());
      killed = true;
      return true;
    };
    // Sends one input unless the kill came first.
    const auto send = [&](const std::vector<std::string>& args) {
      if (kill()) return false;
      xdotool(args);
      return true;
    };
    // Waits for what the window must show, noting it as the end of the operation before.
    const auto seen = [&](auto condition) {
      if (!eventually(condition)) return false;
      while (endedBy.size() + 1 < states.size()) endedBy.push_back(seconds(Clock::now()));
      return true;
    };
    while (!killed) {
      Cells now = states.back();
      const auto op = r.rng() % 10;
      if (op < 2 && done.size() > 1) {
        // Ctrl+Z: the state before the newest stroke.
        const Cells back = done[done.size() - 2];
        if (!send({"keydown", "ctrl+z"})) break;
        int cx = -1, cy = -1;
        for (int y = 0; y < kHeight && cx < 0; ++y)
          for (int x = 0; x < kWidth && cx < 0; ++x)
            if (back[y][x] != now[y][x] && !r.character(x, y)) cx = x, cy = y;
        undone.push_back(done.back());
        done.pop_back();
        states.push_back(back);
        log += "undo; ";
        ++sent;
        if (cx >= 0 && !seen([&] { return r.shows(w, cx, cy, back[cy][cx]); })) {
          return "an undo not shown";
        }
        send({"keyup", "ctrl+z"});
      } else if (op < 3 && !undone.empty()) {
        const Cells again = undone.back();
        if (!send({"keydown", "ctrl+y"})) break;
        int cx = -1, cy = -1;
        for (int y = 0; y < kHeight && cx < 0; ++y)
          for (int x = 0; x < kWidth && cx < 0; ++x)
            if (again[y][x] != now[y][x] && !r.character(x, y)) cx = x, cy = y;
        undone.pop_back();
        done.push_back(again);
        states.push_back(again);
        log += "redo; ";
        ++sent;
        if (cx >= 0 && !seen([&] { return r.shows(w, cx, cy, again[cy][cx]); })) {
          return "a redo not shown";
        }
        send({"keyup", "ctrl+y"});
      } else if (op < 4) {
        if (!send({"keydown", "ctrl+s"})) break;
        states.push_back(now);
        log += "save; ";
        ++sent;
        const std::string want = text(now);
        if (!seen([&] { return read(floorFile) == want; })) {
          return "a save not written: " + log + run.Stderr().substr(run.Stderr().rfind("ok\n") + 3);
        }
        saved.push_back(want);
        send({"keyup", "ctrl+s"});
      } else {
        // A click or a horizontal drag, with the value the first cell does not hold.
        const int y = static_cast<int>(r.rng() % kHeight);
        int x0 = static_cast<int>(r.rng() % kWidth);
        if (r.character(x0, y)) x0 = (x0 + 1) % kWidth;
        int x1 = op < 7 ? x0 : static_cast<int>(r.rng() % kWidth);
        const char v = now[y][x0] == '0' ? '1' : '0';
        // A drag ends on a cell it changes, so that the window shows when it got there.
        if (now[y][x1] == v || r.character(x1, y)) x1 = x0;
        // Keys are held until the window shows what they did: a press and a release within one
        // tick would be lost.
        if (!send({"keydown", std::string(1, v)})) break;
        if (!send(r.at(w, x0, y, {"mousedown", "1"}))) break;
        if (!seen([&] { return r.shows(w, x0, y, v); })) {
          char what[128];
          std::snprintf(what, sizeof what, "a paint not shown at (%d, %d): %06x, not %06x", x0, y,
                        r.x11.Pixel(w, r.X(x0), r.Y(y)), tile(v - '0'));
          return what;
        }
        send({"keyup", std::string(1, v)});
        if (x1 != x0) {
          if (!send(r.at(w, x1, y, {}))) {
            xdotool({"mouseup", "1"});
            break;
          }
          if (!eventually([&] { return r.shows(w, x1, y, v); })) {
            xdotool({"mouseup", "1"});
            return "a drag not shown";
          }
        }
        for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) now[y][x] = v;
        // The status line counts the stroke's cells once it ends: until it shows that, the next
        // press could come within the frame of this release, and the engine would take both
        // for one drag.
        const auto status = bottom();
        if (!send({"mouseup", "1"})) {
          xdotool({"mouseup", "1"});
          break;
        }
        if (!eventually([&] { return bottom() != status; })) return "a stroke's end not shown";
        states.push_back(now);
        done.push_back(now);
        undone.clear();
        log += "paint " + std::string(1, v) + " " + std::to_string(x0) + "-" + std::to_string(x1) +
               "," + std::to_string(y) + "; ";
        ++sent;
      }
      if (std::getenv("JOURNAL_KILLS_VERIFY") != nullptr && !killed) {
        const Cells& want = states.back();
        const bool same = eventually(
            [&] {
              for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                  if (!r.character(x, y) && !r.shows(w, x, y, want[y][x])) return false;
              return true;
            },
            2);
        if (!same)
          return "the window is not the model after operation " + std::to_string(op) + "\n" +
                 text(want);
      }
      kill();
    }
    if (!killed) return "not killed";
    run.Wait(10);
    for (std::size_t at = 0, end; (end = run.Stderr().find('\n', at)) != std::string::npos;
         at = end + 1) {
      const std::string line = run.Stderr().substr(at, end - at);
      if (!line.ends_with(" ok")) log += "\n  first run: " + line;
    }
    xdotool({"mouseup", "1"});
    xdotool({"keyup", "ctrl", "z", "y", "s", "0", "1"});
  }
  // The file as the kill left it: whole, and the first one or one saved.
  const std::string left = read(floorFile);
  bool known = false;
  for (const std::string& s : saved) known |= s == left;
  if (!known) return "the floor file is neither the first one nor a saved one:\n" + left;
  if (!eventually([&] { return !r.x11.WaitForWindow("Quadtree", 0.05).has_value(); })) {
    return "the killed window stays";
  }

  // A start: what it recovers, saved.
  struct stat before {};
  ::stat(floorFile.c_str(), &before);
  e2e::Process run(exe, {{}, r.dir.string(), {}});
  const auto window = r.x11.WaitForWindow("Quadtree", 20);
  if (!window) return "no window at the start after: " + run.Stderr();
  if (!eventually([&] { return !r.x11.Pixels(*window, 0, 0, 640, 480).empty(); })) return "blank";
  std::string recovered = left;
  const std::string err = run.Stderr();
  if (err.find("recovered ") != std::string::npos) {
    outcome = "recovered";
    xdotool({"key", "ctrl+s"});
    struct stat now {};
    if (!eventually([&] {
          return ::stat(floorFile.c_str(), &now) == 0 &&
                 (now.st_ino != before.st_ino || now.st_mtim.tv_nsec != before.st_mtim.tv_nsec);
        })) {
      return "the recovered floor was not saved: " + run.Stderr();
    }
    recovered = read(floorFile);
  } else if (err.find("nothing recovered") != std::string::npos) {
    outcome = "kept aside";
  } else {
    outcome = "nothing to recover";
  }
  r.x11.RequestClose(*window);
  if (run.Wait(10) != 0) {
    r.x11.RequestClose(*window);
    run.Wait(10);
  }
  // At least the operations that ended a second before the kill, at most those sent.
  int least = 0;
  for (std::size_t k = 0; k < endedBy.size(); ++k) {
    if (endedBy[k] <= killedAt - 1.0) least = static_cast<int>(k) + 1;
  }
  for (int k = least; k <= sent; ++k) {
    if (text(states[static_cast<std::size_t>(k)]) == recovered) {
      outcome += " (" + std::to_string(k) + " of " + std::to_string(sent) + " operations; " +
                 std::to_string(least) + " required)";
      return "";
    }
  }
  std::string matches;
  std::size_t best = 0, bestDiff = 1000;
  for (std::size_t k = 0; k < states.size(); ++k) {
    const std::string t = text(states[k]);
    std::size_t diff = 0;
    for (std::size_t i = 0; i < t.size() && i < recovered.size(); ++i) diff += t[i] != recovered[i];
    if (diff < bestDiff) bestDiff = diff, best = k;
  }
  matches += " nearest " + std::to_string(best) + " by " + std::to_string(bestDiff) + " cells:\n" +
             text(states[best]) + (best > 0 ? text(states[best - 1]) : "") + "\n";
  for (std::size_t k = 0; k < states.size(); ++k) {
    if (text(states[k]) == recovered) {
      matches += " " + std::to_string(k);
      if (k > 0 && k - 1 < endedBy.size()) {
        matches += " (ended " + std::to_string(killedAt - endedBy[k - 1]) + " s before)";
      }
    }
  }
  return "recovered a floor that is no model state from " + std::to_string(least) + " to " +
         std::to_string(sent) + " operations (it is state" + matches + " of " +
         std::to_string(states.size() - 1) + "):\n" + recovered + "\n" + run.Stderr() + log;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: journal_kills <quadtree> <kind 1|2> <kills> <seed>\n");
    return 2;
  }
  const std::string exe = fs::absolute(argv[1]).string();
  const int kind = std::atoi(argv[2]);
  const int kills = std::atoi(argv[3]);
  std::mt19937_64 rng(static_cast<std::uint64_t>(std::atoll(argv[4])));
  assets::Load();
  // A window read just as its killed program's connection goes is no reason to stop.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  e2e::X11Display x11;
  if (!x11.Open()) {
    std::fprintf(stderr, "no X display\n");
    return 2;
  }
  std::string pattern = (fs::temp_directory_path() / "quadtree_kills.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 2;
  const fs::path dir = pattern;
  std::ofstream(dir / "config.json") << R"({"NumTileX": 20, "NumTileY": 15, "TileSize": 16,
    "NumCharacterAnimImages": 4, "NumFramePerCharacterAnimImage": 1, "NumTileForDebug": 0,
    "CameraMode": 0, "FloorKind": )" << kind
                                     << R"(, "FloorFile": "floor.txt"})";
  int failures = 0;
  for (int k = 0; k < kills; ++k) {
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().filename() != "config.json") fs::remove_all(e.path());
    }
    Cells start(kHeight, std::string(kWidth, '0'));
    for (auto& row : start)
      for (char& c : row) c = rng() % 3 == 0 ? '1' : '0';
    Round r{kind, rng, x11, dir};
    const double killAfter = 0.2 + static_cast<double>(rng() % 3000) / 1000.0;
    std::string outcome;
    const std::string failed = round(r, exe, start, killAfter, outcome);
    std::printf("kind %d kill %3d at %.3f s: %s\n", kind, k + 1, killAfter,
                failed.empty() ? outcome.c_str() : ("FAILED: " + failed).c_str());
    std::fflush(stdout);
    if (!failed.empty()) ++failures;
  }
  fs::remove_all(dir);
  std::printf("kind %d: %d kills, %d failed\n", kind, kills, failures);
  return failures == 0 ? 0 : 1;
}
