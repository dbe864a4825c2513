// The questions asked while a device lives on: only an explicit answer
// counts, and a question whose context goes while it is open answers
// nothing and touches nothing.

#include "asking.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Runs `action` on the first modal window or popup that shows, polling every
// 10 ms; gives up after a bounded time.
class WhenShown : public QObject
{
public:
    explicit WhenShown(std::function<void(QWidget*)> action)
    {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this, action] {
            QWidget* shown = QApplication::activePopupWidget();
            if (!shown)
                shown = QApplication::activeModalWidget();
            if (shown && shown->isVisible() && !done) {
                done = true;
                action(shown);
            } else if (!done && m_clock.elapsed() > 10000) {
                done = true;
                if (auto* dialog = qobject_cast<QDialog*>(shown))
                    dialog->reject();
            }
        });
        m_timer.start(10);
    }
    bool done = false;

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
};

enum Act { ClickYes, ClickNo, Escape, Reject, ContextGoes };

} // namespace

class TestAsking : public QObject
{
    Q_OBJECT

private slots:
    void boxAnswers_data()
    {
        QTest::addColumn<int>("act");
        QTest::addColumn<int>("answer");
        QTest::newRow("yes") << int(ClickYes) << int(QMessageBox::Yes);
        QTest::newRow("no") << int(ClickNo) << int(QMessageBox::No);
        QTest::newRow("escape is no answer") << int(Escape) << int(QMessageBox::NoButton);
        QTest::newRow("rejected by the program") << int(Reject) << int(QMessageBox::NoButton);
        QTest::newRow("its parent and context goes") << int(ContextGoes) << int(QMessageBox::NoButton);
    }
    void boxAnswers()
    {
        QFETCH(int, act);
        QFETCH(int, answer);
        auto* owner = new QWidget;
        QPointer<QWidget> alive(owner);
        WhenShown when([act, owner](QWidget* shown) {
            auto* box = qobject_cast<QMessageBox*>(shown);
            QVERIFY(box);
            switch (act) {
            case ClickYes:
                box->button(QMessageBox::Yes)->click();
                break;
            case ClickNo:
                box->button(QMessageBox::No)->click();
                break;
            case Escape:
                QTest::keyClick(box, Qt::Key_Escape);
                break;
            case Reject:
                box->reject();
                break;
            case ContextGoes:
                delete owner;
                break;
            }
        });
        const auto got = Ask::question(owner, owner, QStringLiteral("Delete"), QStringLiteral("Delete it?"));
        QVERIFY(when.done);
        QCOMPARE(int(got), answer);
        QCOMPARE(alive.isNull(), act == ContextGoes);
        delete alive.data();
    }

    // A dialog whose parent (its context) is freed inside its loop: no
    // answer, the dialog is gone with its parent and freed once only.
    void dialogWhoseParentGoes()
    {
        auto* owner = new QWidget;
        QPointer<QDialog> seen;
        WhenShown when([owner, &seen](QWidget* shown) {
            seen = qobject_cast<QDialog*>(shown);
            owner->findChild<QLineEdit*>()->setText(QStringLiteral("typed"));
            delete owner;
        });
        {
            Ask::Dialog<QDialog> dialog(owner, owner);
            new QLineEdit(dialog.get());
            QCOMPARE(dialog.exec(), int(QDialog::Rejected));
            QVERIFY(!dialog.alive());
            QVERIFY(!dialog.get());
        }
        QVERIFY(when.done);
        QVERIFY(!seen);
    }

    // A dialog whose context goes but whose parent stays is closed at once.
    void dialogWhoseContextGoes()
    {
        QWidget window;
        auto* context = new QObject;
        WhenShown when([context](QWidget*) { delete context; });
        Ask::Dialog<QDialog> dialog(context, &window);
        QVERIFY(!dialog.accepted());
        QVERIFY(when.done);
        QVERIFY(dialog.get() && !dialog->isVisible());
    }

    void menuWhoseOwnerGoes()
    {
        auto* owner = new QWidget;
        auto* menu = new QMenu(owner);
        menu->addAction(QStringLiteral("Delete"));
        WhenShown when([owner](QWidget* shown) {
            QVERIFY(qobject_cast<QMenu*>(shown));
            delete owner;
        });
        QCOMPARE(Ask::menu(owner, menu, QPoint(10, 10)), static_cast<QAction*>(nullptr));
        QVERIFY(when.done);
    }
};

QTEST_MAIN(TestAsking)
#include "tst_asking.moc"
