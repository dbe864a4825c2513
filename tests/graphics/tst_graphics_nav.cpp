/*
 * Saves a device's graphics tree to a navigation XML file, then reads and edits that file through
 * GraphicsNavModel. pageTree() writes page files to disk and builds TreeItems for them, save()
 * turns the tree into the file, and fileTree() reads the file back as one line of text to compare.
 * State passes from step to step through the file at filePath(kHost), so the order of calls within
 * a test matters. Each test creates its TestAppDir before it touches a path.
 */
#include "graphics_test_support.h"

#include "graphics_nav_model.h"
#include "gx_lib_db.h"

#include "app_paths.h"
#include "tree_item.h"

#include <QtTest>

using namespace GxTest;

namespace {

// Holds both a slash and a space, so the paths derived from it are tested with both.
const QString kHost = QStringLiteral("Plant/Controller 1");

// With a null parent the new item is a root that nothing else refers to, so the caller has to take
// it over, as pageTree() does with its unique_ptr.
TreeItem* item(TreeItem* parent, const QString& text, const QString& path, bool home = false)
{
    auto* i = new TreeItem(QList<QVariant>{text}, parent);
    i->setData(GraphicsNavModel::PathRole, path, 0);
    i->setData(GraphicsNavModel::HomeRole, home, 0);
    if (parent)
        parent->appendChild(i);
    return i;
}

// The graphics folder with main.gr (home), sub/a.gr, _old/x.gr and
// my.page.gr, and its tree in that order.
std::unique_ptr<TreeItem> pageTree()
{
    const QDir g = graphicsDir(kHost);
    for (const char* f : {"main.gr", "sub/a.gr", "_old/x.gr", "my.page.gr"})
        writeText(g.filePath(QString::fromLatin1(f)), QByteArray("<grDoc/>"));
    // The " *" ending here and on "main *" belongs to the tree text only: saveFromTree expects the
    // names "Graphics" and "main" in the file.
    std::unique_ptr<TreeItem> root(item(nullptr, QStringLiteral("Graphics *"), g.absolutePath()));
    item(root.get(), QStringLiteral("main *"), g.filePath("main.gr"), true);
    TreeItem* sub = item(root.get(), QStringLiteral("sub"), g.filePath("sub"));
    item(sub, QStringLiteral("a"), g.filePath("sub/a.gr"));
    // The folder and its page exist on disk, yet saveFromTree expects neither in the saved file.
    TreeItem* old = item(root.get(), QStringLiteral("_old"), g.filePath("_old"));
    item(old, QStringLiteral("x"), g.filePath("_old/x.gr"));
    // Saved as name=my with path=my.page.gr: the name ends at the first dot while the path stays
    // whole.
    item(root.get(), QStringLiteral("my.page"), g.filePath("my.page.gr"));
    // No gone.gr is written above, and the saved file is expected to have no entry for it.
    item(root.get(), QStringLiteral("gone"), g.filePath("gone.gr"));
    return root;
}

// Recurses depth first and prints tag(attributes)[children], for example
// grItem(name=a,path=sub/a.gr). Attributes come in the order of the list below, not in file order,
// which keeps the expected strings stable. An attribute missing from that list is not printed, so
// a test can't notice it.
QString describe(const QDomElement& e)
{
    QString text = e.tagName();
    QStringList attributes;
    for (const char* a : {"name", "path", "home", "visibilityAtStart", "compPath"}) {
        // Tests for presence, not for a value, so the empty path of the top group still shows as
        // "path=".
        if (e.hasAttribute(QString::fromLatin1(a)))
            attributes << QStringLiteral("%1=%2").arg(QString::fromLatin1(a), e.attribute(QString::fromLatin1(a)));
    }
    if (!attributes.isEmpty())
        text += "(" + attributes.join(',') + ")";
    QStringList children;
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        children << describe(c);
    if (!children.isEmpty())
        text += "[" + children.join(' ') + "]";
    return text;
}

// Gives an empty string when the file can't be opened or parsed, so a comparison with an expected
// tree fails instead of working on an empty document.
QString fileTree()
{
    QDomDocument doc;
    QFile f(GraphicsNavModel::filePath(kHost));
    if (!f.open(QIODevice::ReadOnly) || !doc.setContent(&f))
        return QString();
    return describe(doc.documentElement());
}

} // namespace

class TestGraphicsNav : public QObject
{
    Q_OBJECT

private slots:
    void saveFromTree()
    {
        TestAppDir app;
        auto root = pageTree();
        GraphicsNavModel model;
        QVERIFY(model.save(kHost, root.get()));
        QCOMPARE(fileTree(), QStringLiteral("grNav[grGroup(name=Graphics,path=)[grItem(name=main,path=main.gr,home=1) "
                                            "grGroup(name=sub,path=sub)[grItem(name=a,path=sub/a.gr)] "
                                            "grItem(name=my,path=my.page.gr)]]"));
        QFile f(GraphicsNavModel::filePath(kHost));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The root element has to be the very first thing in the file, with no XML declaration
        // before it.
        QVERIFY(bytes.startsWith("<grNav>"));
        QVERIFY(!bytes.contains('\n') && !bytes.contains("> <"));
        // The file holds the relative path main.gr; homePage() gives it back as an absolute path
        // in the graphics folder.
        QCOMPARE(GraphicsNavModel::homePage(kHost), graphicsDir(kHost).absoluteFilePath("main.gr"));
        QCOMPARE(GraphicsNavModel::topGroupName(kHost), QStringLiteral("Graphics"));
        // A null tree is refused with false.
        QVERIFY(!model.save(kHost, nullptr));
    }

    // Settings that only the file holds survive a rebuild from the tree.
    void settingsSurviveSave()
    {
        TestAppDir app;
        auto root = pageTree();
        GraphicsNavModel model;
        QVERIFY(model.save(kHost, root.get()));
        // The save writes no visibilityAtStart, as the tree in saveFromTree shows, so a missing
        // attribute counts as visible.
        QVERIFY(GraphicsNavModel::isVisibleAtStart(kHost));
        // The result tells that the toggle worked, not the new state: it is true here, where the
        // page turns hidden, and true again below, where it turns visible.
        QVERIFY(GraphicsNavModel::toggleVisibilityAtStart(kHost));
        QVERIFY(!GraphicsNavModel::isVisibleAtStart(kHost));
        QVERIFY(GraphicsNavModel::setDateTimeObjectPath(kHost, QStringLiteral("/Services/Clock")));
        // The two closing brackets end utilityData and grNav, so utilityData must be the last
        // child of the root, and the leading space shows that it follows the top group.
        QVERIFY(fileTree().endsWith(" utilityData[dateTime(compPath=/Services/Clock)]]"));
        // The tree has not changed since the first save and knows nothing of the two settings, so
        // they can only come from the file being replaced.
        QVERIFY(model.save(kHost, root.get()));
        QVERIFY(!GraphicsNavModel::isVisibleAtStart(kHost));
        QCOMPARE(GraphicsNavModel::dateTimeObjectPath(kHost), QStringLiteral("/Services/Clock"));
        QVERIFY(fileTree().endsWith(" utilityData[dateTime(compPath=/Services/Clock)]]"));
        QVERIFY(GraphicsNavModel::setDateTimeObjectPath(kHost, QStringLiteral("/Other")));
        QCOMPARE(GraphicsNavModel::dateTimeObjectPath(kHost), QStringLiteral("/Other"));
        QVERIFY(GraphicsNavModel::toggleVisibilityAtStart(kHost));
        QVERIFY(GraphicsNavModel::isVisibleAtStart(kHost));
    }

    void renameItem()
    {
        TestAppDir app;
        auto root = pageTree();
        GraphicsNavModel model;
        QVERIFY(model.save(kHost, root.get()));
        const QDir g = graphicsDir(kHost);
        // Takes absolute paths although the file stores relative ones; the last argument is true
        // for a group. No folder "pumps" exists on disk, so the call must work on the file's
        // entries alone.
        QVERIFY(GraphicsNavModel::renameItem(kHost, g.filePath("sub"), g.filePath("pumps"), true));
        // The group's pages move with it.
        QVERIFY(fileTree().contains("grGroup(name=pumps,path=pumps)[grItem(name=a,path=pumps/a.gr)]"));
        // The name is cut at the first dot again, start.v2.gr giving "start", and the home mark
        // stays with the renamed page.
        QVERIFY(GraphicsNavModel::renameItem(kHost, g.filePath("main.gr"), g.filePath("start.v2.gr"), false));
        QVERIFY(fileTree().contains("grItem(name=start,path=start.v2.gr,home=1)"));
        QVERIFY(!GraphicsNavModel::renameItem(kHost, g.filePath("none.gr"), g.filePath("x.gr"), false));
    }

    void withoutFile()
    {
        TestAppDir app;
        LogCapture log;
        QCOMPARE(GraphicsNavModel::homePage(kHost), QString());
        QCOMPARE(GraphicsNavModel::topGroupName(kHost), QString());
        QVERIFY(GraphicsNavModel::isVisibleAtStart(kHost));
        QCOMPARE(GraphicsNavModel::dateTimeObjectPath(kHost), QString());
        QVERIFY(!GraphicsNavModel::setDateTimeObjectPath(kHost, QStringLiteral("/x")));
        QVERIFY(!GraphicsNavModel::toggleVisibilityAtStart(kHost));
        // Like the two setters before it, a rename has nothing to edit and returns false; none of
        // them may create the file as a side effect.
        QVERIFY(!GraphicsNavModel::renameItem(kHost, "a", "b", false));
        QVERIFY(!QFileInfo::exists(GraphicsNavModel::filePath(kHost)));
        // No navigation file yet is normal for a device: said at INFO.
        QCOMPARE(log.count(Logging::ErrorLevel), 0);
        // Several of the calls above may log this, so the check asks for at least one message. The
        // count of errors has to be taken before the broken file is written below, as that one
        // does log an error.
        QVERIFY(log.count(Logging::InfoLevel, "no graphic nav file yet:") >= 1);

        // An unparsable file reads as none, and a save replaces it.
        QVERIFY(writeText(GraphicsNavModel::filePath(kHost), "<grNav><grGroup"));
        QVERIFY(GraphicsNavModel::isVisibleAtStart(kHost));
        QVERIFY(log.count(Logging::ErrorLevel, "GrNavModel: parse error at line ") >= 1);
        auto root = pageTree();
        GraphicsNavModel model;
        QVERIFY(model.save(kHost, root.get()));
        QCOMPARE(GraphicsNavModel::topGroupName(kHost), QStringLiteral("Graphics"));
    }

    // A home page named outside the graphics folder is not followed.
    void homePageStaysInside()
    {
        TestAppDir app;
        QVERIFY(writeText(GraphicsNavModel::filePath(kHost),
                          "<grNav><grGroup name='G' path=''><grItem name='x' path='../../../../etc/passwd' home='1'/>"
                          "</grGroup></grNav>"));
        LogCapture log;
        QCOMPARE(GraphicsNavModel::homePage(kHost), QString());
        QCOMPARE(log.count(Logging::WarnLevel, "home page outside the graphics folder"), 1);
        // The first path climbs out with "..", this one is absolute and needs no climbing. Both
        // must give an empty home page.
        QVERIFY(writeText(GraphicsNavModel::filePath(kHost),
                          "<grNav><grGroup name='G' path=''><grItem name='x' path='/etc/passwd' home='1'/>"
                          "</grGroup></grNav>"));
        QCOMPARE(GraphicsNavModel::homePage(kHost), QString());
    }

    // A file that cannot be written is reported and the old one stays.
    void writeFailure()
    {
        TestAppDir app;
        // Puts a directory where the file should go, which makes opening it for writing fail.
        QDir().mkpath(GraphicsNavModel::filePath(kHost));
        GraphicsNavModel model;
        QDomDocument doc;
        doc.appendChild(doc.createElement("grNav"));
        LogCapture log;
        QVERIFY(!model.saveData(kHost, &doc));
        QVERIFY(!model.saveData(kHost, nullptr));
        // Both calls fail but just one message is expected, so the null document is turned down
        // without this error.
        QCOMPARE(log.count(Logging::ErrorLevel, "failed to create grNav file at: "), 1);
        QVERIFY(QFileInfo(GraphicsNavModel::filePath(kHost)).isDir());
    }
};

QTEST_MAIN(TestGraphicsNav)
#include "tst_graphics_nav.moc"
