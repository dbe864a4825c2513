#pragma once

class QAction;
class QWidget;

// Lets the action's shortcut reach the action wherever the focus is inside
// the window: no widget of the window (an item view taking the key as its
// edit key, for one) may claim the key sequence for itself first. The guard
// lives as long as the window.
void keepShortcutInWindow(QAction* action, QWidget* window);
