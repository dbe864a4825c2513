#pragma once

// Helpers of the kit development tests: an application folder holding the
// shipped editor configuration, and an answerer for modal dialogs.

#include "found_test_support.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QAbstractButton>
#include <QTimer>
#include <QWidget>

#include <functional>

// A temporary application folder with the "data" folder of the sources.
class KitDevAppDir : public TestAppDir
{
public:
    KitDevAppDir()
    {
        QDir(path()).mkpath(QLatin1String(OrganizationName));
        const QString from = QStringLiteral(ZEL_SOURCE_DIR "/app/data");
        QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString target = filePath(QStringLiteral("data/") + QDir(from).relativeFilePath(file));
            QDir().mkpath(QFileInfo(target).absolutePath());
            QFile::copy(file, target);
            QFile(target).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        }
    }
};

// Runs action on the next modal dialog that shows up; counts the answers.
inline void answerNextModal(std::function<void(QWidget*)> action, int* answered = nullptr)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action, answered]() {
        if (QWidget* w = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            if (answered)
                ++*answered;
            action(w);
        }
    });
    timer->start(10);
}

// Answers every message box with the first of the given buttons it has,
// noting titles and texts.
class MessageBoxAnswers : public QObject
{
public:
    explicit MessageBoxAnswers(QList<QMessageBox::StandardButton> answers = {QMessageBox::Ok})
        : m_answers(std::move(answers))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            titles << box->windowTitle();
            texts << box->text();
            if (m_byTitle.contains(box->windowTitle())) {
                if (QAbstractButton* b = box->button(m_byTitle.value(box->windowTitle()))) {
                    b->click();
                    return;
                }
            }
            for (QMessageBox::StandardButton answer : qAsConst(m_answers)) {
                if (QAbstractButton* b = box->button(answer)) {
                    b->click();
                    return;
                }
            }
            box->reject();
        });
        m_timer.start(10);
    }
    void setAnswers(QList<QMessageBox::StandardButton> answers) { m_answers = std::move(answers); }
    // Boxes of this title get this answer, before the general ones.
    void answerTitle(const QString& title, QMessageBox::StandardButton answer) { m_byTitle.insert(title, answer); }

    QStringList titles;
    QStringList texts;

private:
    QList<QMessageBox::StandardButton> m_answers;
    QHash<QString, QMessageBox::StandardButton> m_byTitle;
    QTimer m_timer;
};

// Closes a test's window, answering No to every question about unsaved
// work, and deletes it with whatever it left for deferred deletion.
template <class Window>
void closeWindowDiscarding(QPointer<Window>& window)
{
    if (window) {
        MessageBoxAnswers boxes({QMessageBox::No});
        window->close();
    }
    delete window.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
