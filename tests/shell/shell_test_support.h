#pragma once

// Test helpers of the shell: a temporary application folder with an
// in-memory credential store, and answers to modal dialogs.

#include "credential_store.h"
#include "found_test_support.h"
#include "app_paths.h"
#include "app_tree_items.h"
#include "app_tree_model.h"
#include "device_mediator.h"
#include "graphic_scene.h"
#include "graphic_view.h"
#include "gx_doc.h"
#include "gx_widget_data.h"
#include "i_custom_view.h"
#include "icomponent.h"
#include "project_panel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressDialog>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <algorithm>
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
        failOnConnectionWarnings();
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

// Answers every modal box while it lives: `answer` picks the button for a
// box's text (NoButton rejects it); every text is recorded.
class Answerer
{
public:
    explicit Answerer(std::function<QMessageBox::StandardButton(const QString&)> answer)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, answer] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                m_texts << box->text();
                if (QAbstractButton* b = box->button(answer(box->text())))
                    b->click();
                else
                    box->reject();
            } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                // The window's progress of commands is not a question.
                if (qobject_cast<QProgressDialog*>(dialog))
                    return;
                QString text = QString::fromLatin1(dialog->metaObject()->className());
                for (QLabel* label : dialog->findChildren<QLabel*>())
                    text += QLatin1Char(' ') + label->text();
                m_texts << text;
                if (m_onDialog)
                    m_onDialog(dialog);
                else
                    dialog->reject();
            }
        });
        m_timer.start(10);
    }
    QStringList texts() const { return m_texts; }
    bool saw(const QString& part) const
    {
        return std::any_of(m_texts.begin(), m_texts.end(), [&part](const QString& t) { return t.contains(part); });
    }
    std::function<void(QDialog*)> m_onDialog;

private:
    QTimer m_timer;
    QStringList m_texts;
};

// Drops the component `dragged` on `target` in the navigation tree, as a
// drag from the tree does; false when the target's row does not show.
inline bool dropComponentOn(AppTreeModel* model, quint16 dragged, IComponent* target)
{
    QModelIndex at;
    // The tree shows the component once its rows were fetched.
    const bool found = QTest::qWaitFor(
        [&] {
            std::function<QModelIndex(const QModelIndex&)> find = [&](const QModelIndex& parent) -> QModelIndex {
                if (parent.isValid() && parent.data(NodeKeyRole) == QVariant(int(target->id()))
                    && parent.data(NodeKindRole).toString() == QLatin1String("Component"))
                    return parent;
                if (model->canFetchMore(parent))
                    model->fetchMore(parent);
                for (int r = 0; r < model->rowCount(parent); ++r) {
                    const QModelIndex hit = find(model->index(r, 0, parent));
                    if (hit.isValid())
                        return hit;
                }
                return {};
            };
            at = find(QModelIndex());
            return at.isValid();
        },
        5000);
    if (!found)
        return false;
    QMimeData mime;
    mime.setData(AppTreeModel::ComponentObjectFormat, QByteArray::number(dragged));
    return model->dropMimeData(&mime, Qt::MoveAction, -1, -1, at);
}

// Opens a new page "page1" of the host entry `entry` (for example
// "Recent/sim") in the device and adds a label to it, unsaved; null when a
// step fails.
inline QPointer<GraphicView> editNewPage(DeviceMediator* m, const QString& entry)
{
    const QString pagePath = graphicsDir(entry).filePath(QStringLiteral("page1.gr"));
    QFile file(pagePath);
    if (!QDir().mkpath(QFileInfo(pagePath).path()) || !file.open(QIODevice::WriteOnly)
        || file.write(GxDoc::defaultContent()) <= 0)
        return nullptr;
    file.close();
    m->openGraphicView(pagePath, false);
    QPointer<GraphicView> page = qobject_cast<GraphicView*>(m->currentGraphicView() ? m->currentGraphicView()->widget() : nullptr);
    if (!page || !page->graphicScene() || !QTest::qWaitFor([page] { return !page || !page->isLoading(); }, 60000) || !page)
        return nullptr;
    GxWidgetData label;
    label.dataType = QStringLiteral("Label");
    label.widgetClass = QStringLiteral("GrLabel");
    page->graphicScene()->addGxObject(&label, QPointF(10, 10));
    return page->isModified() ? page : nullptr;
}

} // namespace ShellTest
