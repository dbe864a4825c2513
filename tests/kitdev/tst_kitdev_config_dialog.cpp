// The kit development options dialog and its Shortcut and Snippet pages.

#include "code_snippet.h"
#include "keybinding_editor.h"
#include "keybinding_map.h"
#include "kitdev_config_dialog.h"
#include "kitdev_test_support.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTreeView>
#include <QtTest>

class TestKitDevConfigDialog : public QObject
{
    Q_OBJECT

private:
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
        QVERIFY(qobject_cast<KitBuilderKeybindingConfigurationPage*>(dialog.pageStack()->widget(1)));
        QVERIFY(qobject_cast<KitBuilderCodeSnippetConfigurationPage*>(dialog.pageStack()->widget(3)));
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
        for (QPushButton* b : page.findChildren<QPushButton*>()) {
            if (b->text() == QLatin1String("Delete"))
                b->click();
        }
        QCOMPARE(changed.count(), 1);
        QVERIFY(page.isModified());
        QVERIFY(page.save());
        QCOMPARE(QSettings().value(QStringLiteral("KitDev/Editor/keyMapName")).toString(), QStringLiteral("user"));
        KeybindingMap user;
        QVERIFY(user.load(QStringLiteral("user")));
        QCOMPARE(user.keybindings(QStringLiteral("CodeEditorWidget")).at(0).key, QString());

        for (QPushButton* b : page.findChildren<QPushButton*>()) {
            if (b->text() == QLatin1String("Restore Defaults"))
                b->click();
        }
        QCOMPARE(changed.count(), 2);
        QVERIFY(!page.isModified());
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
        answerNextModal([](QWidget* w) { w->close(); }, &answered);
        QVERIFY(!page.save());
        QCOMPARE(answered, 1);
        // An empty trigger stores nothing and asks nothing.
        trigger->clear();
        QVERIFY(page.save());
    }
};

QTEST_MAIN(TestKitDevConfigDialog)
#include "tst_kitdev_config_dialog.moc"
