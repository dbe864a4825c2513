// The kit tree: its rows and their texts, the candidates and best fit, the
// dependency prompts, the kit list limits and the plan of applyData, over a
// data folder made from the project's sample kits plus test kits.

#include "kit_test_support.h"
#include "sedona_test_support.h"

#include "kit_management_delegate.h"
#include "kit_management_tree_model.h"

#include "file_utils.h"
#include "manifest/kit_manifest.h"

#include "kit.h"
#include "schema.h"

#include <QComboBox>
#include <QFont>
#include <QStyleOptionViewItem>
#include <QTreeWidget>
#include <QSignalSpy>
#include <QtTest>

using namespace KitTest;

namespace {
// Names the same vendor, platform and version as the platform manifest path that init() copies, so
// the two should be changed together.
const QString PlatformId = QStringLiteral("zel-simvex-1.0.0");

// Device data over the test data folder with the schema of the given kits.
class TreeDeviceData : public SedonaReference::FolderSedonaData
{
public:
    // The folder goes straight to the base class. No schema exists until load() has run, so
    // schema() returns null before that.
    explicit TreeDeviceData(const QString& folder)
        : FolderSedonaData(folder, PlatformId)
    {
    }
    // The schema was given a pointer to this object, so it is deleted here, while the object's
    // members and base class still exist.
    ~TreeDeviceData() override { delete m_schema; }
    bool load(const QList<KitPart>& parts)
    {
        // Lets load() be called again: the old schema goes before the new one is made. On the
        // first call the pointer is null and the delete does nothing.
        delete m_schema;
        m_schema = new Schema(this);
        // When this fails the half-loaded schema stays in m_schema. buildModel() turns the false
        // into a null model, which the tests check before going on.
        return m_schema->load(parts);
    }
    Schema* schema() override { return m_schema; }
    // Returns a copy of the public hash at each call, so a test can still change the pairs after
    // the model has been built, as limits() does with verFragment.
    QHash<QString, QString> dataPairs() const override { return pairs; }
    QHash<QString, QString> pairs;

private:
    // Owned by this object. schema() hands out the bare pointer, which a later load() makes
    // invalid.
    Schema* m_schema = nullptr;
};
} // namespace

// Qt Test calls init() and cleanup() around each test function and each of its data rows, so every
// case starts from a fresh copy of the sample data and may add or overwrite kits freely. The usual
// path is addKit() for the extra kits, buildModel() for the device and the tree, then checks
// through the small static readers.
class TestKitTree : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestAppDir> m_app;
    std::unique_ptr<QTemporaryDir> m_data;
    // Models hold a bare pointer to this device. They are local to the test functions, so they are
    // gone before cleanup() resets it.
    std::unique_ptr<TreeDeviceData> m_device;
    std::unique_ptr<UiAnswers> m_ui;

    // Valid only between init() and cleanup(), since m_data is null outside them.
    QString folder() const { return m_data->path(); }

    // A kit file and its manifest in the data folder.
    void addKit(const QString& name, quint32 checksum, const QString& version, const QString& depends = QString(),
                bool natives = false, qint64 secondsAgo = 100, bool withKitFile = true)
    {
        // The checksum as eight hex digits, so 0x31 becomes 00000031. The same text goes into the
        // manifest and both file names, which keeps the three in step.
        const QString cs = KitPart(name, checksum, QString()).checksumText();
        QString deps;
        // Dependencies are separated by semicolons: "sys 1.0+;beta 1.0+" gives two depend
        // elements, and an empty string gives none.
        for (const QString& d : depends.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            deps += QStringLiteral("  <depend on=\"%1\"/>\n").arg(d);
        const QByteArray manifest = SedonaTest::kitManifestXml(
            name, cs, deps, QStringLiteral("<type id=\"0\" name=\"T\" base=\"sys::Component\"/>"),
            QStringLiteral("version=\"%1\" hasNatives=\"%2\"").arg(version, natives ? QStringLiteral("true") : QStringLiteral("false")));
        // A failed QVERIFY in a helper marks the test as failed but returns only from the helper,
        // so the calling test runs on without this kit.
        QVERIFY(writeBytes(QDir(folder()).filePath(QStringLiteral("manifests/%1/%1-%2.xml").arg(name, cs)), manifest));
        // Stops after the manifest, which leaves a kit that is known by name and checksum but has
        // no file to install. applyData() needs this case.
        if (!withKitFile)
            return;
        const QString kit = QDir(folder()).filePath(QStringLiteral("kits/%1/%1-%2-%3.kit").arg(name, cs, version));
        // The archive holds the very bytes written to the manifests folder, so both places
        // describe the kit alike.
        QVERIFY(SedonaTest::writeZip(kit, {{QStringLiteral("manifest.xml"), manifest}}));
        QFile file(kit);
        // The file must be open for its time to be set. ReadWrite keeps the contents, while
        // WriteOnly alone would empty the archive just written.
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Sets the age on purpose, because files written in quick succession could share a time
        // and candidateOrder() depends on it. A larger secondsAgo means an older file.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
    }

    // The sample kits of the device, by name.
    static QList<KitPart> sampleParts(const QStringList& names)
    {
        // Checksums and versions must match the sample kits copied by init(), or the device would
        // hold parts that have no local file. A name not in this table gives checksum 0 and an
        // empty version.
        static const QHash<QString, QPair<quint32, QString>> all = {
            {QStringLiteral("sys"), {0x9e2f289bu, QStringLiteral("1.2.0")}},
            {QStringLiteral("sox"), {0xfb0ff88bu, QStringLiteral("1.2.0")}},
            {QStringLiteral("platSimvex"), {0xee0711e6u, QStringLiteral("1.0.0")}},
            {QStringLiteral("func"), {0xe67e1b43u, QStringLiteral("1.2.0")}},
            {QStringLiteral("math"), {0x781db6f9u, QStringLiteral("1.2.0")}},
            {QStringLiteral("logic"), {0x9ebfe6f2u, QStringLiteral("1.2.0")}},
            {QStringLiteral("types"), {0xee453d23u, QStringLiteral("1.2.0")}}};
        QList<KitPart> parts;
        // Keeps the caller's order, which becomes the schema order that topLevelOrder() checks.
        for (const QString& n : names)
            parts << KitPart(n, all.value(n).first, all.value(n).second);
        return parts;
    }

    // Loads a device schema from the named sample kits and builds the tree over it. The tests add
    // their extra kits before this call. Call it once per test, or drop the earlier model first,
    // because replacing m_device destroys the device that the earlier model points to.
    std::unique_ptr<KitManagementTreeModel> buildModel(const QStringList& deviceKits)
    {
        m_device = std::make_unique<TreeDeviceData>(folder());
        // A schema that cannot be loaded gives null, so callers check the model before using it.
        if (!m_device->load(sampleParts(deviceKits)))
            return nullptr;
        auto model = std::make_unique<KitManagementTreeModel>(m_device.get());
        model->initKitTree();
        return model;
    }

    // Reads only the top level: rowCount() without a parent does not count the dependency rows
    // below each kit.
    static QStringList topNames(KitManagementTreeModel* model)
    {
        QStringList names;
        for (int i = 0; i < model->rowCount(); ++i)
            names << model->index(i, 0).data().toString();
        return names;
    }
    // Reads the texts from the kit's data and not through an index. The places are name, manage
    // choice, version, checksum and size. An unknown kit gives an empty list, and reading that
    // with value() gives an empty string instead of a crash.
    static QStringList rowTexts(KitManagementTreeModel* model, const QString& name)
    {
        KitManagementData* d = model->container()->kitData(name);
        return d ? d->texts : QStringList();
    }
    // Finds the row by its text in column 0 and returns the cell of that row in the wanted column,
    // or an invalid index when no top-level row has the name.
    static QModelIndex rowIndex(KitManagementTreeModel* model, const QString& name, int column = 0)
    {
        for (int i = 0; i < model->rowCount(); ++i) {
            if (model->index(i, 0).data().toString() == name)
                return model->index(i, column);
        }
        return QModelIndex();
    }

private slots:
    void init()
    {
        m_app = std::make_unique<TestAppDir>();
        m_data = std::make_unique<QTemporaryDir>();
        QDir().mkpath(folder());
        QVERIFY(copyPath(appDataFolder() + QStringLiteral("/kits"), folder()));
        QVERIFY(copyPath(appDataFolder() + QStringLiteral("/manifests"), folder()));
        // Of the platform data just this one manifest is copied, to the same relative path in the
        // test folder.
        const QString platform = QStringLiteral("platforms/db/zel/simvex/1.0.0/.par/platformManifest.xml");
        QVERIFY(writeBytes(QDir(folder()).filePath(platform), readBytes(QDir(appDataFolder()).filePath(platform))));
        m_ui = std::make_unique<UiAnswers>();
    }
    void cleanup()
    {
        // Takes things down in the reverse order of their making, so the device is gone before the
        // folder it reads is deleted.
        m_ui.reset();
        m_device.reset();
        m_data.reset();
        m_app.reset();
    }

    // Schema kits first in schema order, then the other supported kits by
    // name, then the kits without a supported part.
    void topLevelOrder()
    {
        addKit(QStringLiteral("zeta"), 0x21, QStringLiteral("1.0"), QStringLiteral("sys 1.0+"));
        addKit(QStringLiteral("alpha"), 0x22, QStringLiteral("1.0"), QStringLiteral("sys 1.0+"));
        // The last argument marks the kit as having natives. That is its only difference from
        // alpha and zeta besides name and checksum, and it makes the kit unsupported.
        addKit(QStringLiteral("native"), 0x23, QStringLiteral("1.0"), QStringLiteral("sys 1.0+"), true);
        auto model = buildModel({QStringLiteral("sys"), QStringLiteral("sox"), QStringLiteral("platSimvex"),
                                 QStringLiteral("math")});
        QVERIFY(model);
        // The four device kits keep the order given to buildModel(), with sox before platSimvex.
        // The rest, alpha to zeta, are sorted by name and include sample kits such as func and
        // ondrixZel that are not on the device. The unsupported kit comes last although its name
        // would sort before ondrixZel.
        QCOMPARE(topNames(model.get()),
                 (QStringList{QStringLiteral("sys"), QStringLiteral("sox"), QStringLiteral("platSimvex"),
                              QStringLiteral("math"), QStringLiteral("alpha"), QStringLiteral("func"),
                              QStringLiteral("logic"), QStringLiteral("ondrixZel"), QStringLiteral("types"),
                              QStringLiteral("zeta"),
                              QStringLiteral("native")}));
        QCOMPARE(model->unsupportedKitNames(), QStringList{QStringLiteral("native")});
        QCOMPARE(model->columnCount(), 5);
        QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Latest Version"));
        // Dependency rows below each kit.
        const QModelIndex math = rowIndex(model.get(), QStringLiteral("math"));
        QCOMPARE(model->rowCount(math), 1);
        QCOMPARE(model->index(0, 0, math).data().toString(), QStringLiteral("sys"));
        QCOMPARE(model->parent(model->index(0, 0, math)), math);

        // Rows and their marks.
        QCOMPARE(rowTexts(model.get(), QStringLiteral("math")),
                 (QStringList{QStringLiteral("math"), QStringLiteral("Keep 1.2.0"), QStringLiteral("1.2.0"),
                              QStringLiteral("781db6f9"), rowTexts(model.get(), QStringLiteral("math")).value(4)}));
        // The size depends on the sample file, so only its unit is tested. The comparison above
        // puts the row's own fifth text in that place and so really checks the first four.
        QVERIFY(rowTexts(model.get(), QStringLiteral("math")).value(4).endsWith(QLatin1String("KB"))
                || rowTexts(model.get(), QStringLiteral("math")).value(4).endsWith(QLatin1String("bytes")));
        // A supported kit that is not on the device starts without a choice, so its manage text is
        // empty.
        QCOMPARE(rowTexts(model.get(), QStringLiteral("alpha")).value(1), QString());
        // An unsupported row has four texts and no size.
        QCOMPARE(rowTexts(model.get(), QStringLiteral("native")),
                 (QStringList{QStringLiteral("native"), QStringLiteral("Not Supported"), QStringLiteral("Not Supported"),
                              QStringLiteral("Not Supported")}));
        const QModelIndex native = rowIndex(model.get(), QStringLiteral("native"));
        // Without ItemIsEnabled the row can be selected but neither checked nor edited by the
        // user.
        QCOMPARE(model->flags(native), Qt::ItemIsSelectable);
        QCOMPARE(native.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::gray));
        QCOMPARE(model->flags(rowIndex(model.get(), QStringLiteral("math"), 1)),
                 Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
        // The manage cell can be edited only while the kit is checked: math is on the device,
        // alpha is not.
        QCOMPARE(model->flags(rowIndex(model.get(), QStringLiteral("alpha"), 1)),
                 Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        QCOMPARE(rowIndex(model.get(), QStringLiteral("math")).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(model->selectedKitParts().size(), 4);
    }

    // Versions chosen in the "Manage" column and the texts they give.
    void rowTextsFollowTheChoice()
    {
        // This file is 500 seconds old and the 1.1.0 one only 100, so the order checked below
        // shows that the version counts before the file time.
        addKit(QStringLiteral("math"), 0x31, QStringLiteral("1.3.0"), QStringLiteral("sys 1.0+"), false, 500);
        addKit(QStringLiteral("math"), 0x32, QStringLiteral("1.1.0"), QStringLiteral("sys 1.0+"));
        addKit(QStringLiteral("alpha"), 0x41, QStringLiteral("2.0"), QStringLiteral("sys 1.0+"));
        auto model = buildModel({QStringLiteral("sys"), QStringLiteral("sox"), QStringLiteral("platSimvex"),
                                 QStringLiteral("math")});
        QVERIFY(model);
        KitManagementData* math = model->container()->kitData(QStringLiteral("math"));
        // The two added parts and the 1.2.0 sample, highest version first. The part on the device
        // is therefore at index 1.
        QCOMPARE(math->candidates.size(), 3);
        QCOMPARE(math->candidates.first()->version().toString(), QStringLiteral("1.3.0"));
        QCOMPARE(math->currentIndex(), 1);
        // The edit data is a string list: the current index as text, then one
        // "choice,checksum,time" entry per candidate. Three candidates give four strings, and
        // candidate i sits at position i + 1.
        const QStringList choices = rowIndex(model.get(), QStringLiteral("math"), 1).data(Qt::EditRole).toStringList();
        QCOMPARE(choices.size(), 4);
        QCOMPARE(choices.first(), QStringLiteral("1"));
        QVERIFY(choices.at(1).startsWith(QLatin1String("Upgrade to 1.3.0,00000031,")));
        QVERIFY(choices.at(2).startsWith(QLatin1String("Keep 1.2.0,781db6f9,")));
        QVERIFY(choices.at(3).startsWith(QLatin1String("Downgrade to 1.1.0,00000032,")));

        // In the checks below, the first argument is false while the selection has a problem and
        // the second is true while it differs from the device.
        QSignalSpy state(model.get(), &KitManagementTreeModel::dependencyStateChanged);
        // No role is given, so setData() uses its default, the edit role, and the value is a
        // candidate index: 0 picks 1.3.0.
        QVERIFY(model->setData(rowIndex(model.get(), QStringLiteral("math"), 1), 0));
        QCOMPARE(rowTexts(model.get(), QStringLiteral("math")).value(1), QStringLiteral("Upgrade to 1.3.0"));
        QCOMPARE(rowTexts(model.get(), QStringLiteral("math")).value(3), QStringLiteral("00000031"));
        QCOMPARE(state.last().at(1).toBool(), true);
        QVERIFY(model->setData(rowIndex(model.get(), QStringLiteral("math"), 1), 2));
        QCOMPARE(rowTexts(model.get(), QStringLiteral("math")).value(1), QStringLiteral("Downgrade to 1.1.0"));
        // An index outside the candidates clears the choice.
        QVERIFY(model->setData(rowIndex(model.get(), QStringLiteral("math"), 1), 7));
        QCOMPARE(rowTexts(model.get(), QStringLiteral("math")).mid(1, 3),
                 (QStringList{QString(), QStringLiteral("Kit Missing"), QStringLiteral("Kit Missing")}));
        // The device still needs math, so a cleared choice makes the whole state invalid, and the
        // row turns red and bold.
        QCOMPARE(state.last().at(0).toBool(), false);
        const QModelIndex mathRow = rowIndex(model.get(), QStringLiteral("math"));
        QCOMPARE(mathRow.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
        QVERIFY(mathRow.data(Qt::FontRole).value<QFont>().bold());
        // With no part chosen the leading index is -1, though the candidates can still be offered.
        QCOMPARE(rowIndex(model.get(), QStringLiteral("math"), 1).data(Qt::EditRole).toStringList().first(),
                 QStringLiteral("-1"));

        // Checking a new kit installs its best fit; reset brings everything back.
        QVERIFY(model->setData(rowIndex(model.get(), QStringLiteral("alpha")), Qt::Checked, Qt::CheckStateRole));
        // The verb is "Install" because alpha is not on the device, where math gets Keep, Upgrade
        // or Downgrade.
        QCOMPARE(rowTexts(model.get(), QStringLiteral("alpha")).value(1), QStringLiteral("Install 2.0"));
        model->resetKitTree();
        QCOMPARE(state.last().at(0).toBool(), true);
        QCOMPARE(state.last().at(1).toBool(), false);
        QCOMPARE(rowTexts(model.get(), QStringLiteral("math")).value(1), QStringLiteral("Keep 1.2.0"));
        // Picks the highest version again for math, this time without naming an index.
        model->upgradeToLatest();
        QCOMPARE(rowTexts(model.get(), QStringLiteral("math")).value(1), QStringLiteral("Upgrade to 1.3.0"));
        QCOMPARE(state.last().at(1).toBool(), true);
        // Unchecking a kit keeps its part but takes it off the list.
        QVERIFY(model->setData(rowIndex(model.get(), QStringLiteral("math")), Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(rowTexts(model.get(), QStringLiteral("math")).value(1), QString());
        // Four device kits less math leaves three. Alpha does not count, because resetKitTree()
        // undid its installation.
        QCOMPARE(model->selectedKitParts().size(), 3);
    }

    // The "Manage" editor: a combo box over a three-column list of the
    // candidates; picking an entry writes its index back.
    void delegateEditsTheChoice()
    {
        addKit(QStringLiteral("math"), 0x31, QStringLiteral("1.3.0"), QStringLiteral("sys 1.0+"));
        auto model = buildModel({QStringLiteral("sys"), QStringLiteral("math")});
        QVERIFY(model);
        KitManagementDelegate delegate;
        QWidget host;
        const QModelIndex manage = rowIndex(model.get(), QStringLiteral("math"), 1);
        // The editor is a child of host but also owned here. It is declared after host, so it is
        // destroyed first and host does not delete it a second time.
        std::unique_ptr<QWidget> editor(delegate.createEditor(&host, QStyleOptionViewItem(), manage));
        auto* combo = qobject_cast<QComboBox*>(editor.get());
        QVERIFY(combo);
        delegate.setEditorData(combo, manage);
        auto* list = qobject_cast<QTreeWidget*>(combo->view());
        QVERIFY(list);
        QCOMPARE(list->columnCount(), 3);
        QCOMPARE(list->headerItem()->text(2), QStringLiteral("Timestamp"));
        // Two candidates: the added 1.3.0 and the 1.2.0 sample. The leading index of the edit data
        // is not shown as an entry.
        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("Upgrade to 1.3.0"));
        QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("00000031"));
        QVERIFY(!list->topLevelItem(0)->text(2).isEmpty());
        // The combo box opens on the part now in use, "Keep 1.2.0" at index 1.
        QCOMPARE(combo->currentIndex(), 1);
        QSignalSpy closed(&delegate, &QAbstractItemDelegate::closeEditor);
        combo->setCurrentIndex(0);
        // wait() counts only signals that arrive while it runs its event loop, so the delegate has
        // to close the editor after setCurrentIndex() has returned, not from within it.
        QVERIFY(closed.wait(1000));
        // No view is attached here to react to closeEditor, so the test writes the choice back
        // itself.
        delegate.setModelData(combo, model.get(), manage);
        QCOMPARE(rowTexts(model.get(), QStringLiteral("math")).value(1), QStringLiteral("Upgrade to 1.3.0"));
        // Other columns use the standard editor.
        QVERIFY(!qobject_cast<QComboBox*>(std::unique_ptr<QWidget>(delegate.createEditor(
            &host, QStyleOptionViewItem(), rowIndex(model.get(), QStringLiteral("math"), 2))).get()));
    }

    // Equal versions: the newer file comes first among the candidates, and
    // the latest-part search gives it too (a kit just rebuilt, not the build
    // before it).
    void candidateOrder()
    {
        // The older build is added first, so the expected order cannot come from the order of
        // adding. The 0.9 part has the newest file of the three and must still come last.
        addKit(QStringLiteral("alpha"), 0x52, QStringLiteral("1.0"), QStringLiteral("sys 1.0+"), false, 5000);
        addKit(QStringLiteral("alpha"), 0x51, QStringLiteral("1.0"), QStringLiteral("sys 1.0+"), false, 10);
        addKit(QStringLiteral("alpha"), 0x50, QStringLiteral("0.9"), QStringLiteral("sys 1.0+"), false, 1);
        auto model = buildModel({QStringLiteral("sys")});
        QVERIFY(model);
        KitManagementData* alpha = model->container()->kitData(QStringLiteral("alpha"));
        QCOMPARE(alpha->candidates.size(), 3);
        // Expected order: 0x51 (1.0, 10 seconds old), 0x52 (1.0, 5000 seconds old), 0x50 (0.9, 1
        // second old).
        QCOMPARE(alpha->candidates.at(0)->checksum(), 0x51u);
        QCOMPARE(alpha->candidates.at(1)->checksum(), 0x52u);
        QCOMPARE(alpha->candidates.at(2)->checksum(), 0x50u);
        // The order is total: two parts compare the same way both ways round.
        for (const KitPart* a : alpha->candidates)
            for (const KitPart* b : alpha->candidates)
                QVERIFY(!(KitManagementTreeModel::candidateLessThan(a, b, alpha)
                          && KitManagementTreeModel::candidateLessThan(b, a, alpha)));
        const QList<const KitPart*> parts = model->kitParts(QStringLiteral("alpha"), false);
        // The search works on its own list of parts, so it is checked apart from the candidates.
        // Both must settle on 0x51.
        const KitPart* latest = model->findLatestKitPart(parts, false);
        QCOMPARE(latest->version().toString(), QStringLiteral("1.0"));
        QCOMPARE(latest->checksum(), 0x51u);
    }

    // Checking a kit whose dependencies are not on the device asks to add
    // them; a dependency without any local part is reported missing. Manifests
    // that depend on each other do not expand without end.
    void dependencies()
    {
        // Alpha and beta need each other, which makes the circle. Needy depends on ghost, for
        // which no kit or manifest is written.
        addKit(QStringLiteral("alpha"), 0x61, QStringLiteral("1.0"), QStringLiteral("sys 1.0+;beta 1.0+"));
        addKit(QStringLiteral("beta"), 0x62, QStringLiteral("1.0"), QStringLiteral("sys 1.0+;alpha 1.0+"));
        addKit(QStringLiteral("needy"), 0x63, QStringLiteral("1.0"), QStringLiteral("sys 1.0+;ghost 1.0+"));
        auto model = buildModel({QStringLiteral("sys"), QStringLiteral("platSimvex")});
        QVERIFY(model);
        const QModelIndex alpha = rowIndex(model.get(), QStringLiteral("alpha"));
        QVERIFY(alpha.isValid());
        // Checks only that there are dependency rows, not how deep a circular pair is shown.
        QVERIFY(model->rowCount(alpha) >= 1);

        // Set before the kit is checked, because the question comes up during setData().
        m_ui->answerYes = true;
        QVERIFY(model->setData(alpha, Qt::Checked, Qt::CheckStateRole));
        // Exactly one question: sys is already on the device and is not mentioned, and beta's own
        // need for alpha does not lead to a second prompt.
        QCOMPARE(m_ui->titles(), QStringList{QStringLiteral("Install dependency ?")});
        QCOMPARE(m_ui->messages.first().text, QStringLiteral("Do you want to install kits(beta) depended by this kit ?"));
        QVERIFY(model->container()->kitData(QStringLiteral("beta"))->checked);

        // Clears the first prompt so that the next comparison sees only what needy causes.
        m_ui->messages.clear();
        QSignalSpy state(model.get(), &KitManagementTreeModel::dependencyStateChanged);
        QVERIFY(model->setData(rowIndex(model.get(), QStringLiteral("needy")), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(m_ui->titles(), QStringList{QStringLiteral("Dependency Missing")});
        QCOMPARE(m_ui->messages.first().text, QStringLiteral("Can not find dependency kits ghost."));
        QCOMPARE(state.last().at(0).toBool(), false);
        // The kit stays marked as not valid after the message, which is what makes the reported
        // state false.
        QVERIFY(!model->container()->kitData(QStringLiteral("needy"))->valid);
    }

    // The kit list limits: 255 kits, 500 name characters, 419 version
    // characters; the character limits only without version fragments.
    void limits_data()
    {
        // Counts only the added kits. The three device kits come on top, so 252 gives 255 in all.
        QTest::addColumn<int>("kits");
        // For the two name limit lengths, 28 and 29, this also selects the total that limits()
        // aims at: 499 or 500.
        QTest::addColumn<int>("nameLength");
        QTest::addColumn<QString>("verFragment");
        QTest::addColumn<QString>("message");
        // Three sample kits (sys 8, sox 8, platSimvex 15 with the 5 added) are on the device.
        QTest::newRow("names 499 pass") << 14 << 28 << "0" << "";
        // A sum of exactly 500 already fails, so 499 is the largest that passes.
        QTest::newRow("names 500 fail") << 14 << 29 << "0" << "Your combine kits name have exceeded the max character count 500.";
        QTest::newRow("fragments skip the name limit") << 14 << 29 << "1" << "";
        QTest::newRow("absent pair skips it too") << 14 << 29 << "" << "";
        // The fragment value matters here: 252 names would go far beyond 500 characters, and the
        // name limit would hide the one being tested.
        QTest::newRow("255 kits pass") << 252 << 3 << "1" << "";
        QTest::newRow("256 kits fail") << 253 << 3 << "1" << "The installed kits can not be more than 255";
    }
    void limits()
    {
        QFETCH(int, kits);
        QFETCH(int, nameLength);
        QFETCH(QString, verFragment);
        QFETCH(QString, message);
        // The name sum: 31 for the device kits, then (length + 5) per kit;
        // the last kit's name makes up the difference.
        int sum = 31;
        QStringList names;
        for (int i = 0; i < kits; ++i) {
            int length = nameLength;
            // With 28, thirteen kits add 33 each to 31, giving 460, so the last name gets 499 -
            // 460 - 5 = 34 characters. With 29 the sum is 473 and the last name gets 22, for a
            // total of 500. The rows with short names test the kit count and skip this.
            if (nameLength > 20 && i == kits - 1)
                length = (nameLength == 28 ? 499 : 500) - sum - 5;
            // Three padded digits keep the names distinct and in number order, up to k252 in the
            // largest row.
            QString name = QStringLiteral("k%1").arg(i, 3, 10, QLatin1Char('0'));
            // "k000" already has four characters, so a wanted length of 3 would give a negative
            // count. qMax turns that into no padding.
            name += QString(qMax(0, length - int(name.size())), QLatin1Char('x'));
            names << name;
            sum += int(name.size()) + 5;
            addKit(name, quint32(0x1000 + i), QStringLiteral("1"), QStringLiteral("sys 1.0+"));
        }
        auto model = buildModel({QStringLiteral("sys"), QStringLiteral("sox"), QStringLiteral("platSimvex")});
        QVERIFY(model);
        // An empty value in the table means that the pair is left out altogether, which is a
        // different case from the value "0".
        if (!verFragment.isEmpty())
            m_device->pairs.insert(QStringLiteral("verFragment"), verFragment);
        // Each name has a single part, so value(0) is that part. qAsConst keeps the loop from
        // detaching the list.
        for (const QString& name : qAsConst(names))
            model->installKitPart(model->kitParts(name, true).value(0));
        QString text;
        // isValid() writes its reason into text. An empty message in the table stands for a valid
        // list, and then text has to stay empty too.
        QCOMPARE(model->isValid(&text), message.isEmpty());
        QCOMPARE(text, message);
    }

    // The plan of applyData: kits to remove, install, update, or the reasons
    // an application cannot be uploaded.
    void applyData_data()
    {
        // Each entry is "name:checksum", the kits the application wants. They are compared with
        // the sys, sox, platSimvex and math on the device.
        QTest::addColumn<QStringList>("appKits");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("plan");
        const QString head = QStringLiteral("To upload the new app, following changes need to be taken:");
        const QString tail = QStringLiteral("\n\n\nPlease review the changes below, you can modify it further.\n"
                                            "Click 'Apply' button to apply the changes; Click 'Cancel' button to cancel "
                                            "and close the window.");
        // Nothing differs, so the plan is the opening and closing text with no section between.
        // The newer sox 1.3.0 in the folder must not be suggested.
        QTest::newRow("same kits") << QStringList{"sys:9e2f289b", "sox:fb0ff88b", "platSimvex:ee0711e6", "math:781db6f9"}
                                   << true << head + tail;
        // One case of each change: math is not in the list and is removed, logic is new, and sox
        // is wanted with another checksum.
        QTest::newRow("removed, installed and updated")
            << QStringList{"sys:9e2f289b", "sox:00000071", "platSimvex:ee0711e6", "logic:9ebfe6f2"}
            << true
            << head + "\n\n\n  Kits need to be removed: \n    math\n\n\n  Kits need to be installed: \n    logic-9ebfe6f2"
                   "\n\n\n  Kits need to be updated: \n    from sox-fb0ff88b to sox-00000071" + tail;
        // Two kinds of missing part: no file at all exists for ghost, while math is on the device
        // and has a local kit, only not with checksum 00000098. The wording differs between them.
        QTest::newRow("not found") << QStringList{"sys:9e2f289b", "sox:fb0ff88b", "platSimvex:ee0711e6", "ghost:00000099",
                                                  "math:00000098"}
                                   << false
                                   << "Can not upload this app because:\n\n\n  Kits can not be found: \n"
                                      "    ghost-00000099\n    kit math-00000098 is missing";
        // The file for native exists, but the kit is unsupported, so it is reported under its own
        // heading and not as missing.
        QTest::newRow("not supported") << QStringList{"sys:9e2f289b", "sox:fb0ff88b", "platSimvex:ee0711e6", "native:00000072"}
                                       << false
                                       << "Can not upload this app because:\n\n\n  Kits needed but are not supported: \n"
                                          "    native-00000072";
    }
    void applyData()
    {
        QFETCH(QStringList, appKits);
        QFETCH(bool, ok);
        QFETCH(QString, plan);
        // These kits are added for every row, so each plan is also checked against parts that its
        // application does not ask for.
        addKit(QStringLiteral("sox"), 0x71, QStringLiteral("1.3.0"), QStringLiteral("sys 1.0+"));
        addKit(QStringLiteral("native"), 0x72, QStringLiteral("1.0"), QStringLiteral("sys 1.0+"), true);
        // Known by their manifests only: no kit file in the data folder.
        addKit(QStringLiteral("ghost"), 0x99, QStringLiteral("1.0"), QStringLiteral("sys 1.0+"), false, 1, false);
        addKit(QStringLiteral("math"), 0x98, QStringLiteral("1.0"), QStringLiteral("sys 1.0+"), false, 1, false);
        auto model = buildModel({QStringLiteral("sys"), QStringLiteral("sox"), QStringLiteral("platSimvex"),
                                 QStringLiteral("math")});
        QVERIFY(model);

        QString schema;
        // Turns "sox:00000071" into a schema line with that name and checksum. Only the schema
        // part of the application varies between the rows.
        for (const QString& entry : appKits) {
            const QStringList parts = entry.split(QLatin1Char(':'));
            schema += QStringLiteral("  <kit name='%1' checksum='%2'/>\n").arg(parts.first(), parts.last());
        }
        const QByteArray sax = QStringLiteral("<?xml version='1.0'?>\n<sedonaApp>\n<schema>\n%1</schema>\n"
                                              "<app>\n  <prop name=\"appName\" val=\"t\"/>\n</app>\n<links>\n</links>\n"
                                              "</sedonaApp>\n")
                                   .arg(schema)
                                   .toUtf8();
        QVERIFY(writeBytes(m_data->filePath(QStringLiteral("app.sax")), sax));
        std::unique_ptr<Sax> app(Sax::fromFile(m_data->filePath(QStringLiteral("app.sax"))));
        QVERIFY(app);
        // Starts as the opposite of the expected value, so the test fails if applyData() leaves it
        // unwritten.
        bool result = !ok;
        const QString text = model->applyData(app.get(), m_device.get(), &result);
        QCOMPARE(text, plan);
        QCOMPARE(result, ok);
        // The plan is also carried out in the tree, not just described: math loses its check,
        // logic gains one and sox switches to part 0x71. The tag is compared as a QByteArray so
        // that its text counts and not its address.
        if (QTest::currentDataTag() == QByteArray("removed, installed and updated")) {
            QVERIFY(!model->container()->kitData(QStringLiteral("math"))->checked);
            QVERIFY(model->container()->kitData(QStringLiteral("logic"))->checked);
            QCOMPARE(model->container()->kitData(QStringLiteral("sox"))->selectedPart->checksum(), 0x71u);
        }
    }
};

// With the widgets module in use this creates a QApplication, which the combo box and the host
// widget in delegateEditsTheChoice() need.
QTEST_MAIN(TestKitTree)
#include "tst_kit_tree.moc"
