#pragma once

// Answers modal windows whenever they appear, without guessing when that is.
//
// A ModalWatch checks the active modal widget (and the active pop-up, for
// menus) on every turn of a short repeating timer while it lives. Its handler
// is called with each one; it returns true when it acted on the widget. With
// `once`, the watch stops after the first widget it acted on. If nothing was
// acted on within the bound, every modal window still open is rejected, so
// that the code under test returns, and `timedOut()` says so: the test then
// fails with a message instead of hanging.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class ModalWatch
{
public:
    using Handler = std::function<bool(QWidget*)>;

    explicit ModalWatch(Handler handler, bool once = true, int boundMs = 60000)
        : m_handler(std::move(handler))
        , m_once(once)
        , m_boundMs(boundMs)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { check(); });
        m_clock.start();
        m_timer.start(5);
    }
    ~ModalWatch() { m_timer.stop(); }
    ModalWatch(const ModalWatch&) = delete;
    ModalWatch& operator=(const ModalWatch&) = delete;

    int handled() const { return m_handled; }
    bool timedOut() const { return m_timedOut; }
    void stop() { m_timer.stop(); }

private:
    void check()
    {
        for (QWidget* widget : {QApplication::activePopupWidget(), QApplication::activeModalWidget()}) {
            if (widget && widget->isVisible() && m_handler(widget)) {
                ++m_handled;
                m_clock.restart();
                if (m_once)
                    m_timer.stop();
                return;
            }
        }
        if (m_handled == 0 && m_clock.elapsed() > m_boundMs) {
            m_timedOut = true;
            m_timer.stop();
            // Let the code under test return.
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
                menu->close();
            while (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                dialog->reject();
                if (QApplication::activeModalWidget() == dialog)
                    break;
            }
        }
    }

    Handler m_handler;
    bool m_once;
    int m_boundMs;
    int m_handled = 0;
    bool m_timedOut = false;
    QElapsedTimer m_clock;
    QTimer m_timer;
};
