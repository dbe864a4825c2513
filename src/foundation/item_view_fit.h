#pragma once

class QAbstractItemView;
class QTreeView;

// Columns sized to their contents where the view has room: each column gets
// the width of its widest cell (or of its header label); when together they
// are wider than the view, the widest ones give way first, never below their
// header label (a view not shown yet sets no limit). With keepWider, a column already wider than its contents
// (set by the user) keeps its width as far as the room allows.
void fitColumnsToContents(QTreeView* view, bool keepWider = false);

// A cell whose text the view elides shows its full text as a tool tip; a
// cell with a tool tip of its own from the model keeps that one.
void showElidedTextInToolTips(QAbstractItemView* view);
