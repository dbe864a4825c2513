/*
 * Runs modal message boxes, dialogs, file dialogs, menus and drags on behalf of a context object,
 * and copes with that object or the window being destroyed while the nested event loop runs.
 * Guarded pointers are taken before the loop and tested after it; if the context has gone, the
 * caller gets the same result as for no answer. The message box helpers end in box() and the file
 * helpers in exec(). Both announce the window to one shared, replaceable watcher and hold the
 * token it returns while the question is open.
 */
#include "asking.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QDrag>
#include <QMenu>

namespace Ask {

namespace {

QuestionWatcher& questionWatcher()
{
    static QuestionWatcher watcher;
    return watcher;
}

const char* const ContextProperty = "askContext";

// Records the context on the window for contextOf() and returns the watcher's token, or an empty
// one when no watcher is set. The property holds a guarded pointer, so it reads as null once the
// context is destroyed. The const_cast only serves that pointer type.
std::shared_ptr<void> watchQuestion(const QObject* context, QWidget* window)
{
    window->setProperty(ContextProperty, QVariant::fromValue(QPointer<QObject>(const_cast<QObject*>(context))));
    return questionWatcher() ? questionWatcher()(context, window) : std::shared_ptr<void>();
}

// A box closed by its window button or by Escape is rejected: it answers
// no button, not the button Qt would pick as its escape button (No).
class NoAnswerOnClose : public QObject
{
public:
    // Being a child of the box, the filter is destroyed together with it.
    explicit NoAnswerOnClose(QMessageBox* box)
        : QObject(box)
        , m_box(box)
    {
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_box)
            return false;
        // Escape counts only without modifier keys.
        const bool escape = event->type() == QEvent::KeyPress
            && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape
            && static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier;
        // A spontaneous close comes from the window system. A close() called by the program is not
        // spontaneous and takes Qt's normal way.
        if (escape || (event->type() == QEvent::Close && event->spontaneous())) {
            m_box->reject();
            event->accept();
            // Returning true keeps the event from the box, which would otherwise choose its escape
            // button.
            return true;
        }
        return false;
    }

private:
    QMessageBox* m_box;
};

// Puts its box beside the question once the box is shown: its size is
// known only then.
class BesideQuestion : public QObject
{
public:
    BesideQuestion(QWidget* box, QWidget* question)
        : QObject(box)
        , m_box(box)
        , m_question(question)
    {
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The queued call runs once control is back in the event loop, after the show event has
        // been handled. If the box is destroyed first, this child goes with it and the call is
        // dropped.
        if (watched == m_box && event->type() == QEvent::Show)
            QMetaObject::invokeMethod(this, &BesideQuestion::place, Qt::QueuedConnection);
        return false;
    }

private:
    // Tries right, left, below and above the question, and keeps the place that covers least of
    // it. Take a screen 1920 wide, a question 400x200 at x 1500 and a box 300x150. On the right, x
    // 1908 is pulled back to 1620 and covers 280x150, or 42000 pixels. On the left, x 1192 covers
    // nothing and is chosen.
    void place()
    {
        // The question may have been answered or destroyed between the show event and this call.
        if (!m_question || !m_question->isVisible() || !m_box->isVisible())
            return;
        const QRect asked = m_question->frameGeometry();
        QScreen* screen = m_question->screen();
        const QRect room = screen ? screen->availableGeometry() : QRect();
        const QSize size = m_box->frameGeometry().size();
        const int gap = 8;
        // QRect::right() and bottom() name the last pixel inside the rectangle, hence the added 1.
        const QList<QPoint> places = {QPoint(asked.right() + 1 + gap, asked.top()),
                                      QPoint(asked.left() - gap - size.width(), asked.top()),
                                      QPoint(asked.left(), asked.bottom() + 1 + gap),
                                      QPoint(asked.left(), asked.top() - gap - size.height())};
        QPoint best;
        qint64 bestCovered = -1;
        for (QPoint place : places) {
            if (!room.isEmpty()) {
                // The outer qMax lets the left and top edges win when the box is larger than the
                // screen, so its top-left corner stays visible.
                place.setX(qMax(room.left(), qMin(place.x(), room.right() + 1 - size.width())));
                place.setY(qMax(room.top(), qMin(place.y(), room.bottom() + 1 - size.height())));
            }
            const QRect covered = QRect(place, size).intersected(asked);
            // Widened before multiplying, so the area is computed in 64 bits.
            const qint64 area = covered.isEmpty() ? 0 : qint64(covered.width()) * covered.height();
            if (bestCovered < 0 || area < bestCovered) {
                best = place;
                bestCovered = area;
            }
            if (area == 0)
                break;
        }
        // move() places the frame's top-left corner.
        m_box->move(best);
    }

    QWidget* m_box;
    QPointer<QWidget> m_question;
};

// The question open on screen when another box or dialog comes.
void besideOpenQuestion(QWidget* box)
{
    auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (question && question != box)
        placeBesideQuestion(box, question);
}

QMessageBox::StandardButton staticBox(QMessageBox::Icon icon, const QObject* context, QWidget* parent,
                                      const QString& title, const QString& text,
                                      QMessageBox::StandardButtons buttons,
                                      QMessageBox::StandardButton defaultButton)
{
    // Allocated on the heap because box() deletes it after the answer.
    auto* box = new QMessageBox(icon, title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(defaultButton);
    return Ask::box(context, box);
}

} // namespace

// The first question given for a box stays in force, so a caller that places its box before
// passing it to box() or exec() overrides the automatic choice.
void placeBesideQuestion(QWidget* box, QWidget* question)
{
    // Once per box, whoever asks first.
    static const char* const Placed = "askBesideQuestion";
    if (!box || !question || question == box || box->property(Placed).toBool())
        return;
    box->setProperty(Placed, true);
    new BesideQuestion(box, question);
}

void setQuestionWatcher(QuestionWatcher watcher) { questionWatcher() = std::move(watcher); }

// Returns null for a window that was not announced by this code, for one asked without a context,
// and after the context has been destroyed.
QObject* contextOf(const QWidget* dialog)
{
    return dialog ? dialog->property(ContextProperty).value<QPointer<QObject>>().data() : nullptr;
}

// Takes ownership of the box and deletes it once it is answered; callers must not touch it
// afterwards. NoButton stands for no answer: a null box, a rejected or destroyed box, or a context
// that ended meanwhile.
QMessageBox::StandardButton box(const QObject* context, QMessageBox* box)
{
    if (!box)
        return QMessageBox::NoButton;
    // The box can be destroyed during exec(), for instance along with its parent, so afterwards it
    // is reached only through this guard.
    QPointer<QMessageBox> guard(box);
    QPointer<QObject> alive(const_cast<QObject*>(context));
    // Rejecting the box ends its nested loop, so the call can return soon after the context is
    // gone.
    if (context)
        QObject::connect(context, &QObject::destroyed, box, &QDialog::reject);
    new NoAnswerOnClose(box);
    besideOpenQuestion(box);
    std::shared_ptr<void> watched = watchQuestion(context, box);
    box->exec();
    // The watcher's hold ends with the question, before any of the early returns.
    watched.reset();
    if (!guard)
        return QMessageBox::NoButton;
    // A box rejected by the program has no clicked button: no answer.
    const QMessageBox::StandardButton answer = guard->standardButton(guard->clickedButton());
    delete guard.data();
    // A null context means that none was given, while a lost one voids even a button that was
    // clicked.
    if (context && !alive)
        return QMessageBox::NoButton;
    return answer;
}

// Callers have to tell NoButton from No: closing the box is not a refusal.
QMessageBox::StandardButton question(const QObject* context, QWidget* parent, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton)
{
    return staticBox(QMessageBox::Question, context, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton warning(const QObject* context, QWidget* parent, const QString& title,
                                    const QString& text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton)
{
    return staticBox(QMessageBox::Warning, context, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton information(const QObject* context, QWidget* parent, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton)
{
    return staticBox(QMessageBox::Information, context, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton critical(const QObject* context, QWidget* parent, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton)
{
    return staticBox(QMessageBox::Critical, context, parent, title, text, buttons, defaultButton);
}

// Unlike box(), this leaves the dialog to its caller, who may read its fields after the result.
// Rejected also covers a null dialog, a dialog destroyed while open and a lost context.
int exec(const QObject* context, QDialog* dialog)
{
    if (!dialog)
        return QDialog::Rejected;
    QPointer<QDialog> guard(dialog);
    QPointer<QObject> alive(const_cast<QObject*>(context));
    QMetaObject::Connection closer;
    if (context)
        closer = QObject::connect(context, &QObject::destroyed, dialog, &QDialog::reject);
    besideOpenQuestion(dialog);
    std::shared_ptr<void> watched = watchQuestion(context, dialog);
    const int result = dialog->exec();
    watched.reset();
    // The dialog may live on and be shown again, so the context's end must no longer reject it
    // through this connection.
    QObject::disconnect(closer);
    if (!guard || (context && !alive))
        return QDialog::Rejected;
    return result;
}

// Returns at once; the outcome arrives through the dialog's own signals.
void open(const QObject* context, QDialog* dialog)
{
    if (!dialog)
        return;
    if (context)
        QObject::connect(context, &QObject::destroyed, dialog, &QDialog::reject);
    // Held until the dialog is finished; a dialog deleted first drops the
    // connection, and the hold with it.
    auto watched = std::make_shared<std::shared_ptr<void>>(watchQuestion(context, dialog));
    QObject::connect(dialog, &QDialog::finished, dialog, [watched] { watched->reset(); });
    dialog->open();
}

namespace {

// Deletes the dialog after reading it and returns the first selected path. An empty string means
// cancelled, nothing selected, or a lost dialog or context.
QString fileAnswer(const QObject* context, QFileDialog* dialog)
{
    QPointer<QFileDialog> guard(dialog);
    QString answer;
    if (exec(context, dialog) == QDialog::Accepted && guard && !guard->selectedFiles().isEmpty())
        answer = guard->selectedFiles().constFirst();
    delete guard.data();
    return answer;
}

} // namespace

QString existingDirectory(const QObject* context, QWidget* parent, const QString& caption, const QString& dir,
                          QFileDialog::Options options)
{
    auto* dialog = new QFileDialog(parent, caption, dir);
    dialog->setFileMode(QFileDialog::Directory);
    // ShowDirsOnly is added to whatever options the caller passes.
    dialog->setOptions(options | QFileDialog::ShowDirsOnly);
    return fileAnswer(context, dialog);
}

QString openFileName(const QObject* context, QWidget* parent, const QString& caption, const QString& dir,
                     const QString& filter)
{
    auto* dialog = new QFileDialog(parent, caption, dir, filter);
    dialog->setFileMode(QFileDialog::ExistingFile);
    return fileAnswer(context, dialog);
}

QString saveFileName(const QObject* context, QWidget* parent, const QString& caption, const QString& dir,
                     const QString& filter)
{
    auto* dialog = new QFileDialog(parent, caption, dir, filter);
    // AnyFile accepts a name that does not exist yet, as saving needs.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    return fileAnswer(context, dialog);
}

QAction* menu(const QObject* context, QMenu* menu, const QPoint& globalPos)
{
    if (!menu)
        return nullptr;
    QPointer<QMenu> guard(menu);
    QPointer<QObject> alive(const_cast<QObject*>(context));
    if (context)
        QObject::connect(context, &QObject::destroyed, menu, &QMenu::close);
    QAction* chosen = menu->exec(globalPos);
    // Deletion is deferred because the chosen action may belong to the menu. The returned pointer
    // is therefore meant for immediate use, before control goes back to the event loop.
    if (guard)
        guard->deleteLater();
    if (!guard || (context && !alive))
        return nullptr;
    return chosen;
}

// The context's end does not stop a running drag; it only turns the result into IgnoreAction. The
// drag object is not deleted here, since Qt disposes of it after the drag.
Qt::DropAction drag(const QObject* context, QDrag* drag, Qt::DropActions actions, Qt::DropAction defaultAction)
{
    if (!drag)
        return Qt::IgnoreAction;
    QPointer<QObject> alive(const_cast<QObject*>(context));
    const Qt::DropAction result = drag->exec(actions, defaultAction);
    if (context && !alive)
        return Qt::IgnoreAction;
    return result;
}

} // namespace Ask
