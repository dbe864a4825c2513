// Sedona data folders: the start-up rebuild of the stored list, the chooser,
// the management dialog and the main window's combo.
#include "data_folder_chooser.h"
#include "modal_watch.h"
#include "data_folders.h"
#include "main_window.h"
#include "sedona_data_dir_dialog.h"
#include "settings.h"
#include "shell_test_support.h"
#include "startup.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using namespace ShellTest;

class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

class TestDataFolders : public QObject
{
    Q_OBJECT
private slots:
    void refreshAtStartUp();
    void chooser();
    void managementDialog();
    void mainWindowCombo();
};

namespace {

void writeStored(const QList<QPair<QString, QString>>& folders)
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("SedonaDataFolders"));
    settings.beginWriteArray(QStringLiteral("dataFolders"), folders.size());
    for (int i = 0; i < folders.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("desc"), folders.at(i).first);
        settings.setValue(QStringLiteral("path"), folders.at(i).second);
    }
    settings.endArray();
}

QStringList stored()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("SedonaDataFolders"));
    QStringList result;
    const int size = settings.beginReadArray(QStringLiteral("dataFolders"));
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        result << settings.value(QStringLiteral("desc")).toString() + QLatin1Char('=')
                + settings.value(QStringLiteral("path")).toString();
    }
    return result;
}

// Answers the next data-folder dialog with a description and a folder.
void answerDataDirDialog(const QString& desc, const QString& path)
{
    onNextModal([desc, path](QWidget* w) {
        auto* dialog = qobject_cast<SedonaDataDirDialog*>(w);
        QVERIFY(dialog);
        dialog->setDesc(desc);
        dialog->setDataDir(path);
        dialog->accept();
    });
}

} // namespace

void TestDataFolders::refreshAtStartUp()
{
    Fixture fixture;
    QDir app(fixture.path());
    app.mkpath(QStringLiteral("mine"));
    writeStored({{QStringLiteral("Mine"), QStringLiteral("$APP_PATH$/mine")},
                 {QStringLiteral("Gone"), QStringLiteral("$APP_PATH$/gone")}});
    // Without the shipped folder nothing is rewritten.
    refreshDataFolders();
    QCOMPARE(stored().size(), 2);

    app.mkpath(QStringLiteral("SedonaDataFolders/MyFolder"));
    app.mkpath(QStringLiteral("SedonaDataFolders/Kits.old"));
    refreshDataFolders();
    QStringList result = stored();
    QCOMPARE(result.first(), QStringLiteral("Mine=$APP_PATH$/mine"));
    result.removeFirst();
    result.sort();
    QCOMPARE(result, QStringList({"Kits=$APP_PATH$/SedonaDataFolders/Kits.old",
                                  "MyFolder=$APP_PATH$/SedonaDataFolders/MyFolder"}));
    refreshDataFolders();
    QCOMPARE(stored().size(), 3);
}

void TestDataFolders::chooser()
{
    Fixture fixture;
    {
        DataFolderChooser chooser;
        QCOMPARE(chooser.comboBox()->count(), 1);
        QCOMPARE(chooser.comboBox()->itemText(0), QStringLiteral("Default Sedona Data Folder"));
        QCOMPARE(chooser.selectedDataFolder(), appSedonaDir().absolutePath());
    }
    QDir app(fixture.path());
    app.mkpath(QStringLiteral("a"));
    app.mkpath(QStringLiteral("SedonaDataFolders/DizavaRA"));
    writeStored({{QStringLiteral("A"), QStringLiteral("$APP_PATH$/a")},
                 {QStringLiteral("Dizava"), QStringLiteral("$APP_PATH$/SedonaDataFolders/DizavaRA")}});
    DataFolderChooser chooser;
    chooser.selectDataFolder(QStringLiteral("/not/listed"));
    QCOMPARE(chooser.comboBox()->currentText(), QStringLiteral("Dizava"));
    chooser.selectDataFolder(app.absoluteFilePath(QStringLiteral("a")));
    QCOMPARE(chooser.comboBox()->currentText(), QStringLiteral("A"));

    // Add puts the new folder first and stores the list.
    app.mkpath(QStringLiteral("b"));
    QSignalSpy changed(&chooser, &DataFolderChooser::dataFoldersChanged);
    answerDataDirDialog(QStringLiteral("B"), app.absoluteFilePath(QStringLiteral("b")));
    QMetaObject::invokeMethod(&chooser, "addDataDir");
    QCOMPARE(changed.size(), 1);
    QCOMPARE(stored().first(), QStringLiteral("B=$APP_PATH$/b"));
    QCOMPARE(stored().size(), 3);
}

void TestDataFolders::managementDialog()
{
    Fixture fixture;
    QDir app(fixture.path());
    for (const char* f : {"a", "b", "c"})
        app.mkpath(QLatin1String(f));
    writeStored({{QStringLiteral("A"), QStringLiteral("$APP_PATH$/a")}, {QStringLiteral("B"), QStringLiteral("$APP_PATH$/b")}});
    DataFolderManagementDialog dialog(app.absoluteFilePath(QStringLiteral("a")));
    QTreeWidget* tree = dialog.tree();
    QCOMPARE(tree->topLevelItemCount(), 2);
    QVERIFY(tree->topLevelItem(0)->font(0).italic());
    auto enabled = [&](const char* name) { return dialog.button(QLatin1String(name))->isEnabled(); };

    // The folder in use can be neither edited nor deleted.
    tree->topLevelItem(0)->setSelected(true);
    QVERIFY(!enabled("editBtn") && !enabled("deleteBtn") && !enabled("saveBtn") && enabled("openBtn"));
    tree->clearSelection();
    tree->topLevelItem(1)->setSelected(true);
    QVERIFY(enabled("editBtn") && enabled("deleteBtn") && !enabled("saveBtn"));

    // Adding and deleting again leaves the list unchanged.
    answerDataDirDialog(QStringLiteral("C"), app.absoluteFilePath(QStringLiteral("c")));
    QMetaObject::invokeMethod(&dialog, "addDataFolder");
    QCOMPARE(tree->topLevelItemCount(), 3);
    QVERIFY(dialog.isModified());
    tree->clearSelection();
    tree->topLevelItem(0)->setSelected(true);
    answerMessageBox(QMessageBox::Yes);
    QMetaObject::invokeMethod(&dialog, "deleteDataFolder");
    QVERIFY(!dialog.isModified());
    QVERIFY(!enabled("saveBtn"));

    // A duplicate path is refused with a warning.
    QString text;
    {
        // The folder dialog first, then the warning, whenever each appears.
        const QString again = app.absoluteFilePath(QStringLiteral("b"));
        ModalWatch watch(
            [&](QWidget* w) {
                if (auto* chooser = qobject_cast<SedonaDataDirDialog*>(w)) {
                    chooser->setDesc(QStringLiteral("B again"));
                    chooser->setDataDir(again);
                    chooser->accept();
                    return true;
                }
                if (auto* box = qobject_cast<QMessageBox*>(w)) {
                    text = box->text();
                    box->button(QMessageBox::Ok)->click();
                    return true;
                }
                return false;
            },
            false);
        QMetaObject::invokeMethod(&dialog, "addDataFolder");
        QTRY_VERIFY(!text.isEmpty());
    }
    QVERIFY(text.contains(QStringLiteral("has already existed")));

    // A changed description enables Save.
    tree->topLevelItem(1)->setText(0, QStringLiteral("B renamed"));
    tree->clearSelection();
    QMetaObject::invokeMethod(&dialog, "updateButtonState");
    QVERIFY(enabled("saveBtn"));

    // Saving an empty list removes the group.
    QSignalSpy changed(&dialog, &DataFolderManagementDialog::dataFoldersChanged);
    tree->clear();
    QMetaObject::invokeMethod(&dialog, "saveDataFolders");
    QCOMPARE(changed.size(), 1);
    QVERIFY(QSettings().childGroups().indexOf(QStringLiteral("SedonaDataFolders")) < 0);
}

void TestDataFolders::mainWindowCombo()
{
    Fixture fixture;
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    MainWindow window;
    QCOMPARE(window.dataFolderCombo()->count(), 0);
    // Nothing current: opening does nothing (not the root of the file system).
    window.openSedonaDataFolder();
    QVERIFY(recorder.urls.isEmpty());

    QDir app(fixture.path());
    app.mkpath(QStringLiteral("a"));
    app.mkpath(QStringLiteral("b"));
    writeStored({{QStringLiteral("A"), QStringLiteral("$APP_PATH$/a")}, {QStringLiteral("B"), QStringLiteral("$APP_PATH$/b")}});
    QSignalSpy index(window.dataFolderCombo(), qOverload<int>(&QComboBox::currentIndexChanged));
    window.populateDataFoldersComboBox();
    QCOMPARE(window.dataFolderCombo()->count(), 2);
    QCOMPARE(window.dataFolderCombo()->currentIndex(), -1);
    QCOMPARE(index.size(), 0);
    window.dataFolderCombo()->setCurrentIndex(1);
    window.populateDataFoldersComboBox();
    QCOMPARE(window.dataFolderCombo()->currentText(), QStringLiteral("B"));
    window.openSedonaDataFolder();
    QCOMPARE(recorder.urls, QList<QUrl>{QUrl::fromLocalFile(app.absoluteFilePath(QStringLiteral("b")))});
    window.openZelToolsFolder();
    QCOMPARE(recorder.urls.last(), QUrl::fromLocalFile(app.absolutePath()));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

QTEST_MAIN(TestDataFolders)
#include "tst_data_folders.moc"
