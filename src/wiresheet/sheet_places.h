#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QSet>

class IComponent;

// Where the blocks of a composite's children are shown on its sheet, in
// grid cells. A child is shown at its stored cell. Children stored at one
// cell (as components no tool placed are, all at the sheet's first cell)
// are shown side by side along the row of that cell: the first at the
// cell, each other one at the first place of the row where no other block
// is. At the sheet's first cell even the first goes along the row when
// another block lies there. A child keeps its place while its stored cell
// stays the same, so moving one block moves no other; the places are kept
// per composite, so every sheet of the composite and every move into it
// see the same ones. Nothing is written to the device.
namespace SheetPlaces {

// Free cells kept between two blocks side by side: room for links to pass
// between them and to turn in front of an input.
constexpr int LinkRoomColumns = 3;
// Free rows kept between two blocks one above the other: room for a link
// to pass.
constexpr int LinkRoomRows = 2;

// The cells a block of the component covers (drawn collapsed: its header,
// the rows of its summary and linked slots, its bottom row).
QSize blockSize(IComponent* component);
// The cells of a block at `at` with the room for links to its right and
// below it: two blocks whose rectangles do not meet leave room between them.
QRect blockCells(IComponent* component, const QPoint& at);
// The distance in cells between two places of a row.
int rowStep();

// The cell where the block of a child of the composite is shown.
QPoint shownCell(IComponent* composite, IComponent* child);
// blockCells of every child of the composite where it is shown, except
// those whose ids are in `except`.
QList<QRect> shownBlocks(IComponent* composite, const QSet<quint16>& except = {});

} // namespace SheetPlaces
