#include "game/bands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "configuration/configuration.hpp"
#include "engine/input.hpp"
#include "floor/floor.hpp"
#include "game/game.hpp"
#include "game/help.hpp"
#include "game/test_settings.hpp"

namespace qtree::game {
namespace {

using configuration::Global;

// Every message edit mode and the floor's watch can show, with the names and the reasons they
// carry: a short name, a path, and a name as long as the messages let one be (200 characters).
std::vector<std::string> Messages() {
  std::vector<std::string> all = {
      "refused: a floor file has no cells left of its first column or above its first line",
      "refused: a row of a floor file holds at most " + std::to_string(floor::kMaxEditedRow) +
          " cells",
      "refused: more than 16777216 rows",
      "nothing to paint: the checkerboard is computed",
      "nothing to paint: this floor has no cells",
      "no cell here to pick a value from",
      "not enough memory for this edit; it stops here",
      "not enough memory for this rectangle; part of it is painted",
      "history full: the 123456 oldest strokes can no longer be undone",
      "nothing to undo",
      "undone",
      "nothing to redo",
      "redone",
      "nothing to erase here",
      "refused: only the last cell of a row can be erased (a floor file has no gaps)",
      "saved in the page, but the download failed",
      "unsaved edits: Ctrl+S saves them; close again within 3 s to quit without saving",
      "nothing to fill: the checkerboard is computed",
      "nothing to fill: this floor has no cells",
      "fill tool: a click fills a region (F: brush)",
      "brush: F for the fill",
      "nothing to fill here: the floor file has no cell there",
      "nothing to fill: this region holds 9 already",
      "not enough memory for this fill; part of the region is filled",
      "filling: 1234567890 cells so far",
      "filling: 1234567890 cells so far; other edits wait for it",
      "filled 1 cell",
      "undoing the fill: 99 %",
      "redoing the fill: 99 %; other edits wait for it",
      "filled 1234567890 cells",
      "a save is under way: this Ctrl+S saves again when it ends",
      "closing once the save ends",
      "recovered 1234567890 unsaved cells from a run that ended without saving: Ctrl+S saves "
      "them, R drops them",
      "not enough memory to keep this edit in the journal",
  };
  const std::string names[] = {"floor.txt", "examples/island.txt", std::string(200, 'n')};
  for (const std::string& n : names) {
    const std::vector<std::string> named = {
        "not saved: " + n +
            " changed on disk since it was read; Ctrl+S again within 3 s overwrites it",
        "save " + n + ": cannot make a new file in " + n + ": Permission denied",
        "save " + n + ": cannot write the new file: No space left on device",
        "save " + n + ": cannot follow the symbolic link: Too many levels of symbolic links",
        "save " + n + ": saved, but the folder could not be flushed: Input/output error",
        "save " + n + ": the file was changed while it was being saved",
        "save " + n + ": it is a folder, not a floor file",
        "save " + n + ": out of memory",
        "saved " + n,
        "saved: downloading " + n,
        "reloaded " + n + "; the unsaved edits are dropped",
        "not reloaded: open " + n +
            ": No such file or directory; the floor in memory and its edits stay",
        n + " changed on disk: R reads it again and drops the unsaved edits (Ctrl+S still "
            "refuses first)",
        "reloaded " + n,
        "not reloaded: read " + n + ": it changed while it was read; the floor in memory stays",
        "not reloaded yet: read " + n +
            ": it changed while it was read; it is read again once it holds still",
        "not reloaded: open " + n + ": it is a folder, not a floor file; the floor in memory stays",
        "refused: " + n + " - the checkerboard is computed, it reads no file",
        "refused: " + n + " - this floor kind reads no file",
        "unsaved edits: Ctrl+S saves them; drop again within 3 s to open " + n + " without saving",
        "not opened: open " + n + ": not a regular file; the floor in memory stays",
        "opened " + n + " (the first of 2 files dropped)",
        n +
            " changed since a run left unsaved edits of it in a journal: nothing recovered; the "
            "journal is kept as ." +
            n + ".20270102-151148.qtj",
        "the journal of " + n +
            " is damaged (a record fails its checksum): nothing recovered; "
            "the journal is kept as ." +
            n + ".20270102-151148-2.qtj",
        "another run is editing " + n + ": its journal ." + n + ".qtj is left to it",
        "the journal ." + n +
            ".qtj cannot be written: No space left on device; the edits since "
            "are not kept if the program ends",
        "no journal of these edits (they are not kept if the program ends): cannot make ." + n +
            ".qtj: Permission denied",
    };
    all.insert(all.end(), named.begin(), named.end());
  }
  return all;
}

// The legends, the widest figures a floor of a few million cells gives.
const std::vector<std::vector<std::string_view>> kLegends = {
    {"Tree the quadtree floor would build:", "1234567 leaves in view",
     "whole tree: 12345678 nodes, 9876543 leaves, depth 24, 123456789 bytes"},
    {"Tree of this quadtree floor:", "125 leaves in view",
     "whole tree: 1345 nodes, 1009 leaves, depth 7, 3372 bytes"},
    {"No tree, not enough memory to build it"},
    {"No tree, the checkerboard is computed"},
    {"No tree, this floor has no cells"},
};

// The status line at its longest but for absurd coordinates.
constexpr std::string_view kStatus = "(-1234567, 7654321) no cell | 1234567 unsaved";

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Which characters of some texts the rows of bands show.
struct Coverage {
  std::vector<std::string_view> texts;
  std::vector<std::vector<bool>> shown;

  explicit Coverage(std::vector<std::string_view> t) : texts(std::move(t)) {
    for (std::string_view s : texts) shown.emplace_back(s.size(), false);
  }
  // Marks what `band`'s rows show; the failure when a row is wider than `columns` or not a
  // piece of the texts (a page's "more: H" aside).
  std::string Add(const Band& band, std::int64_t columns) {
    for (std::int64_t r = 0; r < band.count; ++r) {
      const Band::Row& row = band.rows[static_cast<std::size_t>(r)];
      if (row.Length() > columns) return "row wider than the area: " + std::string(row.text);
      if (row.text == Bands::kMore) continue;
      bool found = false;
      for (std::size_t t = 0; t < texts.size() && !found; ++t) {
        const std::string_view s = texts[t];
        if (row.text.data() < s.data() || row.text.data() + row.text.size() > s.data() + s.size()) {
          continue;
        }
        found = true;
        const auto begin = static_cast<std::size_t>(row.text.data() - s.data());
        for (std::size_t i = 0; i < row.text.size(); ++i) shown[t][begin + i] = true;
      }
      if (!found) return "a row not from the texts: " + std::string(row.text);
    }
    return "";
  }
  // The first text with a character not shown (blanks aside), or "".
  std::string Missing() const {
    for (std::size_t t = 0; t < texts.size(); ++t) {
      for (std::size_t i = 0; i < texts[t].size(); ++i) {
        if (!shown[t][i] && texts[t][i] != ' ') return "not shown whole: " + std::string(texts[t]);
      }
    }
    return "";
  }
};

bool intersect(const engine::Rect& a, const engine::Rect& b) {
  return !a.Empty() && !b.Empty() && a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// Every message, in every view from 1 x 1 to 40 x 30 tiles of 16, with the help, the tree view
// and edit mode on and off in every combination (and every page of the help): each band shown
// whole, none over another, each inside the logical screen and its text area, and in edit mode
// none over the view.
TEST(BandsTest, EveryMessageInEveryViewIsShownWholeAndNoBandOverlapsAnother) {
  const std::vector<std::string> messages = Messages();
  std::int64_t layouts = 0;
  for (std::int64_t tilesX = 1; tilesX <= 40; ++tilesX) {
    for (std::int64_t tilesY = 1; tilesY <= 30; ++tilesY) {
      for (int combination = 0; combination < 8; ++combination) {
        const bool help = (combination & 1) != 0, tree = (combination & 2) != 0,
                   edit = (combination & 4) != 0;
        // A message shows in edit mode's band, or as the notice unless the help hides it.
        const bool messageShown = edit || !help;
        const std::size_t texts = messageShown ? messages.size() : 1;
        const std::vector<std::string_view>& legend = kLegends[static_cast<std::size_t>(
            (tilesX + tilesY) % static_cast<std::int64_t>(kLegends.size()))];
        for (std::size_t m = 0; m < texts; ++m) {
          Bands::Input in;
          in.viewWidth = in.baseWidth = tilesX * 16;
          in.viewHeight = in.baseHeight = tilesY * 16;
          in.help = help;
          in.edit = edit;
          if (tree) {
            for (std::size_t i = 0; i < legend.size(); ++i) in.legend[i] = legend[i];
            in.legendLines = static_cast<std::int64_t>(legend.size());
          }
          const std::string_view message =
              messageShown ? std::string_view(messages[m]) : std::string_view();
          if (edit) {
            in.status = kStatus;
            in.message = message;
          } else {
            in.notice = message;
          }
          const std::int64_t pages = help ? Bands::Lay(in).helpPages : 1;
          Coverage helpShown({std::begin(kHelpLines), std::end(kHelpLines)});
          for (std::int64_t page = 0; page < pages; ++page) {
            in.helpPage = page;
            const Bands b = Bands::Lay(in);
            ++layouts;
            SCOPED_TRACE(std::to_string(tilesX) + " x " + std::to_string(tilesY) + " tiles, help " +
                         std::to_string(help) + " page " + std::to_string(page) + ", tree " +
                         std::to_string(tree) + ", edit " + std::to_string(edit) + ": " +
                         std::string(message));
            ASSERT_GE(b.screenWidth, in.baseWidth);
            ASSERT_GE(b.screenHeight, in.baseHeight);
            const engine::Rect screen{0, 0, b.screenWidth, b.screenHeight};
            const engine::Rect view{0, 0, in.viewWidth, in.viewHeight};
            const engine::Rect area{0, b.areaTop, b.areaWidth, b.areaTop + b.areaHeight};
            const auto rects = b.Rects();
            for (std::size_t i = 0; i < rects.size(); ++i) {
              const engine::Rect& r = rects[i];
              if (r.Empty()) continue;
              ASSERT_TRUE(r.x0 >= 0 && r.y0 >= 0 && r.x1 <= screen.x1 && r.y1 <= screen.y1)
                  << "band " << i << " outside the screen";
              if (i < 3) {
                ASSERT_TRUE(r.x0 >= area.x0 && r.y0 >= area.y0 && r.x1 <= area.x1 &&
                            r.y1 <= area.y1)
                    << "band " << i << " outside the text area";
              }
              if (edit) {
                ASSERT_FALSE(intersect(r, view)) << "band " << i << " over the view";
              }
              for (std::size_t j = i + 1; j < rects.size(); ++j) {
                ASSERT_FALSE(intersect(r, rects[j])) << "bands " << i << " and " << j;
              }
            }
            if (help) {
              ASSERT_GT(b.help.count, 0);
              ASSERT_LE(b.help.count, b.rows);
              ASSERT_EQ(helpShown.Add(b.help, b.columns), "");
              const bool more =
                  b.help.rows[static_cast<std::size_t>(b.help.count - 1)].text == Bands::kMore;
              ASSERT_EQ(more, page + 1 < pages);
              ASSERT_EQ(b.legend.count + b.notice.count, 0) << "the help has the area alone";
            } else {
              if (tree && (edit || message.empty())) {
                ASSERT_GT(b.legend.count, 0);
              }
              Coverage legendShown(tree && b.legend.count > 0 ? legend
                                                              : std::vector<std::string_view>{});
              ASSERT_EQ(legendShown.Add(b.legend, b.columns), "");
              ASSERT_EQ(legendShown.Missing(), "");
              Coverage noticeShown(edit ? std::vector<std::string_view>{}
                                        : std::vector<std::string_view>{message});
              ASSERT_EQ(noticeShown.Add(b.notice, b.columns), "");
              ASSERT_EQ(noticeShown.Missing(), "");
            }
            if (edit) {
              ASSERT_GE(b.edit.y0, in.viewHeight);
              ASSERT_GE(b.edit.Width(), Bands::kSwatchesWidth);
              ASSERT_LE(b.editText.count, b.editRows);
              ASSERT_EQ(b.edit.Height(), Bands::kSwatchesHeight + b.editRows * 16);
              Coverage editShown({kStatus, message});
              ASSERT_EQ(editShown.Add(b.editText, (b.edit.Width() - 2) / 6), "");
              ASSERT_EQ(editShown.Missing(), "");
            } else {
              ASSERT_TRUE(b.edit.Empty());
            }
          }
          if (help) {
            ASSERT_EQ(helpShown.Missing(), "");
          }
        }
      }
    }
  }
  EXPECT_GT(layouts, 1200 * 6 * 50);
}

// With no band up the logical screen is the view, widened in debug mode, as it always was.
TEST(BandsTest, WithNoBandUpTheScreenIsTheView) {
  for (const bool debug : {false, true}) {
    for (const std::int64_t tiles : {1, 5, 20, 40}) {
      Bands::Input in;
      in.viewWidth = in.viewHeight = tiles * 16;
      in.baseWidth = in.viewWidth + (debug ? 80 : 0);
      in.baseHeight = in.viewHeight + (debug ? 16 : 0);
      const Bands b = Bands::Lay(in);
      EXPECT_EQ(b.screenWidth, in.baseWidth);
      EXPECT_EQ(b.screenHeight, in.baseHeight);
      for (const engine::Rect& r : b.Rects()) EXPECT_TRUE(r.Empty());
    }
  }
}

// Below the view in edit mode, below the debug overlay's strip of labels, as wide as the view
// but never narrower than the swatches; its rows grow for a long message and do not shrink back
// while they are kept.
TEST(BandsTest, TheEditBandLiesBelowTheViewAndGrowsForALongMessage) {
  Bands::Input in;
  in.viewWidth = in.baseWidth = 320;
  in.viewHeight = in.baseHeight = 240;
  in.edit = true;
  in.status = "(3, 4) 1 | 6 unsaved";
  Bands b = Bands::Lay(in);
  EXPECT_EQ(b.edit, (engine::Rect{0, 240, 320, 240 + 18 + 2 * 16}));
  EXPECT_EQ(b.screenHeight, 290);
  EXPECT_EQ(b.editText.count, 1);
  // 53 columns: the close's refusal takes two rows.
  in.message = "unsaved edits: Ctrl+S saves them; close again within 3 s to quit without saving";
  b = Bands::Lay(in);
  EXPECT_EQ(b.editRows, 3);
  EXPECT_EQ(b.screenHeight, 240 + 18 + 3 * 16);
  in.message = "undone";
  in.editRows = b.editRows;
  EXPECT_EQ(Bands::Lay(in).editRows, 3);
  // Debug mode: below the labels' strip; a view narrower than the swatches widens the screen.
  in.baseWidth = 320 + 80;
  in.baseHeight = 240 + 16;
  EXPECT_EQ(Bands::Lay(in).edit.y0, 256);
  in = {};
  in.viewWidth = in.baseWidth = 16;
  in.viewHeight = in.baseHeight = 16;
  in.edit = true;
  b = Bands::Lay(in);
  EXPECT_EQ(b.edit, (engine::Rect{0, 16, Bands::kSwatchesWidth, 16 + 18 + 32}));
  EXPECT_EQ(b.screenWidth, Bands::kSwatchesWidth);
}

// H steps through the pages where the view is too short for every key, then switches the help
// off; where they all fit, H switches it on and off as it always did.
TEST(BandsTest, HShowsThePagesOneAfterAnotherThenSwitchesTheHelpOff) {
  const configuration::Configuration saved = Global;
  struct Case {
    std::int64_t tilesX, tilesY, pages;
  } cases[] = {{20, 15, 1}, {12, 9, 2}, {8, 6, 6}, {40, 30, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tilesX) + " x " + std::to_string(c.tilesY));
    UseGridSettings(c.tilesX, c.tilesY);
    Game game;
    game.Init();
    std::vector<std::int64_t> pagesSeen;
    for (std::int64_t press = 0; press < c.pages; ++press) {
      engine::SetInputForTesting({engine::Keys({engine::Key::H}), -1, -1});
      ASSERT_EQ(game.Update(), std::nullopt);
      engine::SetInputForTesting({});
      ASSERT_EQ(game.Update(), std::nullopt);
      ASSERT_TRUE(game.help.on);
      pagesSeen.push_back(game.help.page);
      const Bands b = Bands::Of(game);
      EXPECT_EQ(b.helpPages, c.pages);
      EXPECT_EQ(b.help.rows[static_cast<std::size_t>(b.help.count - 1)].text == Bands::kMore,
                press + 1 < c.pages);
    }
    engine::SetInputForTesting({engine::Keys({engine::Key::H}), -1, -1});
    ASSERT_EQ(game.Update(), std::nullopt);
    engine::SetInputForTesting({});
    EXPECT_FALSE(game.help.on);
    std::vector<std::int64_t> expected;
    for (std::int64_t p = 0; p < c.pages; ++p) expected.push_back(p);
    EXPECT_EQ(pagesSeen, expected);
  }
  Global = saved;
}

// The messages above are the program's: every text the code says (a literal given to say, Say
// or refuse) is part of one of them, so a new message cannot escape the table.
TEST(BandsTest, TheTableHoldsEveryMessageTheCodeSays) {
  const std::vector<std::string> messages = Messages();
  std::int64_t literals = 0;
  for (const char* file :
       {"game/edit_mode.cpp", "game/floor_watch.cpp", "game/journal_hooks.cpp"}) {
    const std::string source = read(std::string(QTREE_SOURCE_DIR) + "/" + file);
    ASSERT_FALSE(source.empty()) << file;
    for (const std::string_view call : {"say(", "Say(", "refuse("}) {
      for (std::size_t at = source.find(call); at != std::string::npos;
           at = source.find(call, at + 1)) {
        // The statement's literals, up to its semicolon.
        const std::size_t end = source.find(';', at);
        for (std::size_t q = source.find('"', at); q < end; q = source.find('"', q + 1)) {
          const std::size_t close = source.find('"', q + 1);
          const std::string literal = source.substr(q + 1, close - q - 1);
          q = close;
          if (literal.size() < 3) continue;  // " ", ", " and the like join the parts
          ++literals;
          bool found = false;
          for (const std::string& m : messages) found |= m.find(literal) != std::string::npos;
          EXPECT_TRUE(found) << file << ": \"" << literal << "\" is in no message of the table";
        }
      }
    }
  }
  EXPECT_GT(literals, 30);
}

}  // namespace
}  // namespace qtree::game
