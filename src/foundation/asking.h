#pragma once

// Asking the user while a device lives on.
//
// A controller keeps talking while a dialog, a message box, a menu or a drag
// runs its own event loop: replies, value events, a restart, a lost link or
// another tool deleting a component all arrive inside that loop, and the
// view, page, scene or device the question is about may be deleted there
// (a deleteLater posted in the loop runs in the loop; the window rejects a
// closing device's dialogs). Every such question therefore goes through the
// helpers below, and follows three rules:
//  - the dialog or menu lives on the heap, never on the stack: a parent that
//    is deleted during the loop frees its children, and freeing a stack
//    object crashes;
//  - the call names its context, the object the answer acts on. Should the
//    context (or the dialog itself) be destroyed during the loop, the dialog
//    is closed and the answer is "none": Rejected, NoButton, no action, no
//    drop. The caller then returns at once, touching nothing it held from
//    before the loop (re-look up by key or name whatever it needs after an
//    answer that did come);
//  - only an explicit Yes (or the dialog's own accept) consents: a box closed
//    by its window button or Escape, or rejected by the program, answers
//    NoButton, never Yes nor No. Go on only on `== QMessageBox::Yes`, and
//    drop work only on `== QMessageBox::No`; every other answer keeps all.
// A context of nullptr means the question is about nothing that can go.

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <memory>
#include <utility>

class QDrag;
class QMenu;

namespace Ask {

// Told of every message box and dialog run here, as it opens: its context
// and its window. What it returns is kept until the question has ended (the
// workspaces hold their auto-save back for a question about their device
// this way). One watcher; a second call replaces it, an empty one removes it.
using QuestionWatcher = std::function<std::shared_ptr<void>(const QObject* context, const QWidget* window)>;
void setQuestionWatcher(QuestionWatcher watcher);
// The context a box or dialog run here was given (null when none, or gone).
QObject* contextOf(const QWidget* dialog);

// A box or dialog that comes while a question is open keeps the question in
// view: once shown, at its own size, it is put beside the question (right,
// left, below or above, kept on the screen), where it covers the least of
// it. Ask::box and Ask::exec do so for a message box open when they start;
// this does it for any window open.
void placeBesideQuestion(QWidget* box, QWidget* question);

// Shows a message box and returns the standard button the user pressed, or
// NoButton when the box was closed without one or its context went.
QMessageBox::StandardButton question(const QObject* context, QWidget* parent, const QString& title,
                                     const QString& text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QMessageBox::StandardButton warning(const QObject* context, QWidget* parent, const QString& title,
                                    const QString& text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QMessageBox::StandardButton information(const QObject* context, QWidget* parent, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QMessageBox::StandardButton critical(const QObject* context, QWidget* parent, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                     QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
// Runs a box made by the caller on the heap (with its buttons set) and
// deletes it; the answer as above.
QMessageBox::StandardButton box(const QObject* context, QMessageBox* box);

// The file dialogs of QFileDialog's static functions, run as heap dialogs;
// an empty answer when cancelled or when the context went.
QString existingDirectory(const QObject* context, QWidget* parent, const QString& caption, const QString& dir,
                          QFileDialog::Options options = QFileDialog::ShowDirsOnly);
QString openFileName(const QObject* context, QWidget* parent, const QString& caption, const QString& dir,
                     const QString& filter = QString());
QString saveFileName(const QObject* context, QWidget* parent, const QString& caption, const QString& dir,
                     const QString& filter = QString());

// Runs a dialog made by the caller on the heap and returns its result, or
// Rejected when the dialog or the context went during its loop. The dialog
// is not deleted: the caller reads it and then deletes it (or lets its
// parent do so).
int exec(const QObject* context, QDialog* dialog);

// Opens a dialog made on the heap without a loop of its own (QDialog::open)
// and returns at once. It is watched as a question until it is finished or
// gone, and rejected when the context goes.
void open(const QObject* context, QDialog* dialog);

// Pops a menu made on the heap up at `globalPos` and returns the chosen
// action, or nullptr when nothing was chosen or the context went. The menu
// is deleted afterwards (later, when it is still there).
QAction* menu(const QObject* context, QMenu* menu, const QPoint& globalPos);

// Runs a drag and returns its drop action, or IgnoreAction when the context
// went while it ran.
Qt::DropAction drag(const QObject* context, QDrag* drag, Qt::DropActions actions,
                    Qt::DropAction defaultAction = Qt::IgnoreAction);

// A dialog of class D made on the heap for the length of a question:
//     Ask::Dialog<EditLinkDialog> dialog(this, widget, &pages, this);
//     if (!dialog.accepted())
//         return;          // rejected, or this view went during the loop
//     widget->setLink(dialog->link());
// The dialog is deleted with this object unless its parent freed it first.
template <class D>
class Dialog
{
public:
    template <class... Args>
    explicit Dialog(const QObject* context, Args&&... args)
        : m_dialog(new D(std::forward<Args>(args)...))
        , m_context(const_cast<QObject*>(context))
        , m_hasContext(context != nullptr)
    {
    }
    ~Dialog() { delete m_dialog.data(); }
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    D* get() const { return m_dialog.data(); }
    D* operator->() const { return m_dialog.data(); }
    // Runs the dialog; Rejected when it or the context went meanwhile.
    int exec() { return alive() ? Ask::exec(m_context.data(), m_dialog.data()) : int(QDialog::Rejected); }
    bool accepted() { return exec() == QDialog::Accepted && alive(); }
    // Whether the dialog and the context are both still there.
    bool alive() const { return m_dialog && (!m_hasContext || m_context); }

private:
    QPointer<D> m_dialog;
    QPointer<QObject> m_context;
    bool m_hasContext = false;
};

} // namespace Ask
