/*
 * Holds one program-wide factory function that makes the kit development window; no window is made
 * until it is set.
 */
#include "kit_dev_window_factory.h"
#include "main_window.h"

namespace {
KitDevWindowFactory& factory()
{
    static KitDevWindowFactory f;
    return f;
}
} // namespace

void setKitDevWindowFactory(KitDevWindowFactory f)
{
    factory() = std::move(f);
}

QWidget* MainWindow::createKitDevWindow()
{
    return factory() ? factory()() : nullptr;
}
