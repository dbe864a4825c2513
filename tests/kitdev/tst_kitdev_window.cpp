// The kit development window and its workspaces: opening kits, closing with
// unsaved changes, builds with a stand-in compiler and the jump from an error
// line to the source, view switching, and the Develop Kit action of the
// program's main window.

#include "kitdev_test_support.h"

#include "build_output_view.h"
#include "code_editor_view.h"
#include "code_editor_widget.h"
#include "kit_dev_window_factory.h"
#include "kitdev_main_window.h"
#include "kitdev_mediator.h"
#include "kit_builder.h"
#include "kit_xml_custom_view.h"
#include "kit_xml_util.h"
#include "main_window.h"
#include "sedona_compiler.h"
#include "file_tree.h"
#include "symbol_tree.h"
#include "utils.h"

#include <QAbstractButton>
#include <QDirIterator>
#include <QDockWidget>
#include <QLineEdit>
#include <QProcess>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTreeView>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include "window_activation.h"
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest>

namespace {
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Copies a folder tree, keeping the files' permissions.
bool copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(file);
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(file, target))
            return false;
    }
    return true;
}

int caretLine(CodeEditorWidget* editor)
{
    const int pos = int(editor->send(QsciScintillaBase::SCI_GETCURRENTPOS));
    return int(editor->send(QsciScintillaBase::SCI_LINEFROMPOSITION, pos));
}
} // namespace

// An item view that takes F2 as its edit key before the window's shortcuts
// are asked, as item views can do.
class EditKeyTreeView : public QTreeView
{
protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F2) {
            event->accept();
            return true;
        }
        return QTreeView::event(event);
    }
};

class TestKitDevWindow : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KitDevAppDir> m_app;
    std::unique_ptr<QTemporaryDir> m_dir;
    QPointer<KitDevMainWindow> m_window;

    QString kitDir() const { return m_dir->filePath(QStringLiteral("demo")); }
    QString dataDir() const { return m_dir->filePath(QStringLiteral("data")); }
    QString source() const { return kitDir() + QStringLiteral("/Foo.sedona"); }

    void writeCompiler(const QString& body)
    {
        const QString program = sedonaCompilerPath(QDir(dataDir() + QStringLiteral("/bin")));
        QVERIFY(writeFile(program, ("#!/bin/sh\n" + body + "\n").toUtf8()));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The window with the demo kit open in a workspace.
    KitDevMediator* openDemo()
    {
        if (!m_window)
            m_window = new KitDevMainWindow;
        m_window->show();
        m_window->openKit(QString(), KitInfo{kitDir(), dataDir()});
        return m_window->currentWorkspace();
    }
    // Builds the current kit and waits until the builder is done.
    void buildAndWait(KitDevMediator* workspace)
    {
        m_window->buildKit();
        QVERIFY(workspace->kitBuilder());
        QTRY_VERIFY_WITH_TIMEOUT(!workspace->kitBuilder()->isBuilding(), 5000);
    }
    bool waitClosed()
    {
        return QTest::qWaitFor([this] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return m_window.isNull();
        }, 3000);
    }

private slots:
    void init()
    {
        m_app = std::make_unique<KitDevAppDir>();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(writeFile(kitDir() + QStringLiteral("/kit.xml"),
                          "<sedonaKit name=\"demo\" vendor=\"Demo\" description=\"d\" version=\"1.0.0\">\n"
                          "  <depend on=\"sys 1.0+\"/>\n  <source dir=\".\"/>\n</sedonaKit>\n"));
        QVERIFY(writeFile(source(), "class Foo\n{\n  void run()\n  {\n    x := 1\n  }\n}\n"));
        QDir().mkpath(dataDir() + QStringLiteral("/kits"));
    }
    void cleanup()
    {
        closeWindowDiscarding(m_window);
        m_dir.reset();
        m_app.reset();
    }

    // A new window shows the start page only; opening a kit makes a
    // workspace that opens the kit's descriptor, remembers the kit in the
    // Recent group and enables the workspace actions. Closing the window
    // saves the geometry and deletes the window.
    void openKitMakesWorkspace()
    {
        m_window = new KitDevMainWindow;
        QCOMPARE(m_window->centralStack()->count(), 1);
        for (QAction* action : m_window->workspaceActions())
            QVERIFY(!action->isEnabled());
        for (QDockWidget* dock : m_window->findChildren<QDockWidget*>())
            QVERIFY(dock->isHidden());

        KitDevMediator* workspace = openDemo();
        QVERIFY(workspace);
        QCOMPARE(m_window->workspaceTabs()->tabText(0), QStringLiteral("Workspace"));
        QCOMPARE(workspace->currentKitPath(), kitDir());
        QCOMPARE(workspace->currentKitDataDir(), dataDir());
        ICustomView* view = workspace->currentView();
        QVERIFY(view);
        QCOMPARE(view->name(), QStringLiteral("KitXmlCustomView"));
        QVERIFY(workspace->isCurrentViewKitXml());
        for (QAction* action : m_window->workspaceActions())
            QVERIFY(action->isEnabled());
        QCOMPARE(m_window->centralStack()->currentWidget(), workspace->centralTabWidget());
        QCOMPARE(m_window->libraryStack()->currentWidget(), static_cast<QWidget*>(workspace->symbolTreeView()));

        QSettings settings;
        QCOMPARE(settings.value(QStringLiteral("KitDev/Projects/Recent/kits/1/srcDir")).toString(),
                 toAppRelativePath(kitDir()));
        QCOMPARE(settings.value(QStringLiteral("KitDev/Projects/Recent/kits/size")).toInt(), 1);
        // Opening the same kit again keeps one entry and one tree root.
        m_window->openKit(QString(), KitInfo{kitDir(), dataDir()});
        QCOMPARE(QSettings().value(QStringLiteral("KitDev/Projects/Recent/kits/size")).toInt(), 1);
        QCOMPARE(workspace->kitInfos().size(), 1);
        // The recent menu starts with the Recent group, which lists the kit.
        QTRY_COMPARE(m_window->recentMenu()->actions().value(0)->menu()->actions().size(), 1);
        QCOMPARE(m_window->recentMenu()->actions().size(), 1);
        QCOMPARE(m_window->recentMenu()->actions().first()->text(), QStringLiteral("Recent"));

        // A missing folder is refused.
        MessageBoxAnswers boxes;
        m_window->openKit(QString(), KitInfo{m_dir->filePath(QStringLiteral("none")), dataDir()});
        QCOMPARE(boxes.titles, QStringList{QStringLiteral("Warning")});

        m_window->close();
        QVERIFY(waitClosed());
        QVERIFY(QSettings().contains(QStringLiteral("KitDevMainWindow/geometry")));
        QVERIFY(QSettings().contains(QStringLiteral("KitDevMainWindow/windowState")));
    }

    // Closing with unsaved changes: No drops them; Yes saves them; Cancel
    // keeps the window with its edits; a save
    // that fails keeps the window and the workspace open on Cancel and lets
    // them go on Discard. Closing one workspace tab follows the same rule.
    void closeWithUnsavedChanges_data()
    {
        QTest::addColumn<bool>("saveFails");
        QTest::addColumn<QList<QMessageBox::StandardButton>>("answers");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QByteArray>("fileStart");
        using B = QList<QMessageBox::StandardButton>;
        QTest::newRow("no") << false << B{QMessageBox::No} << true << QByteArray("class Foo");
        QTest::newRow("yes") << false << B{QMessageBox::Yes, QMessageBox::Ok} << true << QByteArray("// edited");
        QTest::newRow("cancel") << false << B{QMessageBox::Cancel} << false << QByteArray("class Foo");
        QTest::newRow("failed save, cancel") << true << B{QMessageBox::Yes, QMessageBox::Ok, QMessageBox::Cancel}
                                             << false << QByteArray();
        QTest::newRow("failed save, discard") << true << B{QMessageBox::Yes, QMessageBox::Ok, QMessageBox::Discard}
                                              << true << QByteArray();
    }
    void closeWithUnsavedChanges()
    {
        QFETCH(bool, saveFails);
        QFETCH(QList<QMessageBox::StandardButton>, answers);
        QFETCH(bool, closed);
        QFETCH(QByteArray, fileStart);

        KitDevMediator* workspace = openDemo();
        QVERIFY(workspace);
        workspace->openFile(source(), true);
        CodeEditorWidget* editor = workspace->currentEditor();
        QVERIFY(editor);
        editor->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, 0UL, "// edited\n");
        QVERIFY(workspace->isModified());
        if (saveFails) {
            // The file's place is taken by a folder: the save cannot write it.
            QVERIFY(QFile::remove(source()));
            QVERIFY(QDir().mkpath(source()));
        }

        // Close the whole window.
        MessageBoxAnswers boxes(answers);
        m_window->close();
        if (closed) {
            QVERIFY(waitClosed());
        } else {
            QTest::qWait(50);
            QVERIFY(m_window);
            QVERIFY(m_window->isVisible());
            QCOMPARE(m_window->workspaces().size(), 1);
            QVERIFY(workspace->isModified());
            if (!saveFails) {
                QCOMPARE(boxes.titles, QStringList{QStringLiteral("Save Changes")});
                QVERIFY(readFile(source()).startsWith(fileStart));
                return;
            }
            QVERIFY(boxes.titles.contains(QStringLiteral("Failed to save")));
            // The same rule holds for one workspace.
            boxes.setAnswers({QMessageBox::Yes, QMessageBox::Ok, QMessageBox::Cancel});
            QVERIFY(!m_window->closeWorkspace(workspace));
            QCOMPARE(m_window->workspaces().size(), 1);
            boxes.setAnswers({QMessageBox::Yes, QMessageBox::Ok, QMessageBox::Discard});
            QVERIFY(m_window->closeWorkspace(workspace));
            QCOMPARE(m_window->workspaces().size(), 0);
        }
        QCOMPARE(boxes.titles.first(), QStringLiteral("Save Changes"));
        if (!fileStart.isEmpty())
            QVERIFY(readFile(source()).startsWith(fileStart));
    }

    // The close button of a workspace's tab asks first: only Yes closes it;
    // No, or a box closed without an answer, keeps it.
    void workspaceTabCloseAsksFirst()
    {
        KitDevMediator* workspace = openDemo();
        QVERIFY(workspace);
        auto* tabs = m_window->findChild<QTabWidget*>(QStringLiteral("workspaceTabs"));
        QVERIFY(tabs);
        const int tab = tabs->indexOf(workspace->fileTreeView());
        QVERIFY(tab >= 0);
        for (QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::NoButton}) {
            MessageBoxAnswers boxes({answer});
            emit tabs->tabCloseRequested(tab);
            QCOMPARE(boxes.titles, QStringList{QStringLiteral("Workspace Close Confirmation ")});
            QCOMPARE(m_window->workspaces().size(), 1);
        }
        MessageBoxAnswers boxes({QMessageBox::Yes});
        emit tabs->tabCloseRequested(tab);
        QCOMPARE(m_window->workspaces().size(), 0);
    }

    // Build: the output reaches the Build dock, a failed kit says so once, the
    // open editor marks the error line, and activating the error line in the
    // output opens the file at that line. A good build records the kit file.
    void buildRoutingAndJumpToError()
    {
        writeCompiler(QStringLiteral("echo '%1:5:7: Expected ;'\n"
                                     "echo '*** FAILED with 1 error(s) and 0 warning(s) ***'\nexit 1")
                          .arg(source()));
        KitDevMediator* workspace = openDemo();
        QVERIFY(workspace);
        auto* buildDock = m_window->findChild<QDockWidget*>(QStringLiteral("BuildDock"));
        buildDock->hide();
        MessageBoxAnswers boxes;
        QSignalSpy output(m_window.data(), &KitDevMainWindow::buildOutput);
        m_window->buildKit();
        QVERIFY(buildDock->isVisible());
        // Build is enabled again once the build is over.
        QTRY_VERIFY(m_window->workspaceActions().at(8)->isEnabled());
        // The dock reports the failure with the compiler's failure line, in
        // red; one box tells the kit failed.
        QTRY_VERIFY(m_window->buildOutputView()->toPlainText().endsWith(
            QLatin1String("*** FAILED with 1 error(s) and 0 warning(s) ***")));
        QTextCursor last(m_window->buildOutputView()->document()->lastBlock());
        last.movePosition(QTextCursor::EndOfBlock);
        QCOMPARE(last.charFormat().foreground().color(), QColor(Qt::red));
        QTRY_COMPARE(boxes.titles, QStringList{QStringLiteral("Build Error")});
        QCOMPARE(boxes.texts.first(), QStringLiteral("The kit %1 was not built: sedonac exit code: 1.").arg(kitDir()));
        QVERIFY(m_window->buildOutputView()->toPlainText().contains(QStringLiteral(":5:7: Expected ;")));
        QVERIFY(!output.isEmpty());
        QCOMPARE(output.first().at(0).toString(), kitDir());

        // The error line of the output opens the file at its line and column.
        emit m_window->buildOutputView()->fileActivated(source(), 5, 7);
        CodeEditorView* view = workspace->currentCodeEditorView();
        QVERIFY(view);
        QCOMPARE(view->filePath(), source());
        QCOMPARE(caretLine(view->editor()), 4);
        // The error marker sits on the 5th line (0-based 4).
        QVERIFY(view->editor()->send(QsciScintillaBase::SCI_MARKERGET, 4) != 0);
        QCOMPARE(view->editor()->send(QsciScintillaBase::SCI_MARKERGET, 0), 0);
        // Again on the same file: only the caret moves.
        const int tabs = workspace->centralTabWidget()->count();
        m_window->onFileActivated(source(), 2, 1);
        QCOMPARE(caretLine(view->editor()), 1);
        QCOMPARE(workspace->currentCodeEditorView(), view);
        QCOMPARE(workspace->centralTabWidget()->count(), tabs);

        // Install before a good build: no kit file yet.
        m_window->installKit();
        QCOMPARE(boxes.titles.last(), QStringLiteral("Kit Error"));
        QCOMPARE(boxes.texts.last(), QStringLiteral("Can not find kit file for demo"));

        const QString kitFile = dataDir() + QStringLiteral("/kits/demo/demo-0badcafe-1.0.0.kit");
        writeCompiler(QStringLiteral("mkdir -p '%1/kits/demo'; printf kit > '%2'\n"
                                     "echo '  WriteKit [%2]'\necho '*** Success! ***'")
                          .arg(dataDir(), kitFile));
        m_window->buildAllKits();
        QTRY_COMPARE_WITH_TIMEOUT(workspace->kitFilePath(kitDir()), kitFile, 5000);
        QTRY_VERIFY(m_window->workspaceActions().at(8)->isEnabled());
        QCOMPARE(view->editor()->send(QsciScintillaBase::SCI_MARKERGET, 4), 0);
        // Built, but no device of the main window uses the data folder.
        m_window->installKit();
        QCOMPARE(boxes.titles.last(), QStringLiteral("Kit Installation Error"));
    }

    // Build All goes on past a failed kit: every project is built, and one
    // box lists the kits that failed, each with its first error.
    void buildAllListsTheFailedKits()
    {
        for (const char* name : {"aaa", "bbb"}) {
            QVERIFY(writeFile(m_dir->filePath(QLatin1String(name) + QStringLiteral("/kit.xml")),
                              "<sedonaKit name=\"" + QByteArray(name) + "\" vendor=\"Demo\" description=\"d\" "
                              "version=\"1.0.0\">\n  <source dir=\".\"/>\n</sedonaKit>\n"));
        }
        // The compiler fails every project but "aaa".
        writeCompiler(QStringLiteral("d=$(dirname \"$1\"); n=$(basename \"$d\")\n"
                                     "if [ \"$n\" = aaa ]; then echo '*** Success! ***'; exit 0; fi\n"
                                     "echo \"$d/Foo.sedona:3:1: Expected ; in $n\"\necho \"$d/Foo.sedona:9:1: more\"\n"
                                     "echo '*** FAILED with 2 error(s) ***'\nexit 1"));
        KitDevMediator* workspace = openDemo();
        QVERIFY(workspace);
        m_window->openKit(QString(), KitInfo{m_dir->filePath(QStringLiteral("aaa")), dataDir()});
        m_window->openKit(QString(), KitInfo{m_dir->filePath(QStringLiteral("bbb")), dataDir()});
        MessageBoxAnswers boxes;
        m_window->buildAllKits();
        QVERIFY(workspace->kitBuilder());
        QTRY_VERIFY_WITH_TIMEOUT(!workspace->kitBuilder()->isBuilding(), 10000);
        QTRY_COMPARE(boxes.titles, QStringList{QStringLiteral("Build Error")});
        const QString text = boxes.texts.first();
        QVERIFY2(text.startsWith(QLatin1String("2 of 3 kits were not built; built: aaa.\n\n")), qPrintable(text));
        const QString line = QStringLiteral("%1 (%2): %2/Foo.sedona:3:1: Expected ; in %3");
        QVERIFY2(text.contains(line.arg(QStringLiteral("demo"), QDir::toNativeSeparators(kitDir()), QStringLiteral("demo"))),
                 qPrintable(text));
        QVERIFY2(text.contains(line.arg(QStringLiteral("bbb"), QDir::toNativeSeparators(m_dir->filePath(QStringLiteral("bbb"))),
                                        QStringLiteral("bbb"))),
                 qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("aaa (")) && !text.contains(QLatin1String("more")), qPrintable(text));
        const QString dock = m_window->buildOutputView()->toPlainText();
        for (const char* name : {"demo", "aaa", "bbb"})
            QVERIFY2(dock.contains(QStringLiteral("Start build kit %1 ...").arg(QLatin1String(name))), qPrintable(dock));
        QVERIFY2(dock.contains(QLatin1String("!!! 2 of 3 kits failed to build:")), qPrintable(dock));
    }

    // Without a compiler the box says so in one sentence with one full stop.
    void buildWithoutCompiler()
    {
        KitDevMediator* workspace = openDemo();
        QVERIFY(workspace);
        MessageBoxAnswers boxes;
        m_window->buildKit();
        QTRY_COMPARE(boxes.titles, QStringList{QStringLiteral("Build Error")});
        QCOMPARE(boxes.texts.first(), QStringLiteral("The kit %1 was not built: %2")
                                          .arg(kitDir(), missingSedonaCompilerText(QDir(dataDir()))));
        QVERIFY(boxes.texts.first().endsWith(QLatin1String("switch to it.")));
    }

    // Build All counts every project it was asked for, each by its kit
    // name: built, failed with its first error, kept at Replace Kit, and a
    // project without a source folder refused before the build. The Build
    // dock's closing list counts and names the same kits as the box.
    void buildAllCountsEveryProject_data()
    {
        QTest::addColumn<QStringList>("projects");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("dock");
        const QString failed = QStringLiteral("bad (%1/bad): %1/bad/Foo.sedona:3:1: Expected ; in bad");
        const QString refused = QStringLiteral("(Empty): the project names no source folder; give it one or remove it");
        const QString kept = QStringLiteral("sys (%1/keep): the data folder %2 already has a kit named sys, which was kept; "
                                            "give the kit another name in its kit.xml");
        const QString failedLine = QStringLiteral("\n!!!   bad: %1/bad/Foo.sedona:3:1: Expected ; in bad");
        const QString refusedLine =
            QStringLiteral("\n!!!   (Empty): the project names no source folder; give it one or remove it");
        const QString keptLine = QStringLiteral("\n!!!   sys: the data folder %2 already has a kit named sys, which was "
                                                "kept; give the kit another name in its kit.xml");
        QTest::newRow("four kinds") << QStringList{"", "bad", "keep", "good"}
                                    << QStringLiteral("3 of 4 kits were not built; built: good.\n\n%1\n%2\n%3")
                                           .arg(failed, refused, kept)
                                    << "!!! 3 of 4 kits were not built:" + failedLine + refusedLine + keptLine;
        QTest::newRow("kept and built") << QStringList{"keep", "good"}
                                        << QStringLiteral("1 of 2 kits were not built; built: good.\n\n%1").arg(kept)
                                        << "!!! 1 of 2 kits were not built:" + keptLine;
        QTest::newRow("none built") << QStringList{"bad", "", "keep"}
                                    << QStringLiteral("None of the 3 kits was built:\n\n%1\n%2\n%3").arg(failed, refused, kept)
                                    << "!!! 3 of 3 kits were not built:" + failedLine + refusedLine + keptLine;
        QTest::newRow("none given to the compiler") << QStringList{"keep", ""}
                                                   << QStringLiteral("None of the 2 kits was built:\n\n%1\n%2").arg(refused, kept)
                                                   << "!!! 2 of 2 kits were not built:" + refusedLine + keptLine;
        QTest::newRow("all built") << QStringList{"good", "good2"} << QString() << QString();
    }
    void buildAllCountsEveryProject()
    {
        QFETCH(QStringList, projects);
        QFETCH(QString, box);
        QFETCH(QString, dock);
        // Folders named "bad..." fail; the others write their kit.
        writeCompiler(QStringLiteral("d=$(dirname \"$1\"); n=$(basename \"$d\")\n"
                                     "case \"$n\" in bad*) echo \"$d/Foo.sedona:3:1: Expected ; in $n\"\n"
                                     "  echo '*** FAILED with 1 error(s) ***'; exit 1;; esac\n"
                                     "mkdir -p '%1/kits/'$n; printf kit > '%1/kits/'$n/$n-00000001-1.0.0.kit\n"
                                     "echo '*** Success! ***'")
                          .arg(dataDir()));
        // The data folder has a kit "sys" that the project "keep" is named like.
        QVERIFY(writeFile(dataDir() + QStringLiteral("/kits/sys/sys-00000001-1.0.0.kit"), "kit"));
        for (const QString& name : projects) {
            if (name.isEmpty())
                continue;
            const QString kitName = name == QLatin1String("keep") ? QStringLiteral("sys") : name;
            QVERIFY(writeFile(m_dir->filePath(name + QStringLiteral("/kit.xml")),
                              "<sedonaKit name=\"" + kitName.toUtf8() + "\" vendor=\"Demo\" description=\"d\" "
                              "version=\"1.0.0\">\n  <source dir=\".\"/>\n</sedonaKit>\n"));
        }
        m_window = new KitDevMainWindow;
        m_window->show();
        // The window opens a folder; the project without one comes with a
        // project of several kits.
        KitDevMediator* workspace = nullptr;
        for (const QString& name : projects) {
            if (name.isEmpty())
                continue;
            const KitInfo info{m_dir->filePath(name), dataDir()};
            if (workspace) {
                workspace->addKit(info);
                continue;
            }
            m_window->openKit(QString(), info);
            workspace = m_window->currentWorkspace();
            QVERIFY(workspace);
        }
        if (projects.contains(QString()))
            workspace->addKit(KitInfo{QString(), dataDir()});
        MessageBoxAnswers boxes;
        boxes.answerTitle(QStringLiteral("Replace Kit"), QMessageBox::No);
        m_window->buildAllKits();
        QTRY_VERIFY_WITH_TIMEOUT(!workspace->kitBuilder() || !workspace->kitBuilder()->isBuilding(), 10000);
        QTRY_VERIFY(m_window->workspaceActions().at(8)->isEnabled());
        const int asked = int(projects.count(QStringLiteral("keep")));
        // The closing list of the Build dock, after a line of hyphens.
        const QString shown = m_window->buildOutputView()->toPlainText();
        const QString closing = shown.mid(shown.lastIndexOf(QString(45, QLatin1Char('-'))) + 46).trimmed();
        if (dock.isEmpty())
            QVERIFY2(!shown.contains(QLatin1String(" kits were not built:")), qPrintable(shown));
        else
            QCOMPARE(closing, QString(dock)
                                  .replace(QLatin1String("%1"), QDir::toNativeSeparators(m_dir->path()))
                                  .replace(QLatin1String("%2"), QDir::toNativeSeparators(dataDir())));
        if (box.isEmpty()) {
            // The box would have been opened when the run ended.
            const QWidgetList widgets = QApplication::allWidgets();
            QVERIFY(std::none_of(widgets.begin(), widgets.end(), [](QWidget* w) {
                return qobject_cast<QMessageBox*>(w) && w->windowTitle() == QLatin1String("Build Error");
            }));
            QCOMPARE(boxes.titles.size(), asked);
            return;
        }
        QTRY_COMPARE(boxes.titles.size(), asked + 1);
        QCOMPARE(boxes.titles.last(), QStringLiteral("Build Error"));
        QCOMPARE(boxes.texts.last(), box.arg(QDir::toNativeSeparators(m_dir->path()), QDir::toNativeSeparators(dataDir())));
    }

    void f5BuildsFromAnyFocus_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("a field of the kit.xml form") << "form field";
        QTest::newRow("an edited field of the kit.xml form") << "edited form field";
        QTest::newRow("the file tree") << "file tree";
        QTest::newRow("the kit.xml text") << "text";
    }
    // F5 builds the kit wherever the focus is in the window, as Build > Build.
    void f5BuildsFromAnyFocus()
    {
        QFETCH(QString, focus);
        writeCompiler(QStringLiteral("echo '*** SUCCESS ***'"));
        KitDevMediator* workspace = openDemo();
        QVERIFY(workspace);
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        QWidget* target = nullptr;
        if (focus.endsWith("form field")) {
            QCOMPARE(workspace->currentView()->name(), QStringLiteral("KitXmlCustomView"));
            target = workspace->currentView()->widget()->findChild<QLineEdit*>(QStringLiteral("descEdit"));
            if (!target)
                target = workspace->currentView()->widget()->findChild<QLineEdit*>();
        } else if (focus == "file tree") {
            target = m_window->findChild<QTreeView*>();
        } else {
            m_window->switchViewType(m_window->codeEditorViewAction());
            QCOMPARE(workspace->currentView()->name(), QStringLiteral("KitDevEditor"));
            target = workspace->currentView()->widget();
        }
        QVERIFY(target);
        target->setFocus();
        QTRY_VERIFY(QApplication::focusWidget());
        MessageBoxAnswers boxes;
        QSignalSpy output(m_window.data(), &KitDevMainWindow::buildOutput);
        QWidget* focused = QApplication::focusWidget();
        if (focus == "edited form field")
            QTest::keyClicks(focused, QStringLiteral(" more"));
        QTest::keyClick(focused, Qt::Key_F5);
        QVERIFY2(workspace->kitBuilder(), qPrintable(QString::fromLatin1(focused->metaObject()->className())));
        QTRY_VERIFY_WITH_TIMEOUT(!workspace->kitBuilder()->isBuilding(), 10000);
        QVERIFY(!output.isEmpty());
    }

    // The view-type button switches kit.xml between the form and the text
    // editor; a modified view is offered for saving first, and Cancel keeps it.
    void switchViewAsksToSave()
    {
        KitDevMediator* workspace = openDemo();
        QVERIFY(workspace);
        QCOMPARE(workspace->currentView()->name(), QStringLiteral("KitXmlCustomView"));
        auto* button = workspace->centralTabWidget()->findChild<QToolButton*>(QStringLiteral("SwitchViewToolBtn"));
        QVERIFY(button && button->isEnabled());
        m_window->switchViewType(m_window->codeEditorViewAction());
        QCOMPARE(workspace->currentView()->name(), QStringLiteral("KitDevEditor"));
        QCOMPARE(button->defaultAction(), m_window->codeEditorViewAction());
        CodeEditorWidget* editor = workspace->currentEditor();
        editor->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, 0UL, "<!-- note -->\n");

        MessageBoxAnswers boxes({QMessageBox::Cancel});
        m_window->switchViewType(m_window->customViewAction());
        QCOMPARE(boxes.titles, QStringList{QStringLiteral("Do you want to save ?")});
        QCOMPARE(workspace->currentView()->name(), QStringLiteral("KitDevEditor"));
        QVERIFY(workspace->isModified());

        boxes.setAnswers({QMessageBox::Yes});
        m_window->switchViewType(m_window->customViewAction());
        QCOMPARE(workspace->currentView()->name(), QStringLiteral("KitXmlCustomView"));
        QVERIFY(readFile(kitDir() + QStringLiteral("/kit.xml")).startsWith("<!-- note -->"));

        // A Sedona file has no other view: the button is disabled.
        workspace->openFile(source(), true);
        QVERIFY(!button->isEnabled());
    }

    // A file renamed in the tree takes its open editor along: the edited
    // text stays, and the next save writes the new file, not the old one.
    void renamedFileMovesEditor()
    {
        KitDevMediator* workspace = openDemo();
        QVERIFY(workspace);
        workspace->openFile(source(), true);
        CodeEditorView* view = workspace->currentCodeEditorView();
        QVERIFY(view);
        view->editor()->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, 0UL, "// moved\n");
        const QString moved = kitDir() + QStringLiteral("/Bar.sedona");
        QVERIFY(QFile::rename(source(), moved));
        emit workspace->fileTreeView()->pathRenamed(source(), moved);
        QCOMPARE(workspace->currentCodeEditorView(), view);
        QCOMPARE(view->filePath(), moved);
        QTabWidget* tabs = workspace->centralTabWidget();
        // Marked as edited, as the file is in the tree.
        QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("Bar.sedona *"));
        QCOMPARE(workspace->tabIndexOfView(moved, QStringLiteral("KitDevEditor")), tabs->currentIndex());
        QVERIFY(workspace->isModified());
        workspace->saveCurrentView();
        QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("Bar.sedona"));
        QVERIFY(!QFileInfo::exists(source()));
        QVERIFY(readFile(moved).startsWith("// moved\nclass Foo"));
    }

    // A kit source closed with No loses its "*" in the file tree with its
    // edits; the file is as it was.
    void closedWithNoLosesItsMark()
    {
        KitDevMediator* workspace = openDemo();
        QVERIFY(workspace);
        const QByteArray before = readFile(source());
        workspace->openFile(source(), true);
        CodeEditorView* view = workspace->currentCodeEditorView();
        QVERIFY(view);
        view->editor()->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, 0UL, "// dropped\n");
        const QModelIndex item = workspace->fileTreeModel()->indexOfPath(source());
        QVERIFY(item.isValid());
        QCOMPARE(item.data().toString(), QStringLiteral("Foo.sedona *"));
        {
            MessageBoxAnswers boxes({QMessageBox::No});
            workspace->onCentralTabClosed(workspace->centralTabWidget()->currentIndex());
            QCOMPARE(boxes.titles, QStringList{"Save Changes"});
        }
        QCOMPARE(workspace->fileTreeModel()->indexOfPath(source()).data().toString(), QStringLiteral("Foo.sedona"));
        QCOMPARE(readFile(source()), before);
    }

    // A build saves only the views that hold edits. A view without edits
    // never writes its file: what others changed stays (kit.xml keeps an
    // entry for a folder that does not exist), the view shows the new text,
    // and a deleted file is not written again. A file changed outside under
    // edits is replaced only when the user says so.
    void buildSavesOnlyEditedViews()
    {
        writeCompiler(QStringLiteral("echo '*** Success! ***'"));
        const QString bar = kitDir() + QStringLiteral("/Bar.sedona");
        const QString kitXmlPath = kitDir() + QStringLiteral("/kit.xml");
        QVERIFY(writeFile(bar, "class Bar\n{\n}\n"));
        KitDevMediator* workspace = openDemo();
        QVERIFY(workspace);
        QCOMPARE(workspace->currentView()->name(), QStringLiteral("KitXmlCustomView"));
        QVERIFY(!workspace->isModified());
        workspace->openFile(source(), true);
        CodeEditorView* foo = workspace->currentCodeEditorView();
        workspace->openFile(bar, true);
        CodeEditorView* barView = workspace->currentCodeEditorView();
        QVERIFY(foo && barView && foo != barView);
        barView->editor()->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, 0UL, "// edited\n");

        const QByteArray theirKitXml = "<sedonaKit name=\"demo\" vendor=\"Demo\" description=\"d\">\n"
                                       "  <!-- kept -->\n  <source dir=\".\"/>\n  <source dir=\"later\"/>\n</sedonaKit>\n";
        QVERIFY(writeFile(kitXmlPath, theirKitXml));
        QVERIFY(writeFile(source(), "// theirs\nclass Foo\n{\n}\n"));

        MessageBoxAnswers boxes({QMessageBox::Ok});
        buildAndWait(workspace);
        QCOMPARE(readFile(kitXmlPath), theirKitXml);
        QCOMPARE(readFile(source()), QByteArray("// theirs\nclass Foo\n{\n}\n"));
        QCOMPARE(foo->editor()->documentBytes(), QByteArray("// theirs\nclass Foo\n{\n}\n"));
        QVERIFY(!foo->isModified());
        QCOMPARE(readFile(bar), QByteArray("// edited\nclass Bar\n{\n}\n"));
        QVERIFY(!workspace->isModified());
        QCOMPARE(boxes.titles, QStringList());

        // Deleted under a view without edits: it stays deleted.
        QVERIFY(QFile::remove(source()));
        buildAndWait(workspace);
        QVERIFY(!QFileInfo::exists(source()));

        // Changed outside under edits: No keeps both, Yes writes the edits.
        barView->editor()->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, 0UL, "// mine\n");
        QVERIFY(writeFile(bar, "// theirs\n"));
        boxes.setAnswers({QMessageBox::No});
        QVERIFY(!workspace->trySaveAll());
        QCOMPARE(boxes.titles, QStringList{QStringLiteral("File Changed")});
        QCOMPARE(readFile(bar), QByteArray("// theirs\n"));
        QVERIFY(barView->isModified());
        boxes.setAnswers({QMessageBox::Yes});
        QVERIFY(workspace->trySaveAll());
        QCOMPARE(readFile(bar), QByteArray("// mine\n// edited\nclass Bar\n{\n}\n"));
        QVERIFY(!barView->isModified());
    }

    // Closing a tab and the save question of switching between the form and
    // the editor ask, as Build does, before edits replace a file that was
    // changed outside: No keeps the file and the edits (the tab stays), Yes
    // writes the edits.
    void closingAndSwitchingAskAboutChangedFiles()
    {
        KitDevMediator* workspace = openDemo();
        QVERIFY(workspace);
        workspace->openFile(source(), true);
        CodeEditorView* foo = workspace->currentCodeEditorView();
        QVERIFY(foo);
        const QPointer<QWidget> fooWidget = foo;
        foo->editor()->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, 0UL, "// mine\n");
        QVERIFY(writeFile(source(), "// theirs\n"));
        const int tabs = workspace->centralTabWidget()->count();
        {
            MessageBoxAnswers boxes({QMessageBox::Yes});
            boxes.answerTitle(QStringLiteral("File Changed"), QMessageBox::No);
            workspace->onCentralTabClosed(workspace->centralTabWidget()->currentIndex());
            QCOMPARE(boxes.titles, (QStringList{"Save Changes", "File Changed"}));
            QCOMPARE(readFile(source()), QByteArray("// theirs\n"));
            QVERIFY(fooWidget);
            QCOMPARE(workspace->centralTabWidget()->count(), tabs);
            QVERIFY(foo->isModified());
        }
        {
            MessageBoxAnswers boxes({QMessageBox::Yes});
            workspace->onCentralTabClosed(workspace->centralTabWidget()->currentIndex());
            QCOMPARE(boxes.titles, (QStringList{"Save Changes", "File Changed"}));
            QVERIFY(readFile(source()).startsWith("// mine\nclass Foo"));
        }

        // The form of kit.xml, edited, then the file changed outside; the
        // switch to the editor asks to save first.
        const QString kitXmlPath = kitDir() + QStringLiteral("/kit.xml");
        workspace->openFile(kitXmlPath, true);
        QCOMPARE(workspace->currentView()->name(), QStringLiteral("KitXmlCustomView"));
        QWidget* form = workspace->currentView()->widget();
        form->findChild<QLineEdit*>(QStringLiteral("descEdit"))->setText(QStringLiteral("mine"));
        const QByteArray theirs = "<sedonaKit name=\"demo\" vendor=\"Demo\" description=\"theirs\">\n"
                                  "  <source dir=\".\"/>\n</sedonaKit>\n";
        QVERIFY(writeFile(kitXmlPath, theirs));
        {
            MessageBoxAnswers boxes({QMessageBox::Yes});
            boxes.answerTitle(QStringLiteral("File Changed"), QMessageBox::No);
            workspace->switchView(true);
            QCOMPARE(boxes.titles, (QStringList{"Do you want to save ?", "File Changed"}));
            QCOMPARE(readFile(kitXmlPath), theirs);
            QCOMPARE(workspace->currentView()->name(), QStringLiteral("KitXmlCustomView"));
            QVERIFY(workspace->currentView()->isModified());
        }
        {
            MessageBoxAnswers boxes({QMessageBox::Yes});
            workspace->switchView(true);
            QCOMPARE(boxes.titles, (QStringList{"Do you want to save ?", "File Changed"}));
            KitXmlUtil saved;
            QVERIFY(saved.load(kitXmlPath));
            QCOMPARE(saved.rootAttribute(QStringLiteral("description")), QStringLiteral("mine"));
            QCOMPARE(workspace->currentView()->name(), QStringLiteral("KitDevEditor"));
        }
    }

    // kit.xml renamed while its form is open: the form on screen is the one
    // that saves, to the new file; edits made before the rename stay, and a
    // form without edits shows the renamed file as it is.
    void renamedKitXmlKeepsItsForm()
    {
        KitDevMediator* workspace = openDemo();
        QVERIFY(workspace);
        QPointer<KitXmlCustomView> form = qobject_cast<KitXmlCustomView*>(workspace->currentView()->widget());
        QVERIFY(form);
        auto edit = [&form](const char* name) {
            const QList<QLineEdit*> edits = form->findChildren<QLineEdit*>(QLatin1String(name));
            return edits.size() == 1 ? edits.first() : nullptr;
        };
        edit("descEdit")->setText(QStringLiteral("before"));
        const QString first = kitDir() + QStringLiteral("/kit.xml");
        const QString second = kitDir() + QStringLiteral("/Kit.xml");
        QVERIFY(QFile::rename(first, second));
        emit workspace->fileTreeView()->pathRenamed(first, second);
        QCOMPARE(workspace->currentView()->widget(), form.data());
        QVERIFY(edit("nameEdit"));
        QCOMPARE(edit("descEdit")->text(), QStringLiteral("before"));
        edit("nameEdit")->setText(QStringLiteral("demoRenamed"));
        workspace->saveCurrentView();
        QVERIFY(!form->isModified());
        QVERIFY(!QFileInfo::exists(first));
        KitXmlUtil saved;
        QVERIFY(saved.load(second));
        QCOMPARE(saved.rootAttribute(QStringLiteral("name")), QStringLiteral("demoRenamed"));
        QCOMPARE(saved.rootAttribute(QStringLiteral("description")), QStringLiteral("before"));

        // Without edits the form reads the renamed file.
        QVERIFY(writeFile(second, "<sedonaKit name=\"demo\" vendor=\"Demo\" description=\"theirs\">\n"
                                  "  <source dir=\".\"/>\n</sedonaKit>\n"));
        QVERIFY(QFile::rename(second, first));
        emit workspace->fileTreeView()->pathRenamed(second, first);
        QVERIFY(edit("descEdit"));
        QCOMPARE(edit("descEdit")->text(), QStringLiteral("theirs"));
        QVERIFY(!form->isModified());
    }

    // A kit folder without kit.xml gets a complete one when the kit is
    // opened (name from the folder, vendor from the name's first word,
    // a description), which the form shows unchanged. A kit.xml that lacks
    // them shows the form's defaults as changes, so a build writes them.
    void newKitDescriptorIsComplete()
    {
        m_window = new KitDevMainWindow;
        m_window->show();
        const QList<QPair<QString, QString>> kits{{"demoKit", "demo"}, {"acme", "acme"}, {"AcmeSensors", "Acme"},
                                                  {"my_kit2", "my"}};
        for (const auto& kit : kits) {
            const QString folder = m_dir->filePath(kit.first);
            QVERIFY(QDir().mkpath(folder));
            m_window->openKit(QString(), KitInfo{folder, dataDir()});
            KitXmlUtil xml;
            QVERIFY(xml.load(folder + QStringLiteral("/kit.xml")));
            QCOMPARE(xml.rootAttribute(QStringLiteral("name"), QStringLiteral("?")), kit.first);
            QCOMPARE(xml.rootAttribute(QStringLiteral("vendor"), QStringLiteral("?")), kit.second);
            QCOMPARE(xml.rootAttribute(QStringLiteral("description"), QStringLiteral("?")), QString());
            QCOMPARE(xml.sourceList().size(), 1);
        }
        KitDevMediator* workspace = m_window->currentWorkspace();
        workspace->openFile(m_dir->filePath(QStringLiteral("demoKit/kit.xml")), true);
        auto* form = qobject_cast<KitXmlCustomView*>(workspace->currentView()->widget());
        QVERIFY(form);
        QVERIFY(!form->isModified());
        QCOMPARE(form->findChild<QLineEdit*>(QStringLiteral("vendorEdit"))->text(), QStringLiteral("demo"));

        // A descriptor without name and vendor, as older versions wrote it.
        const QString bare = kitDir() + QStringLiteral("/kit.xml");
        QVERIFY(writeFile(bare, "<sedonaKit>\n <source dir=\".\"/>\n</sedonaKit>\n"));
        writeCompiler(QStringLiteral("echo '*** Success! ***'"));
        m_window->openKit(QString(), KitInfo{kitDir(), dataDir()});
        workspace->openFile(bare, true);
        form = qobject_cast<KitXmlCustomView*>(workspace->currentView()->widget());
        QVERIFY(form);
        QVERIFY(form->isModified());
        const QString shownName = form->findChild<QLineEdit*>(QStringLiteral("nameEdit"))->text();
        QCOMPARE(shownName, QStringLiteral("demo"));
        buildAndWait(workspace);
        KitXmlUtil written;
        QVERIFY(written.load(bare));
        QCOMPARE(written.rootAttribute(QStringLiteral("name")), shownName);
        QVERIFY(!form->isModified());
    }

    // A new kit builds with the real Sedona compiler as the workspace wrote
    // its kit.xml.
    void newKitBuildsWithTheRealCompiler()
    {
        const QString fixture = QStringLiteral(ZEL_SOURCE_DIR "/../shared/fixtures/sedona-framework/home");
        if (!QFileInfo(fixture + QStringLiteral("/bin/sedonac")).isFile())
            QSKIP("the Sedona framework fixture is not there (../shared/fixtures/sedona-framework)");
        if (QStandardPaths::findExecutable(QStringLiteral("java")).isEmpty())
            QSKIP("no Java runtime on PATH: the Sedona compiler cannot run");
        const QString home = m_dir->filePath(QStringLiteral("home"));
        QVERIFY(copyTree(fixture, home));
        const QString kit = m_dir->filePath(QStringLiteral("demoKit"));
        QVERIFY(writeFile(kit + QStringLiteral("/DemoThing.sedona"),
                          "class DemoThing\n{\n  static int answer()\n  {\n    return 42\n  }\n}\n"));
        m_window = new KitDevMainWindow;
        m_window->show();
        m_window->openKit(QString(), KitInfo{kit, home});
        KitDevMediator* workspace = m_window->currentWorkspace();
        QVERIFY(workspace);
        // What a build saves first.
        QVERIFY(workspace->trySaveAll());

        QProcess sedonac;
        sedonac.setWorkingDirectory(kit);
        sedonac.setProcessChannelMode(QProcess::MergedChannels);
        sedonac.start(home + QStringLiteral("/bin/sedonac"), {kit + QStringLiteral("/kit.xml")});
        QVERIFY2(sedonac.waitForFinished(180000), "the Sedona compiler did not finish");
        const QString output = QString::fromUtf8(sedonac.readAll());
        QVERIFY2(sedonac.exitStatus() == QProcess::NormalExit && sedonac.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("*** Success! ***")), qPrintable(output));
        QCOMPARE(QDir(home + QStringLiteral("/kits/demoKit")).entryList({QStringLiteral("demoKit-*.kit")}).size(), 1);
    }

    // The program's Develop Kit action opens one kit development window and
    // finds it again; a closed window is gone and the next request starts
    // afresh without a workspace.
    void developKitAction()
    {
        registerKitDevWindow();
        MainWindow main;
        main.openKitDevWindow();
        auto* first = qobject_cast<KitDevMainWindow*>(findTopLevelWidget(QStringLiteral("kitDevMainWindow")));
        QVERIFY(first);
        QVERIFY(first->isVisible());
        main.openKitDevWindow();
        QCOMPARE(qobject_cast<KitDevMainWindow*>(findTopLevelWidget(QStringLiteral("kitDevMainWindow"))), first);
        first->openKit(QString(), KitInfo{kitDir(), dataDir()});
        QCOMPARE(first->workspaces().size(), 1);
        QPointer<KitDevMainWindow> guard(first);
        first->close();
        QTRY_VERIFY(guard.isNull());
        main.openKitDevWindow();
        auto* second = qobject_cast<KitDevMainWindow*>(findTopLevelWidget(QStringLiteral("kitDevMainWindow")));
        QVERIFY(second);
        QVERIFY(second->workspaces().isEmpty());
        second->close();
        setKitDevWindowFactory({});
    }

    // F2 opens the kit development window wherever the focus is in the main
    // window, also in an item view that claims the key as its edit key
    // before window shortcuts are looked at; the view does not start editing.
    void developKitKeyFromAnItemView()
    {
        int made = 0;
        setKitDevWindowFactory([&made] {
            ++made;
            auto* window = new QWidget;
            window->setAttribute(Qt::WA_DeleteOnClose);
            return window;
        });
        MainWindow main;
        QString why;
        QVERIFY2(activateAndWait(&main, &why), qPrintable(why));
        QStandardItemModel model;
        model.appendRow({new QStandardItem(QStringLiteral("sys")), new QStandardItem(QStringLiteral("1.0"))});
        auto* view = new EditKeyTreeView;
        view->setModel(&model);
        view->setEditTriggers(QAbstractItemView::AllEditTriggers);
        view->setCurrentIndex(model.index(0, 1));
        auto* dock = new QDockWidget(QStringLiteral("kits"), &main);
        dock->setWidget(view);
        main.addDockWidget(Qt::RightDockWidgetArea, dock);
        dock->show();
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        QTest::keyClick(view, Qt::Key_F2);
        QCOMPARE(made, 1);
        QCOMPARE(QApplication::focusWidget(), view);
        if (QWidget* window = findTopLevelWidget(QStringLiteral("kitDevMainWindow")))
            window->close();
        setKitDevWindowFactory({});
    }
};

QTEST_MAIN(TestKitDevWindow)
#include "tst_kitdev_window.moc"
