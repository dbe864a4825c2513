// The kit descriptor form: save rules, source folders, the dependency list
// with its default constraints and the closure of a checked kit.

#include "i_data_handle.h"
#include "kit_xml_custom_view.h"
#include "kitdev_test_support.h"
#include "sedona_test_support.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Drives the kit descriptor form and its dependency model the way a user would, then checks what
// reaches the disk. A test writes a kit.xml, opens the view on it through a handle that supplies
// just the path, changes widgets found by object name or rows of the model, calls save(), and
// reads the file back with KitXmlUtil. The folder and path are renewed before each test, so the
// descriptor has to be written before the view is opened. Tests on dependencies also fill a
// separate data folder with small kit archives, which stand for the locally installed kits.
class PathHandle : public IDataHandle
{
public:
    explicit PathHandle(const QString& path) : m_path(path) {}
    QObject* component() override { return nullptr; }
    QObject* proxy() override { return nullptr; }
    QObject* commander() override { return nullptr; }
    FileTransfer* createFileTransfer(const QString&, const QString&) override { return nullptr; }
    QObject* createComponentLoader(QObject*) override { return nullptr; }
    QVariant data() override { return m_path; }
    ILogger* logger() override { return nullptr; }
    QUndoStack* undoStack() override { return nullptr; }
    IUtils* utils() override { return nullptr; }
    IPluginConfig* config() override { return nullptr; }

    QString m_path;
};

// A file that cannot be opened gives an empty array, the same result as an empty file.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A kit file with a manifest naming its dependencies ("<depend on=.../>" elements).
void writeKit(const QString& dataDir, const QString& name, quint32 checksum, const QString& version,
              const QString& depends = QString())
{
    // The checksum becomes eight hex digits padded with zeros: 0x10 gives "00000010", and with sys
    // and 1.0.45 the file is kits/sys/sys-00000010-1.0.45.kit.
    const QString sum = QStringLiteral("%1").arg(checksum, 8, 16, QLatin1Char('0'));
    const QByteArray manifest = SedonaTest::kitManifestXml(name, sum, depends, QStringLiteral("<type id=\"0\" name=\"T\"/>"));
    QVERIFY(SedonaTest::writeZip(QDir(dataDir).filePath(QStringLiteral("kits/%1/%1-%2-%3.kit").arg(name, sum, version)),
                                 {{QStringLiteral("manifest.xml"), manifest}}));
}

// Rows are looked up by the displayed name because their position depends on which dependencies
// the descriptor lists. The comparison is case-sensitive, and -1 means there is no such row.
int rowOf(KitDependencyModel* model, const QString& kit)
{
    for (int r = 0; r < model->rowCount(); ++r) {
        if (model->index(r, 0).data().toString() == kit)
            return r;
    }
    return -1;
}

} // namespace

class TestKitXmlView : public QObject
{
    Q_OBJECT

private:
    // Owns the kit folder of the current test; replacing the pointer deletes the previous folder
    // with its content.
    std::unique_ptr<QTemporaryDir> m_kit;
    // Path of kit.xml inside that folder. The file does not exist until a test writes it.
    QString m_xmlPath;

    // Builds a view on m_xmlPath without a parent widget, so the returned pointer is its sole
    // owner. The data folder is set before init() is called; left empty, there are no local kits
    // to offer. The 7 is the view id that viewInterface() expects back.
    std::unique_ptr<KitXmlCustomView> openView(const QString& dataDir = QString())
    {
        auto view = std::make_unique<KitXmlCustomView>(nullptr);
        view->setDataDir(dataDir);
        view->init(new PathHandle(m_xmlPath), 7);
        return view;
    }

    // Replaces the whole descriptor. The text is flushed when the QFile goes out of scope, so a
    // view opened afterwards reads it complete.
    void writeXml(const QByteArray& text)
    {
        QFile f(m_xmlPath);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

private slots:
    // Qt Test calls this before each test function and before each data row, so every row of
    // saveRules() starts in a fresh folder.
    void init()
    {
        m_kit = std::make_unique<QTemporaryDir>();
        m_xmlPath = m_kit->filePath(QStringLiteral("kit.xml"));
    }

    // The rows describe one rule: the name has to begin with the vendor, ignoring case. "ACMEfoo"
    // passes for "acme", "fooAcmeBar" fails because the match is not at the start, and an empty
    // vendor restricts nothing.
    void saveRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("vendor");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("vendor in other case") << "ACMEfoo" << "acme" << true;
        QTest::newRow("vendor in the middle") << "fooAcmeBar" << "Acme" << false;
        QTest::newRow("no vendor") << "anything" << "" << true;
        QTest::newRow("name shorter than vendor") << "ac" << "acme" << false;
    }

    void saveRules()
    {
        QFETCH(QString, name);
        QFETCH(QString, vendor);
        QFETCH(bool, accepted);
        const QByteArray original = "<sedonaKit name=\"old\" vendor=\"old\" version=\"1.0.0\">\n <source dir=\".\"/>\n</sedonaKit>\n";
        writeXml(original);
        auto view = openView();
        // Filling the fields from the file does not count as a change; the edits below do.
        QVERIFY(!view->isModified());
        view->findChild<QLineEdit*>(QStringLiteral("nameEdit"))->setText(name);
        view->findChild<QLineEdit*>(QStringLiteral("vendorEdit"))->setText(vendor);
        QVERIFY(view->isModified());
        const QString error = view->save();
        if (!accepted) {
            QCOMPARE(error, QStringLiteral("Kit's name must starts with vendor's name."));
            // A refused save leaves the file byte for byte as it was and the form still marked as
            // modified, so the edits remain pending.
            QCOMPARE(readFile(m_xmlPath), original);
            QVERIFY(view->isModified());
            return;
        }
        // An empty string is how save() reports success; any other text is the error.
        QCOMPARE(error, QString());
        QVERIFY(!view->isModified());
        KitXmlUtil saved;
        QVERIFY(saved.load(m_xmlPath));
        QCOMPARE(saved.rootAttribute(QStringLiteral("name")), name);
        QCOMPARE(saved.rootAttribute(QStringLiteral("vendor")), vendor);
        // The original has no includeSource attribute, but the form writes the unchecked state out
        // as "false".
        QCOMPARE(saved.rootAttribute(QStringLiteral("includeSource")), QStringLiteral("false"));
    }

    void versionField()
    {
        // The upper-case "TRUE" has to tick the box, and is written back in lower case.
        writeXml("<sedonaKit name=\"acmeFoo\" vendor=\"acme\" version=\"1.0.0\" doc=\"TRUE\"/>");
        auto view = openView();
        QVERIFY(view->findChild<QCheckBox*>(QStringLiteral("docCheckBox"))->isChecked());
        auto* version = view->findChild<QLineEdit*>(QStringLiteral("versionEdit"));
        version->clear();
        // Typing key by key passes through the field's input check, which setText() would bypass.
        // The last dot is refused because five numbers are already there.
        QTest::keyClicks(version, QStringLiteral("1.2.3.4.5."));
        QCOMPARE(version->text(), QStringLiteral("1.2.3.4.5")); // no sixth number
        QVERIFY(version->hasAcceptableInput());
        version->clear();
        // The letter is dropped and typing goes on, so "1.a0" becomes "1.0".
        QTest::keyClicks(version, QStringLiteral("1.a0"));
        QCOMPARE(version->text(), QStringLiteral("1.0")); // incomplete, kept and written as is
        QCOMPARE(view->save(), QString());
        KitXmlUtil saved;
        QVERIFY(saved.load(m_xmlPath));
        QCOMPARE(saved.rootAttribute(QStringLiteral("version")), QStringLiteral("1.0"));
        QCOMPARE(saved.rootAttribute(QStringLiteral("doc")), QStringLiteral("true"));

        version->clear();
        QCOMPARE(view->save(), QString());
        // An empty version field removes the attribute instead of writing an empty value.
        QVERIFY(!readFile(m_xmlPath).contains("version="));
    }

    void sourceFolders()
    {
        QDir kit(m_kit->path());
        // This creates src as well, so the kit has src, src/native and test, while "gone" exists
        // only in the descriptor.
        QVERIFY(kit.mkpath(QStringLiteral("src/native")));
        QVERIFY(kit.mkpath(QStringLiteral("test")));
        writeXml("<sedonaKit name=\"acmeFoo\" vendor=\"acme\">\n"
                 " <source dir=\"src\"/>\n"
                 " <source dir=\"test\" testOnly=\"true\"/>\n"
                 " <source dir=\"gone\"/>\n"
                 " <source dir=\"src/native\"/>\n"
                 "</sedonaKit>\n");
        auto view = openView();
        auto* tree = view->findChild<QTreeWidget*>(QStringLiteral("sourceTree"));
        // The three rows are the kit folder itself, src and test. The nested src/native and the
        // missing folder get none.
        QCOMPARE(tree->topLevelItemCount(), 3);
        QMap<QString, QPair<bool, bool>> rows;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            // Both columns hold check boxes as item widgets, so the state is read from the widgets
            // and not from the tree items. Keying by folder name keeps the check independent of
            // row order.
            auto* dirBox = qobject_cast<QCheckBox*>(tree->itemWidget(tree->topLevelItem(i), 0));
            auto* testBox = qobject_cast<QCheckBox*>(tree->itemWidget(tree->topLevelItem(i), 1));
            rows.insert(dirBox->text(), {dirBox->isChecked(), testBox->isChecked()});
        }
        QCOMPARE(rows.value(QStringLiteral(".")), qMakePair(false, false));
        QCOMPARE(rows.value(QStringLiteral("src")), qMakePair(true, false));
        QCOMPARE(rows.value(QStringLiteral("test")), qMakePair(true, true));

        QCOMPARE(view->save(), QString());
        KitXmlUtil saved;
        QVERIFY(saved.load(m_xmlPath));
        QStringList dirs;
        for (const KitSource& s : saved.sourceList())
            dirs << s.dir + QLatin1Char(':') + s.testOnly;
        // Sorting makes the result independent of the order in the file. "src/native:false" comes
        // before "src:false" because the slash sorts before the colon.
        dirs.sort();
        // The missing folder goes; the nested one that exists stays.
        QCOMPARE(dirs, (QStringList{"src/native:false", "src:false", "test:true"}));
    }

    void unreadableFileAsksBeforeReplacing()
    {
        // The root tag is never closed, so the file exists but does not parse.
        const QByteArray broken = "<sedonaKit name=\"acmeFoo\"";
        writeXml(broken);
        auto view = openView();
        // The form shows the template for the missing document.
        QCOMPARE(view->findChild<QLineEdit*>(QStringLiteral("nameEdit"))->text(), m_kit->path().section('/', -1));

        int answered = 0;
        // The answer has to be arranged before save() is called, because the message box is opened
        // and answered while save() is still running. The counter goes through a pointer and keeps
        // adding up over both questions.
        answerNextModal([](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::No)->click(); }, &answered);
        QVERIFY(!view->save().isEmpty());
        QCOMPARE(answered, 1);
        // Answering No makes save() return an error text and leaves the broken file untouched.
        QCOMPARE(readFile(m_xmlPath), broken);

        answerNextModal([](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click(); }, &answered);
        QCOMPARE(view->save(), QString());
        QCOMPARE(answered, 2);
        QVERIFY(readFile(m_xmlPath).startsWith("<sedonaKit"));
        // Once written, the file is the form's own and saves without a question.
        QCOMPARE(view->save(), QString());
        // The count is still 2, so the last save opened no further message box.
        QCOMPARE(answered, 2);
    }

    void failedWriteIsReported()
    {
        writeXml("<sedonaKit name=\"acmeFoo\" vendor=\"acme\"/>");
        auto view = openView();
        view->findChild<QLineEdit*>(QStringLiteral("descEdit"))->setText(QStringLiteral("changed"));
        // Name and vendor satisfy the naming rule, so removing the folder under the open form
        // leaves the write itself as the step that fails.
        QVERIFY(m_kit->remove());
        QVERIFY(!view->save().isEmpty());
        QVERIFY(view->isModified());
    }

    void viewInterface()
    {
        writeXml("<sedonaKit/>");
        auto view = openView();
        QCOMPARE(view->name(), QStringLiteral("KitXmlCustomView"));
        QCOMPARE(view->label(), QStringLiteral("kit.xml"));
        QCOMPARE(view->viewId(), 7);
        QVERIFY(view->isViewFor(m_xmlPath));
        QCOMPARE(view->viewData(3).toString(), m_xmlPath);
        // The value comes first here and the number second; that number is the one passed to
        // viewData().
        view->setViewData(42, 3);
        QCOMPARE(view->viewData(3).toInt(), 42);
    }

    void dependencyRowsAndDefaults()
    {
        QTemporaryDir data;
        // "Zeta" and "alpha" are there for the sort order, since a case-sensitive sort would put
        // Zeta first. The two sys versions are there for the default constraint.
        writeKit(data.path(), QStringLiteral("Zeta"), 1, QStringLiteral("1.0.1"));
        writeKit(data.path(), QStringLiteral("alpha"), 2, QStringLiteral("1.0.2"));
        writeKit(data.path(), QStringLiteral("sys"), 3, QStringLiteral("1.0.47"));
        writeKit(data.path(), QStringLiteral("sys"), 4, QStringLiteral("1.0.45"));
        writeKit(data.path(), QStringLiteral("inet"), 5, QStringLiteral("1.0.3"));
        KitDependencyModel model(data.path(), {{true, QStringLiteral("inet"), QStringLiteral("1.0+")},
                                               {true, QStringLiteral("remote"), QStringLiteral("2.0")}});
        QStringList rows;
        for (int r = 0; r < model.rowCount(); ++r)
            rows << model.index(r, 0).data().toString();
        // The given dependencies come first, then sys, then the other local kits by name without
        // regard to case. "remote" keeps its row although no local kit has that name.
        QCOMPARE(rows, (QStringList{"inet", "remote", "sys", "alpha", "Zeta"}));
        QCOMPARE(model.index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(model.index(2, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        // Column 0 carries the kit name and its check box, column 1 the editable constraint.
        QVERIFY(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
        QVERIFY(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);

        const QModelIndex sys = model.index(2, 0);
        QVERIFY(model.setData(sys, Qt::Checked, Qt::CheckStateRole));
        // Checking a row directly fills in the lowest local version with a plus: with 1.0.45 and
        // 1.0.47 present it is "1.0.45+". The row keeps its position, which is why the index taken
        // above can be reused.
        QCOMPARE(model.index(2, 1).data().toString(), QStringLiteral("1.0.45+"));
        QVERIFY(model.setData(model.index(2, 1), QStringLiteral("1.0.47"), Qt::EditRole));
        QVERIFY(model.setData(sys, Qt::Unchecked, Qt::CheckStateRole));
        // Unchecking clears the constraint, so the typed "1.0.47" is forgotten and checking again
        // starts from the default.
        QCOMPARE(model.index(2, 1).data().toString(), QString());
        QVERIFY(model.setData(sys, Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(model.index(2, 1).data().toString(), QStringLiteral("1.0.45+"));

        // A kit with no local copy: "1.0".
        QVERIFY(model.setData(model.index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(model.index(1, 1).data().toString(), QStringLiteral("1.0"));

        QList<KitDependency> deps = model.dependencies();
        // The list holds unchecked rows too, so a caller has to look at the checked flag. Entry 3
        // is alpha, which was never checked.
        QCOMPARE(deps.size(), 5);
        QVERIFY(!deps.at(3).checked);

        // Without a data folder only the given records exist, and all are kept.
        KitDependencyModel empty(QString(), {{true, QStringLiteral("sys"), QStringLiteral("1.0+")}});
        // There is no row to show, but dependencies() still returns the given record, so saving
        // that list would not lose it.
        QCOMPARE(empty.rowCount(), 0);
        QCOMPARE(empty.dependencies().size(), 1);
    }

    // The local kits form a chain: app needs web and sys, web needs inet and "gone", inet needs
    // sys. Checking app alone has to reach sys, web and inet.
    void checkingPullsInDependencies()
    {
        QTemporaryDir data;
        const QString d = data.path();
        writeKit(d, QStringLiteral("sys"), 0x10, QStringLiteral("1.0.45"));
        writeKit(d, QStringLiteral("sys"), 0x11, QStringLiteral("1.0.47"));
        writeKit(d, QStringLiteral("inet"), 0x20, QStringLiteral("1.0.3"), QStringLiteral("<depend on=\"sys 1.0+\"/>"));
        writeKit(d, QStringLiteral("web"), 0x30, QStringLiteral("1.1.0"),
                 QStringLiteral("<depend on=\"inet 1.0+\"/><depend on=\"gone 1.0+\"/>"));
        writeKit(d, QStringLiteral("app"), 0x40, QStringLiteral("2.0.0"),
                 QStringLiteral("<depend on=\"web 1.0+\"/><depend on=\"sys 1.0+\"/>"));
        writeKit(d, QStringLiteral("lone"), 0x50, QStringLiteral("1.0.0"));

        KitXmlUtil xml;
        QVERIFY(xml.setContent("<sedonaKit name=\"acmeFoo\" vendor=\"acme\"><depend on=\"inet 1.0.0\"/></sedonaKit>"));
        KitDependencyModel model(d, xml.dependencyList());
        // The spy has to exist before the change, because it records only signals sent after its
        // creation.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(model.setData(model.index(rowOf(&model, QStringLiteral("app")), 0), Qt::Checked, Qt::CheckStateRole));
        // More than one row changes; the exact number of signals is left open.
        QVERIFY(changed.count() >= 2);

        QMap<QString, QString> checked;
        for (const KitDependency& dep : model.dependencies()) {
            if (dep.checked)
                checked.insert(dep.kitName, dep.constraint);
        }
        // A kit pulled in by another gets its highest local version, unlike a kit checked
        // directly, which gets its lowest.
        QCOMPARE(checked.value(QStringLiteral("sys")), QStringLiteral("1.0.47+"));  // highest local version
        QCOMPARE(checked.value(QStringLiteral("web")), QStringLiteral("1.1.0+"));
        QCOMPARE(checked.value(QStringLiteral("inet")), QStringLiteral("1.0.0"));   // already checked: kept
        QCOMPARE(checked.value(QStringLiteral("app")), QStringLiteral("2.0.0+"));   // its own default
        QVERIFY(!checked.contains(QStringLiteral("lone")));
        // The count also shows that "gone", which web names but which has no local file, is not
        // added as a checked dependency.
        QCOMPARE(checked.size(), 4);

        // The form writes the checked rows only, and marks itself changed.
        QVERIFY(writeXmlTo(m_xmlPath, "<sedonaKit name=\"acmeFoo\" vendor=\"acme\"><depend on=\"inet 1.0.0\"/></sedonaKit>"));
        auto view = openView(d);
        KitDependencyModel* form = view->dependencyModel();
        QVERIFY(form->setData(form->index(rowOf(form, QStringLiteral("web")), 0), Qt::Checked, Qt::CheckStateRole));
        // The edit was made on the model, not on a widget of the form, and still has to mark the
        // form as changed.
        QVERIFY(view->isModified());
        QCOMPARE(view->save(), QString());
        KitXmlUtil saved;
        QVERIFY(saved.load(m_xmlPath));
        QStringList written;
        for (const KitDependency& dep : saved.dependencyList())
            written << dep.kitName + QLatin1Char(' ') + dep.constraint;
        // The order is that of the rows: inet from the descriptor first, then sys, then web.
        // Pulling in inet again does not replace its "1.0.0".
        QCOMPARE(written, (QStringList{"inet 1.0.0", "sys 1.0.47+", "web 1.1.0+"}));
    }

    // The kit the descriptor describes is not offered as its own dependency
    // (the compiler ends in an internal error on it), also when the data
    // folder holds an earlier build of it or the file names it; renaming the
    // kit in the form moves the exclusion to the new name.
    void ownKitIsNoDependency()
    {
        QTemporaryDir data;
        const QString d = data.path();
        writeKit(d, QStringLiteral("sys"), 0x10, QStringLiteral("1.0.45"));
        writeKit(d, QStringLiteral("acmeFoo"), 0x20, QStringLiteral("1.0.0"), QStringLiteral("<depend on=\"sys 1.0+\"/>"));
        writeKit(d, QStringLiteral("acmeBar"), 0x30, QStringLiteral("1.0.0"), QStringLiteral("<depend on=\"acmeFoo 1.0+\"/>"));
        // The descriptor names its own kit in another case, so the exclusion has to ignore case to
        // catch it.
        QVERIFY(writeXmlTo(m_xmlPath, "<sedonaKit name=\"acmeFoo\" vendor=\"acme\"><depend on=\"sys 1.0+\"/>"
                                      "<depend on=\"ACMEFOO 1.0+\"/></sedonaKit>"));
        auto view = openView(d);
        KitDependencyModel* model = view->dependencyModel();
        // The names are read from the model on each call, so the same function shows the rows
        // before and after the renaming.
        auto rows = [model] {
            QStringList names;
            for (int r = 0; r < model->rowCount(); ++r)
                names << model->index(r, 0).data().toString();
            return names;
        };
        QCOMPARE(rows(), (QStringList{"sys", "acmeBar"}));
        // Checking a kit that needs this one does not check it either.
        QVERIFY(model->setData(model->index(rowOf(model, QStringLiteral("acmeBar")), 0), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(view->save(), QString());
        KitXmlUtil saved;
        QVERIFY(saved.load(m_xmlPath));
        QStringList written;
        for (const KitDependency& dep : saved.dependencyList())
            written << dep.kitName;
        // The kit's own entry, present in the original descriptor, is gone from the saved file.
        QCOMPARE(written, (QStringList{"sys", "acmeBar"}));

        // Renamed in the form: the new name's row goes, the old one's comes back unchecked.
        view->findChild<QLineEdit*>(QStringLiteral("nameEdit"))->setText(QStringLiteral("acmeBar"));
        // Setting the text is enough to move the exclusion, without a save. The row that returns
        // carries the descriptor's spelling "ACMEFOO", not that of the local kit file.
        QCOMPARE(rows(), (QStringList{"sys", "ACMEFOO"}));
        QCOMPARE(model->index(rowOf(model, QStringLiteral("ACMEFOO")), 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        // acmeBar was checked before the renaming, so this makes sure the old check mark does not
        // come through under the new name.
        for (const KitDependency& dep : model->dependencies())
            QVERIFY2(!(dep.checked && dep.kitName == QLatin1String("acmeBar")), "the kit itself stays unchecked");
    }

private:
    // Returns false when the file cannot be opened or is written only in part. The callers wrap it
    // in QVERIFY, so a failure ends the test itself.
    static bool writeXmlTo(const QString& path, const QByteArray& text)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
    }
};

// With Qt Widgets in use, QTEST_MAIN creates a QApplication, which must exist before any widget of
// the form is built.
QTEST_MAIN(TestKitXmlView)
#include "tst_kit_xml_view.moc"
