// Kit development with the real Sedona compiler of the shared fixtures, in a
// copy of the fixture's data folder: a new kit project from the template
// builds, and an error of the real compiler reaches the Build dock and the
// editor's error marker. Skips, saying why, when the fixture is absent or
// the compiler cannot run here.

#include "kitdev_test_support.h"
#include "sedona_vm_support.h"

#include "build_output_view.h"
#include "code_editor_view.h"
#include "code_editor_widget.h"
#include "data_folder_chooser.h"
#include "file_tree.h"
#include "file_utils.h"
#include "kit_db.h"
#include "kit_part.h"
#include "kit_project_panel.h"
#include "kit_xml_custom_view.h"
#include "kitdev_data_handle.h"
#include "utils.h"
#include "kit_xml_util.h"
#include "kitdev_main_window.h"
#include "kitdev_mediator.h"
#include "settings.h"
#include "tab_widget.h"

#include <QDirIterator>
#include <QDockWidget>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextBlock>
#include <QtTest>

namespace {
int caretLine(CodeEditorWidget* editor)
{
    const int pos = int(editor->send(QsciScintillaBase::SCI_GETCURRENTPOS));
    return int(editor->send(QsciScintillaBase::SCI_LINEFROMPOSITION, pos));
}
} // namespace

class TestRealKitBuild : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SedonaVm::Framework> m_fw;
    std::unique_ptr<KitDevAppDir> m_app;
    std::unique_ptr<QTemporaryDir> m_codes;
    QPointer<KitDevMainWindow> m_window;

    // Builds the window's current kit; the output of the Build dock.
    QString build()
    {
        m_window->buildKit();
        const bool ended = QTest::qWaitFor(
            [this] {
                const QString text = m_window->buildOutputView()->toPlainText();
                return text.contains(QLatin1String("*** Success! ***")) || text.contains(QLatin1String("*** FAILED"))
                    || text.contains(QLatin1String("!!! Building failed"))
                    || text.contains(QLatin1String("!!! Building not started"));
            },
            60000);
        // Build is enabled again once the build is over.
        if (!QTest::qWaitFor([this] { return m_window->workspaceActions().at(8)->isEnabled(); }, 5000))
            return QStringLiteral("(build still running)");
        QTest::qWait(100);
        return ended ? m_window->buildOutputView()->toPlainText() : QStringLiteral("(no end of build)");
    }

private slots:
    void initTestCase()
    {
        m_fw = std::make_unique<SedonaVm::Framework>(false);
        if (!m_fw->skipReason.isEmpty())
            QSKIP(qPrintable(QStringLiteral("real Sedona compiler not available: ") + m_fw->skipReason));
    }
    void cleanupTestCase() { m_fw.reset(); }

    void init()
    {
        m_app = std::make_unique<KitDevAppDir>();
        m_codes = std::make_unique<QTemporaryDir>();
        // The fixture's data folder, registered as the user registers one.
        writeSedonaDataFolders({{QStringLiteral("Sedona 1.2.29"), m_fw->home->path()}});
    }
    void cleanup()
    {
        closeWindowDiscarding(m_window);
        m_codes.reset();
        m_app.reset();
    }

    // Develop Kit, a new kit project "demoKit" of vendor "demo" with the
    // real data folder, Build: the kit goes into the data folder. The road
    // of a user: New on the start page, the kit's name, folder and data
    // folder, Open; the workspace shows the new kit.xml in its form (where
    // the vendor may be entered); Build.
    void newKitProjectBuilds_data()
    {
        QTest::addColumn<QString>("vendor");
        QTest::newRow("as it comes from the template") << QString();
        QTest::newRow("vendor entered in the form") << QStringLiteral("demo");
    }
    void newKitProjectBuilds()
    {
        QFETCH(QString, vendor);
        // Each row is a new project: the kit of the row before is no longer
        // in the data folder.
        removeDirRecursively(m_fw->home->path() + QStringLiteral("/kits/demoKit"));
        MessageBoxAnswers boxes;
        m_window = new KitDevMainWindow;
        m_window->show();
        auto* panel = m_window->findChild<KitDevProjectPanel*>(QStringLiteral("kitDevProjectPanel"));
        QVERIFY(panel);
        panel->onNewKit();
        KitInfoEditor* editor = panel->currentKitInfoEditor();
        QVERIFY(editor);
        const QString srcDir = m_codes->filePath(QStringLiteral("demoKit"));
        editor->findChild<QLineEdit*>(QStringLiteral("kitNameEditor"))->setText(QStringLiteral("demoKit"));
        // The source path is the folder the kit's folder goes into.
        editor->findChild<QLineEdit*>(QStringLiteral("srcDirEditor"))->setText(m_codes->path());
        editor->findChild<DataFolderChooser*>(QStringLiteral("dataFolderChooser"))->selectDataFolder(m_fw->home->path());
        panel->onOpenKit();
        QVERIFY2(boxes.titles.isEmpty(), qPrintable(boxes.titles.join('\n') + boxes.texts.join('\n')));
        KitDevMediator* workspace = m_window->currentWorkspace();
        QVERIFY(workspace);
        QCOMPARE(workspace->currentKitDataDir(), m_fw->home->path());
        QVERIFY(workspace->isCurrentViewKitXml());
        QWidget* form = workspace->centralTabWidget()->currentWidget();
        QVERIFY(form);
        auto* name = form->findChild<QLineEdit*>(QStringLiteral("nameEdit"));
        auto* vendorEdit = form->findChild<QLineEdit*>(QStringLiteral("vendorEdit"));
        QVERIFY(name && vendorEdit);
        // The form proposes the folder's name as the kit's name.
        QCOMPARE(name->text(), QStringLiteral("demoKit"));
        if (!vendor.isEmpty()) {
            vendorEdit->setFocus();
            vendorEdit->selectAll();
            QTest::keyClicks(vendorEdit, vendor);
        }
        QVERIFY2(boxes.titles.isEmpty(), qPrintable(boxes.titles.join('\n') + boxes.texts.join('\n')));
        const QString output = build();
        QVERIFY2(output.contains(QLatin1String("*** Success! ***")), qPrintable(output));
        QVERIFY2(boxes.titles.isEmpty(), qPrintable(boxes.titles.join('\n') + boxes.texts.join('\n')));
        const QString kitFile = workspace->kitFilePath(srcDir);
        QVERIFY2(kitFile.startsWith(m_fw->home->path() + QStringLiteral("/kits/demoKit/demoKit-")), qPrintable(kitFile));
        QVERIFY(QFileInfo::exists(kitFile));
        // The kit.xml on disk names the kit and its vendor.
        KitXmlUtil xml;
        QVERIFY(xml.load(srcDir + QStringLiteral("/kit.xml")));
        QCOMPARE(xml.rootAttribute(QStringLiteral("name")), QStringLiteral("demoKit"));
        if (vendor.isEmpty())
            QVERIFY(!xml.rootAttribute(QStringLiteral("vendor")).isEmpty());
        else
            QCOMPARE(xml.rootAttribute(QStringLiteral("vendor")), vendor);
    }

    // Build never changes what the user did not agree to: a project whose
    // kit is named like a kit of the data folder replaces it only after an
    // explicit Yes, and a kit.xml whose save was refused is not built.
    void buildKeepsTheDataFolder_data()
    {
        QTest::addColumn<QString>("kitName");
        QTest::addColumn<QString>("vendor");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("dockLine");
        QTest::newRow("serial, No") << "serial" << "serial" << "No"
            << "!!! Building not started: the data folder %1 already has a kit named serial, which was kept";
        QTest::newRow("pricomp, No") << "pricomp" << "pricomp" << "No"
            << "!!! Building not started: the data folder %1 already has a kit named pricomp, which was kept";
        QTest::newRow("serial, Yes") << "serial" << "serial" << "Yes" << "*** Success! ***";
        QTest::newRow("refused kit.xml save") << "my_kit" << "zz" << ""
            << "!!! Building not started: a file with edits was not saved; nothing was built.";
    }
    void buildKeepsTheDataFolder()
    {
        QFETCH(QString, kitName);
        QFETCH(QString, vendor);
        QFETCH(QString, answer);
        QFETCH(QString, dockLine);
        const QString home = m_fw->home->path();
        const QString srcDir = m_codes->filePath(kitName);
        QVERIFY(SedonaVm::writeFile(srcDir + QStringLiteral("/kit.xml"),
                                    QStringLiteral("<sedonaKit name=\"%1\" vendor=\"%1\" description=\"d\" version=\"1.0.0\">\n"
                                                   "  <depend on=\"sys 1.2.29+\"/>\n  <source dir=\".\"/>\n</sedonaKit>\n")
                                        .arg(kitName).toUtf8()));
        QVERIFY(SedonaVm::writeFile(srcDir + QStringLiteral("/Foo.sedona"), "class Foo\n{\n}\n"));
        // What the data folder holds of the kit before.
        const auto snapshot = [&] {
            QMap<QString, QByteArray> files;
            for (const QString& dir : {QStringLiteral("/kits/"), QStringLiteral("/manifests/")}) {
                QDirIterator it(home + dir + kitName, QDir::Files, QDirIterator::Subdirectories);
                while (it.hasNext()) {
                    const QString path = it.next();
                    files.insert(path, SedonaVm::readFile(path));
                }
            }
            return files;
        };
        const QMap<QString, QByteArray> before = snapshot();

        MessageBoxAnswers boxes;
        boxes.answerTitle(QStringLiteral("Replace Kit"), answer == QLatin1String("Yes") ? QMessageBox::Yes : QMessageBox::No);
        m_window = new KitDevMainWindow;
        m_window->show();
        m_window->openKit(QString(), KitInfo{srcDir, home});
        KitDevMediator* workspace = m_window->currentWorkspace();
        QVERIFY(workspace && workspace->isCurrentViewKitXml());
        QWidget* form = workspace->centralTabWidget()->currentWidget();
        auto* vendorEdit = form->findChild<QLineEdit*>(QStringLiteral("vendorEdit"));
        QVERIFY(vendorEdit);
        const QModelIndex xmlIndex = workspace->fileTreeModel()->indexOfPath(srcDir + QStringLiteral("/kit.xml"));
        if (vendor != kitName) {
            vendorEdit->setFocus();
            vendorEdit->selectAll();
            QTest::keyClicks(vendorEdit, vendor);
            // The edit shows in the file tree.
            QCOMPARE(xmlIndex.data().toString(), QStringLiteral("kit.xml *"));
        }
        const QString output = build();
        QVERIFY2(output.contains(dockLine.arg(QDir::toNativeSeparators(home))), qPrintable(output));
        if (answer.isEmpty()) {
            QCOMPARE(boxes.titles, QStringList{QStringLiteral("Failed to save")});
            QCOMPARE(boxes.texts.first(), QStringLiteral("Kit's name must starts with vendor's name."));
            // The form keeps what was typed, still marked as not saved.
            QCOMPARE(vendorEdit->text(), vendor);
            QCOMPARE(xmlIndex.data().toString(), QStringLiteral("kit.xml *"));
            QVERIFY(!output.contains(QLatin1String("Start build kit")));
        } else {
            QCOMPARE(boxes.titles.first(), QStringLiteral("Replace Kit"));
            QVERIFY2(boxes.texts.first().contains(QStringLiteral("already has a kit named %1 (%1-").arg(kitName)),
                     qPrintable(boxes.texts.first()));
        }
        if (answer == QLatin1String("Yes")) {
            QVERIFY(snapshot() != before);
            // Built once with Yes, the project's kit is its own: no question again.
            boxes.titles.clear();
            m_window->buildOutputView()->clear();
            QVERIFY(build().contains(QLatin1String("*** Success! ***")));
            QCOMPARE(boxes.titles, QStringList());
        } else {
            QCOMPARE(snapshot(), before);
        }
    }

    // The kit panel's name rule says what the real compiler says: a name it
    // refuses builds, a name it accepts does not, and vice versa.
    void nameRuleAgreesWithTheCompiler_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("vendor");
        QTest::newRow("hyphen") << "demo-kit" << "demo";
        QTest::newRow("underscore") << "demo_kit" << "demo";
        QTest::newRow("blank") << "demo kit" << "demo";
        QTest::newRow("underscore in the vendor") << "de_mokit" << "de_mo";
        QTest::newRow("letters and digits") << "demo2Kit" << "demo2";
    }
    void nameRuleAgreesWithTheCompiler()
    {
        QFETCH(QString, name);
        QFETCH(QString, vendor);
        const QString kitDir = m_codes->filePath(QStringLiteral("k"));
        QVERIFY(SedonaVm::writeFile(kitDir + QStringLiteral("/kit.xml"),
                                    QStringLiteral("<sedonaKit name=\"%1\" vendor=\"%2\" description=\"d\" version=\"1.0.0\">\n"
                                                   "  <depend on=\"sys 1.2.29+\"/>\n  <source dir=\".\"/>\n</sedonaKit>\n")
                                        .arg(name, vendor)
                                        .toUtf8()));
        QVERIFY(SedonaVm::writeFile(kitDir + QStringLiteral("/Foo.sedona"), "class Foo\n{\n}\n"));
        const SedonaVm::Run run = m_fw->home->compile(kitDir + QStringLiteral("/kit.xml"));
        const bool accepted = kitNameProblem(name).isEmpty() && vendorNameProblem(vendor).isEmpty();
        QVERIFY2(run.ok() == accepted, qPrintable(run.output));
        if (!accepted)
            QVERIFY2(run.output.contains(QLatin1String("Invalid")), qPrintable(run.output));
    }

    // A kit built with the real compiler: its kit.xml form does not offer
    // the kit as its own dependency (the compiler ends in an internal error
    // on one), the kit catalogue knows its size once it is written, and the
    // size reads as a person writes it.
    void builtKitInItsOwnForm()
    {
        const QString kitDir = m_codes->filePath(QStringLiteral("demoOwn"));
        QVERIFY(SedonaVm::writeFile(kitDir + QStringLiteral("/kit.xml"),
                                    "<sedonaKit name=\"demoOwn\" vendor=\"demo\" description=\"d\" version=\"1.0.0\">\n"
                                    "  <depend on=\"sys 1.2.29+\"/>\n  <source dir=\".\"/>\n</sedonaKit>\n"));
        QVERIFY(SedonaVm::writeFile(kitDir + QStringLiteral("/Foo.sedona"), "class Foo\n{\n}\n"));
        // The catalogue watches the data folder while the compiler writes.
        KitDB* db = KitDB::getInstance(m_fw->home->path());
        db->allKitNames();
        m_window = new KitDevMainWindow;
        m_window->show();
        m_window->openKit(QString(), KitInfo{kitDir, m_fw->home->path()});
        KitDevMediator* workspace = m_window->currentWorkspace();
        QVERIFY(workspace);
        MessageBoxAnswers boxes;
        const QString output = build();
        QVERIFY2(output.contains(QLatin1String("*** Success! ***")), qPrintable(output));
        const QString kitFile = workspace->kitFilePath(kitDir);
        QVERIFY(QFileInfo::exists(kitFile));

        db->reload();
        const QList<KitPart*> parts = db->kitsByName(QStringLiteral("demoOwn"));
        QCOMPARE(parts.size(), 1);
        const qint64 size = QFileInfo(kitFile).size();
        QCOMPARE(parts.first()->size(), size);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+ bytes$|^\\d+\\.\\d KB$")).match(humanReadableSize(size)).hasMatch());

        KitXmlCustomView form(nullptr);
        form.setDataDir(m_fw->home->path());
        form.init(new KitDevDataHandle(QStringLiteral("KitXmlCustomView"), kitDir + QStringLiteral("/kit.xml"), nullptr), 1);
        QStringList rows;
        for (int r = 0; r < form.dependencyModel()->rowCount(); ++r)
            rows << form.dependencyModel()->index(r, 0).data().toString();
        QVERIFY(rows.contains(QStringLiteral("sys")));
        QVERIFY2(!rows.contains(QStringLiteral("demoOwn")), qPrintable(rows.join(',')));
        QVERIFY2(boxes.titles.isEmpty(), qPrintable(boxes.titles.join('\n')));
    }

    // An error of the real compiler is shown in the Build dock with its
    // file and line, and activating it puts the caret and the error marker
    // on that line.
    void compilerErrorJumpsToTheLine()
    {
        // A kit written by hand (the template is covered above).
        const QString kitDir = m_codes->filePath(QStringLiteral("demoBad"));
        QVERIFY(SedonaVm::writeFile(kitDir + QStringLiteral("/kit.xml"),
                                    "<sedonaKit name=\"demoBad\" vendor=\"demo\" description=\"d\" version=\"1.0.0\">\n"
                                    "  <depend on=\"sys 1.2.29+\"/>\n  <source dir=\".\"/>\n</sedonaKit>\n"));
        const QString source = kitDir + QStringLiteral("/Foo.sedona");
        QVERIFY(SedonaVm::writeFile(source, "class Foo\n{\n  void run()\n  {\n    x := 1\n  }\n}\n"));
        m_window = new KitDevMainWindow;
        m_window->show();
        m_window->openKit(QString(), KitInfo{kitDir, m_fw->home->path()});
        KitDevMediator* workspace = m_window->currentWorkspace();
        QVERIFY(workspace);
        auto* buildDock = m_window->findChild<QDockWidget*>(QStringLiteral("BuildDock"));
        buildDock->hide();
        MessageBoxAnswers boxes;
        const QString output = build();
        const QString errorLine = source + QStringLiteral(":5:5: Unknown var: x");
        QVERIFY2(output.contains(errorLine), qPrintable(output));
        QVERIFY(output.contains(QLatin1String("*** FAILED with 1 error(s)")));
        QVERIFY(buildDock->isVisible());
        // The dock ends with the compiler's failure line, and one box tells
        // the kit failed.
        QVERIFY2(output.trimmed().endsWith(QLatin1String("*** FAILED with 1 error(s) and 0 warning(s) ***")), qPrintable(output));
        QVERIFY(!output.contains(QLatin1String("!!! Building failed")));
        QTRY_COMPARE(boxes.titles, QStringList{QStringLiteral("Build Error")});
        QTest::qWait(200);
        QCOMPARE(boxes.titles.size(), 1);
        QVERIFY(!QFileInfo::exists(m_fw->home->path() + QStringLiteral("/kits/demoBad")));

        // The error line of the Build dock leads to the file at its line.
        BuildOutputView* out = m_window->buildOutputView();
        QSignalSpy activated(out, &BuildOutputView::fileActivated);
        const QString text = out->toPlainText();
        const int lineNo = text.left(text.indexOf(errorLine)).count(QLatin1Char('\n'));
        QTextCursor cursor(out->document()->findBlockByNumber(lineNo));
        out->setTextCursor(cursor);
        out->ensureCursorVisible();
        QTest::mouseDClick(out->viewport(), Qt::LeftButton, {}, out->cursorRect(cursor).center() + QPoint(4, 0));
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.first().at(0).toString(), source);
        QCOMPARE(activated.first().at(1).toInt(), 5);
        CodeEditorView* view = workspace->currentCodeEditorView();
        QVERIFY(view);
        QCOMPARE(view->filePath(), source);
        QCOMPARE(caretLine(view->editor()), 4);
        QVERIFY(view->editor()->send(QsciScintillaBase::SCI_MARKERGET, 4) != 0);
        QCOMPARE(view->editor()->send(QsciScintillaBase::SCI_MARKERGET, 0), 0);

        // Mended, the kit builds and the marker goes.
        QVERIFY(SedonaVm::writeFile(source, "class Foo\n{\n  void run()\n  {\n    int x := 1\n  }\n}\n"));
        QVERIFY(view->openFile(source));
        boxes.titles.clear();
        m_window->buildOutputView()->clear();
        const QString second = build();
        QVERIFY2(second.contains(QLatin1String("*** Success! ***")), qPrintable(second));
        QTRY_COMPARE_WITH_TIMEOUT(view->editor()->send(QsciScintillaBase::SCI_MARKERGET, 4), 0, 5000);
    }
};

QTEST_MAIN(TestRealKitBuild)
#include "tst_real_kit_build.moc"
