// The forward form of an edit: the records that make it again, from the records that undo it.
//
// An edit of the floor (a stroke, an undo, a redo) leaves the records that undo it (Changes:
// old values); the journal keeps what redoes it instead, so that a floor read afresh from its
// file can be brought to where the edits had it. Those are Changes too, read by Floor::Apply as
// ever ("set these cells to these values"): what they hold are the values the edit left. They
// are made from the undo records, which say where the edit reached, and the floor as the edit
// left it, which says what is there now; rows first (grown to, or shortened to, what they are
// now), then every cell reached as it is now: a drag's cells a byte each, a rectangle as the
// floor holds it (a byte a cell of rows, the leaves of a tree), a fill's list of blocks or runs
// as the undo holds it, with the value the fill gave.
//
//   floor::Changes undo;
//   floor.Paint(3, 4, 2, undo);
//   floor::Changes again = journal::Forward(floor, undo);
//   // on the floor as it was before the paint: floor.Apply(again, undoOfAgain) paints it
#pragma once

#include "floor/changes.hpp"
#include "floor/floor.hpp"

namespace qtree::journal {

// O(the records of `undo`), plus a copy of a fill's list and a rectangle's bytes or leaves.
// Throws std::bad_alloc when memory runs out.
floor::Changes Forward(const floor::Floor& floor, const floor::Changes& undo);

}  // namespace qtree::journal
