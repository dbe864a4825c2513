#pragma once

// Test helpers of the shell: a temporary application folder with an
// in-memory credential store, and answers to modal dialogs.

#include "credential_store.h"
#include "found_test_support.h"
#include "project_panel.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

#include <functional>
#include <memory>

namespace ShellTest {

// A temporary application folder (settings inside) and a fresh in-memory
// credential store for one test case.
class Fixture
{
public:
    Fixture()
    {
        auto store = std::make_unique<MemoryCredentialStore>();
        m_store = store.get();
        setCredentialStore(std::move(store));
        AppProjectPanel::resetModelCache();
    }
    ~Fixture()
    {
        AppProjectPanel::resetModelCache();
        setCredentialStore(nullptr);
    }
    MemoryCredentialStore* store() const { return m_store; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    // The settings file as text.
    QString iniText() const
    {
        QSettings().sync();
        QFile file(QSettings().fileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    TestAppDir m_dir;
    MemoryCredentialStore* m_store = nullptr;
};

// Runs `action` on the next modal widget that appears (polling every 10 ms).
inline void onNextModal(std::function<void(QWidget*)> action)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, action]() {
        if (QWidget* w = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            action(w);
        }
    });
    timer->start(10);
}

// Answers the next message box with the button and records its text.
inline void answerMessageBox(QMessageBox::StandardButton button, QString* text = nullptr)
{
    onNextModal([button, text](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            if (text)
                *text = box->text();
            if (QAbstractButton* b = box->button(button))
                b->click();
            else
                box->reject();
        } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
            dialog->reject();
        }
    });
}

// Answers every message box that comes up while it lives with the button and
// records the boxes' texts; other modal windows are left alone.
class MessageBoxAnswerer
{
public:
    explicit MessageBoxAnswerer(QMessageBox::StandardButton button)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            m_texts << box->text();
            if (QAbstractButton* b = box->button(button))
                b->click();
            else
                box->reject();
        });
        m_timer.start(10);
    }
    QStringList texts() const { return m_texts; }

private:
    QTimer m_timer;
    QStringList m_texts;
};

} // namespace ShellTest
