#pragma once

// The kit development window is built above the shell: the program tells the
// main window how to make one for its Develop Kit action.

#include <functional>

class QWidget;

using KitDevWindowFactory = std::function<QWidget*()>;

// An empty factory leaves the main window without a kit development window.
void setKitDevWindowFactory(KitDevWindowFactory factory);
