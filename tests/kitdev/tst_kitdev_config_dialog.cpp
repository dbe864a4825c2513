// The kit development options dialog and its Shortcut and Snippet pages.

#include "code_snippet.h"
#include "keybinding_editor.h"
#include "keybinding_map.h"
#include "kitdev_config_dialog.h"
#include "kitdev_test_support.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTreeView>
#include <QtTest>

// Checks that the options dialog holds its pages in a fixed order, and that edits made on a page
// are stored on save or stay pending when they can't be written. Qt Test runs the test slots one
// by one, with init() before and cleanup() after each, so they share nothing but the member those
// two renew. The tests drive real widgets: they edit through selections, fields and buttons, then
// call save() or click OK, and compare the page's modified state with what was stored. Tests of
// the whole dialog call setupUI() before they reach for its pages.
class TestKitDevConfigDialog : public QObject
{
    Q_OBJECT

private:
    // Renewed for every test: shortcutPage() expects no "user" key map at its start, although it
    // and failedSaveKeepsTheDialogOpen() both end with one written.
    std::unique_ptr<KitDevAppDir> m_app;

private slots:
    void init() { m_app = std::make_unique<KitDevAppDir>(); }
    void cleanup() { m_app.reset(); }

    void fourPagesInOrder()
    {
        KitDevConfigDialog dialog;
        dialog.setupUI();
        QListWidget* list = dialog.pageList();
        QCOMPARE(list->count(), 4);
        const QStringList titles{QStringLiteral("Editor"), QStringLiteral("Shortcut"), QStringLiteral("Theme"),
                                 QStringLiteral("Snippet")};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(list->item(i)->text(), titles.at(i));
        // The stack index matches the list row, and the other tests rely on it when they fetch
        // pages 0 and 1 by number. qobject_cast gives null for a page of another type, which fails
        // the check.
        QVERIFY(qobject_cast<KitBuilderKeybindingConfigurationPage*>(dialog.pageStack()->widget(1)));
        QVERIFY(qobject_cast<KitBuilderCodeSnippetConfigurationPage*>(dialog.pageStack()->widget(3)));
    }

    // The Editor page shown at the dialog's own size: its font line (in the
    // 18-point font it names) is shown whole.
    void fontLineShownWhole()
    {
        KitDevConfigDialog dialog;
        dialog.setupUI();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* label = dialog.pageStack()->widget(0)->findChild<QLabel*>(QStringLiteral("fontLabel"));
        QVERIFY(label);
        QVERIFY(label->text().startsWith(QStringLiteral("Font: ")) && label->text().endsWith(QStringLiteral(" (18)")));
        // At its own size and at the size it opens with in the window.
        for (const QSize& size : {dialog.size(), QSize(930, 570)}) {
            dialog.resize(size);
            // A resize below the minimum size is raised to it: with a minimum of 1000x500, asking
            // for 930x570 gives 1000x570.
            QTRY_COMPARE(dialog.size(), size.expandedTo(dialog.minimumSize()));
            QCoreApplication::processEvents();
            // contentsRect() leaves out the frame but not the label's margin, so that is taken off
            // each side: a margin of 4 turns a width of 200 into 192.
            const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                              -label->margin());
            // The text is wrapped to the width of the room, so a label that is too narrow shows up
            // as too much height.
            const QRect needed = label->fontMetrics().boundingRect(room, Qt::TextWordWrap | int(label->alignment()),
                                                                   label->text());
            QVERIFY2(room.width() >= needed.width() && room.height() >= needed.height(),
                     qPrintable(QStringLiteral("%1: %2x%3 shown in %4x%5")
                                    .arg(label->text())
                                    .arg(needed.width())
                                    .arg(needed.height())
                                    .arg(room.width())
                                    .arg(room.height())));
            // Without word wrap a line wider than its room is cut.
            QVERIFY2(label->wordWrap() || label->fontMetrics().horizontalAdvance(label->text()) <= room.width(),
                     qPrintable(label->text()));
        }
    }

    void shortcutPage()
    {
        KitBuilderKeybindingConfigurationPage page;
        QSignalSpy changed(&page, &Page::changed);
        QVERIFY(!page.isModified());
        // Nothing changed: nothing written.
        QVERIFY(page.save());
        QVERIFY(!QFile::exists(KeybindingMap::keyMapPath(QStringLiteral("user"))));

        KeybindingDataModel* model = page.panel()->keybindingModel();
        page.panel()->view()->selectionModel()->select(model->index(0, 0),
                                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // The button is found by its text. If none matches, nothing is clicked and the count below
        // stays 0.
        for (QPushButton* b : page.findChildren<QPushButton*>()) {
            if (b->text() == QLatin1String("Delete"))
                b->click();
        }
        QCOMPARE(changed.count(), 1);
        QVERIFY(page.isModified());
        QVERIFY(page.save());
        QCOMPARE(QSettings().value(QStringLiteral("KitDev/Editor/keyMapName")).toString(), QStringLiteral("user"));
        // A fresh map loaded from disk proves what was written, not what the page still holds in
        // memory.
        KeybindingMap user;
        QVERIFY(user.load(QStringLiteral("user")));
        // Delete clears the key but keeps the entry, so index 0 still exists.
        QCOMPARE(user.keybindings(QStringLiteral("CodeEditorWidget")).at(0).key, QString());

        for (QPushButton* b : page.findChildren<QPushButton*>()) {
            if (b->text() == QLatin1String("Restore Defaults"))
                b->click();
        }
        // The spy adds up over the whole test: one signal from Delete and one from Restore
        // Defaults.
        QCOMPARE(changed.count(), 2);
        QVERIFY(!page.isModified());
    }

    // While a page fails to save, OK keeps the dialog open with that page in
    // front and its error shown; once the page saves, OK closes the dialog.
    void failedSaveKeepsTheDialogOpen()
    {
        KitDevConfigDialog dialog;
        dialog.setupUI();
        dialog.show();
        auto* shortcut = qobject_cast<KitBuilderKeybindingConfigurationPage*>(dialog.pageStack()->widget(1));
        KeybindingDataModel* model = shortcut->panel()->keybindingModel();
        shortcut->panel()->view()->selectionModel()->select(model->index(0, 0),
                                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        for (QPushButton* b : shortcut->findChildren<QPushButton*>()) {
            if (b->text() == QLatin1String("Delete"))
                b->click();
        }
        // The page must hold a change here, because an unmodified page saves without writing and
        // the blocked path would go unnoticed.
        QVERIFY(shortcut->isModified());
        // A folder where the key map file goes: writing it fails.
        const QString target = KeybindingMap::keyMapPath(QStringLiteral("user"));
        QVERIFY(QDir().mkpath(target));
        QSignalSpy saved(&dialog, &ConfigDialog::configPageSaved);
        QString text;
        // Set up before the click, since a modal box holds up click() until it is closed.
        answerNextModal([&text](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                text = box->text();
            w->close();
        });
        dialog.buttonBox()->button(QDialogButtonBox::Ok)->click();
        QVERIFY2(text.contains(QDir::toNativeSeparators(target)), qPrintable(text));
        QVERIFY(dialog.isVisible());
        // 0 is also QDialog::Rejected, so only together with isVisible() does it show that the
        // dialog is still open.
        QCOMPARE(dialog.result(), 0);
        QCOMPARE(dialog.pageList()->currentRow(), 1);
        // Four pages less the failed one: the failure on page 1 doesn't stop pages 2 and 3 from
        // being saved.
        QCOMPARE(saved.count(), 3);
        QVERIFY(shortcut->isModified());

        // With the folder gone, the edit still pending on the page can be written by the second
        // OK.
        QVERIFY(QDir(target).removeRecursively());
        dialog.buttonBox()->button(QDialogButtonBox::Ok)->click();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // isFile() rather than a plain existence check, as a folder had this same path before.
        QVERIFY(QFileInfo(target).isFile());
    }

    void snippetPage()
    {
        KitBuilderCodeSnippetConfigurationPage page;
        QVERIFY(!page.isModified());
        auto* trigger = page.findChild<QLineEdit*>(QStringLiteral("triggerEdit"));
        auto* content = page.findChild<QPlainTextEdit*>(QStringLiteral("contentEdit"));
        page.panel()->onNewSnippet();
        trigger->setText(QStringLiteral("sw"));
        content->setPlainText(QStringLiteral("switch (<cursor>)"));
        QVERIFY(page.isModified());
        QVERIFY(page.save());
        QVERIFY(!page.isModified());
        QCOMPARE(CodeSnippetDataModel::snippets().value(QStringLiteral("sw")), QStringLiteral("switch (<cursor>)"));

        // A refused snippet is not announced as saved.
        trigger->setText(QStringLiteral("bad name"));
        int answered = 0;
        // Counts the boxes answered, so that the refusal is known to show exactly one while save()
        // returns false.
        answerNextModal([](QWidget* w) { w->close(); }, &answered);
        QVERIFY(!page.save());
        QCOMPARE(answered, 1);
        // An empty trigger stores nothing and asks nothing.
        trigger->clear();
        QVERIFY(page.save());
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestKitDevConfigDialog)
#include "tst_kitdev_config_dialog.moc"
