#include "action_shortcut_guard.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QWidget>

namespace {

class ActionShortcutGuard : public QObject
{
public:
    ActionShortcutGuard(QAction* action, QWidget* window)
        : QObject(window)
        , m_action(action)
        , m_window(window)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Before a key press is matched against the shortcuts, the focus
        // widget and its parents are asked whether they want the key
        // themselves. For the action's sequence they are not asked: the
        // question goes unanswered, so the shortcut runs.
        if (event->type() != QEvent::ShortcutOverride || !m_action || !m_action->isEnabled() || !m_window)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        QWidget* window = widget ? widget->window() : nullptr;
        // A floating dock still belongs to its main window.
        while (qobject_cast<QDockWidget*>(window) && window->parentWidget())
            window = window->parentWidget()->window();
        if (!window || window != m_window)
            return false;
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        const QList<QKeySequence> shortcuts = m_action->shortcuts();
        for (const QKeySequence& shortcut : shortcuts) {
            if (shortcut.matches(pressed) == QKeySequence::ExactMatch) {
                event->ignore();
                return true;
            }
        }
        return false;
    }

private:
    QPointer<QAction> m_action;
    QPointer<QWidget> m_window;
};

} // namespace

void keepShortcutInWindow(QAction* action, QWidget* window)
{
    if (action && window)
        new ActionShortcutGuard(action, window);
}
