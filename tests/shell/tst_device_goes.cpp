// The device goes or changes under the user: each row starts an operation
// in the real window, then the controller is stopped (the Simvex program
// paused with SIGSTOP) or the user answers a question, and the row checks
// that nothing was done on the device from data not read or before the
// answer, that no local edit was lost, and that the message names the
// device (name, host and port) and what did not happen.

#include "shell_test_support.h"

#include "app_paths.h"
#include "app_tree_items.h"
#include "app_tree_model.h"
#include "component_loader.h"
#include "device_mediator.h"
#include "graphic_scene.h"
#include "graphic_view.h"
#include "gx_doc.h"
#include "gx_lib_db.h"
#include "i_custom_view.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "main_window.h"
#include "sedona_proxy.h"
#include "settings.h"
#include "sox_server.h"
#include "value.h"
#include "wiresheet_host_adapter.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/types.h>

using namespace ShellTest;

namespace {

const QString ShippedData = QStringLiteral(ZEL_APP_DIR "/sedona");

// The shipped application with a folder in "play" whose one block was given
// a value other than its default: /play/Folder/inner, out 2.5.
QByteArray testApplication()
{
    QFile shipped(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"));
    if (!shipped.open(QIODevice::ReadOnly))
        return {};
    QString sax = QString::fromUtf8(shipped.readAll());
    const int play = sax.indexOf(QStringLiteral("<comp name=\"play\" id=\"10\""));
    if (play < 0)
        return {};
    const int afterMeta = sax.indexOf(QStringLiteral("/>"), play) + 2;
    sax.insert(afterMeta, QStringLiteral("\n    <comp name=\"Folder\" id=\"21\" type=\"sys::Folder\">"
                                         "\n      <prop name=\"meta\" val=\"184549377\"/>"
                                         "\n      <comp name=\"inner\" id=\"22\" type=\"types::ConstFloat\">"
                                         "\n        <prop name=\"meta\" val=\"50397185\"/>"
                                         "\n        <prop name=\"out\" val=\"2.5\"/>"
                                         "\n      </comp>"
                                         "\n    </comp>"));
    return sax.toUtf8();
}

// The Simvex program serving an application from a folder of its own, on a
// free loopback port; it can be paused and is ended by its process id.
class SimvexProgram
{
public:
    bool start(const QString& folder, QString* error)
    {
        m_process.setProgram(QStringLiteral(ZEL_APP_DIR "/Simvex/Simvex"));
        m_process.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--dir"), folder,
                                QStringLiteral("--data"), ShippedData, QStringLiteral("en-US")});
        m_process.start();
        if (!m_process.waitForStarted(5000) || !m_process.waitForReadyRead(10000)) {
            *error = QStringLiteral("Simvex did not start: ") + m_process.errorString();
            return false;
        }
        const QString line = QString::fromLocal8Bit(m_process.readAllStandardOutput()).trimmed();
        m_port = quint16(line.section(QLatin1Char(':'), -1).toUInt());
        if (!line.startsWith(QLatin1String("Simvex listening on 127.0.0.1:")) || m_port == 0 || m_port == 1876) {
            *error = QStringLiteral("Simvex said: ") + line;
            return false;
        }
        return true;
    }
    ~SimvexProgram() { stop(); }
    void pause() { ::kill(pid_t(m_process.processId()), SIGSTOP); }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // A paused program ends at once on SIGKILL; nothing it holds is
        // written afterwards.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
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
                m_texts << dialog->metaObject()->className();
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

QMessageBox::StandardButton saveEverything(const QString& text)
{
    if (text.startsWith(QLatin1String("Save changes of device")))
        return QMessageBox::Yes;
    if (text.contains(QLatin1String("These pages have unsaved edits")))
        return QMessageBox::Save;
    return QMessageBox::Ok;
}

bool dropComponentOn(AppTreeModel* model, quint16 dragged, IComponent* target)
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

// The component at the path with its properties read from the device.
IComponent* readComponent(ISedonaData* data, const QString& path)
{
    IComponent* found = nullptr;
    bool over = false;
    ComponentLoader loader(data);
    QObject::connect(&loader, &IComponentLoader::dataLoaded, [&](IComponent* c) {
        found = c;
        over = true;
    });
    QObject::connect(&loader, &IComponentLoader::dataLoadFailed, [&] { over = true; });
    loader.load(path, true, false);
    if (!QTest::qWaitFor([&over] { return over; }, 10000))
        return nullptr;
    return found;
}

} // namespace

class TestDeviceGoes : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Fixture> m_fixture;
    std::unique_ptr<QTemporaryDir> m_controller;

    void writeEntry(quint16 port, int entries = 1)
    {
        QSettings s;
        s.beginGroup(QStringLiteral("Projects/Recent"));
        s.beginWriteArray(QStringLiteral("hosts"));
        for (int i = 0; i < entries; ++i) {
            const QString desc = i == 0 ? QStringLiteral("sim") : QStringLiteral("sim%1").arg(i + 1);
            s.setArrayIndex(i);
            s.setValue("host", "127.0.0.1");
            s.setValue("protocol", "sox");
            s.setValue("port", QString::number(port));
            s.setValue("user", "admin");
            s.setValue("desc", desc);
            s.setValue("dataDir", ShippedData);
            s.setValue("rememberPass", true);
            m_fixture->store()->writePassword(hostPasswordKey("Projects/Recent", desc), "admin");
        }
        s.endArray();
        s.endGroup();
        // A stopped controller is noticed within about a second of the next
        // request.
        s.setValue(QStringLiteral("Communication/Sox/sendTimeOut"), 250);
        s.setValue(QStringLiteral("Communication/Sox/sendRetryTimes"), 2);
        s.sync();
    }

    static DeviceMediator* openDevice(MainWindow& w, const QString& desc, int devices)
    {
        w.openDevice("Projects/Recent", desc);
        const bool shown = QTest::qWaitFor(
            [&w, devices] {
                const QList<DeviceMediator*> all = w.deviceMediators();
                return all.size() == devices && w.currentMediator() && w.currentMediator()->navTree();
            },
            10000);
        if (!shown)
            return nullptr;
        DeviceMediator* m = w.currentMediator();
        m->loadAllData();
        ISedonaData* data = m->deviceData();
        return QTest::qWaitFor([data] { return data->component(22) && data->component(18); }, 10000) ? m : nullptr;
    }

    QString writeApplication()
    {
        const QString sax = m_controller->filePath(QStringLiteral("app.sax"));
        QFile app(sax);
        if (!app.open(QIODevice::WriteOnly))
            return {};
        app.write(testApplication());
        return sax;
    }

    static QByteArray readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void init()
    {
        m_fixture = std::make_unique<Fixture>();
        QVERIFY(QDir().mkpath(m_fixture->filePath(QStringLiteral("graphics/libs/general"))));
        QVERIFY(QFile::copy(QStringLiteral(ZEL_APP_DIR "/graphics/libs/general/basic.xml"),
                            m_fixture->filePath(QStringLiteral("graphics/libs/general/basic.xml"))));
        GxLibDB::instance()->load();
        registerBuiltInWorkspaceViews();
        m_controller = std::make_unique<QTemporaryDir>();
    }
    void cleanup()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_controller.reset();
        m_fixture.reset();
    }

    // The Simvex program is paused at the moment that matters.
    void operationWhileTheDeviceStops_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("pause");
        QTest::newRow("tree move out of an unread folder, device answers") << "move" << false;
        QTest::newRow("tree move out of an unread folder, device stopped") << "move" << true;
        QTest::newRow("save on close, device stopped") << "save" << true;
        QTest::newRow("page with unsaved edits, device stopped") << "page" << true;
    }
    void operationWhileTheDeviceStops()
    {
        QFETCH(QString, operation);
        QFETCH(bool, pause);
        const QString sax = writeApplication();
        QVERIFY(!sax.isEmpty());
        SimvexProgram simvex;
        QString error;
        QVERIFY2(simvex.start(m_controller->path(), &error), qPrintable(error));
        writeEntry(simvex.port());
        Answerer answers(saveEverything);
        auto window = std::make_unique<MainWindow>();
        MainWindow* w = window.get();
        // As the program names its window.
        w->setObjectName(QStringLiteral("ZelMainWindow"));
        w->resize(1200, 800);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QPointer<DeviceMediator> m = openDevice(*w, QStringLiteral("sim"), 1);
        QVERIFY(m);
        ISedonaData* data = m->deviceData();
        const QString device = QStringLiteral("127.0.0.1:%1").arg(simvex.port());
        const QByteArray saxBefore = readAll(sax);

        if (operation == QLatin1String("move")) {
            // The folder's sheet was never opened: its block's values were
            // never read.
            IComponent* inner = data->component(22);
            QVERIFY(!inner->isDataLoaded(Config) && !inner->isDataLoaded(Runtime));
            if (pause)
                simvex.pause();
            QVERIFY(dropComponentOn(m->navModel(), 22, data->component(10)));
            if (pause) {
                // Nothing is made from defaults: the move is given up and
                // said, naming the device.
                QTRY_VERIFY2_WITH_TIMEOUT(answers.saw(QStringLiteral("was not moved")),
                                          qPrintable(answers.texts().join(QLatin1Char('|'))), 15000);
                QVERIFY2(answers.saw(device) && answers.saw(QStringLiteral("/play/Folder/inner"))
                             && answers.saw(QStringLiteral("Nothing was changed on device")),
                         qPrintable(answers.texts().join(QLatin1Char('|'))));
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(data->componentByPath(QStringLiteral("/play/inner")), 10000);
                IComponent* moved = readComponent(data, QStringLiteral("/play/inner"));
                QVERIFY(moved);
                QCOMPARE(moved->lookupValue(QStringLiteral("out"))->toVariant().toDouble(), 2.5);
                QVERIFY(moved->position() != QPoint(0, 0));
                QVERIFY(!data->componentByPath(QStringLiteral("/play/Folder/inner")));
                QVERIFY2(answers.texts().isEmpty(), qPrintable(answers.texts().join(QLatin1Char('|'))));
            }
        } else if (operation == QLatin1String("save")) {
            m->navModel()->onAppChanged();
            simvex.pause();
            w->closeDevice(m);
            // The save did not happen, and that is said naming the device.
            QTRY_VERIFY_WITH_TIMEOUT(answers.saw(QStringLiteral("not saved")), 15000);
            QVERIFY2(answers.saw(device), qPrintable(answers.texts().join(QLatin1Char('|'))));
            const QStringList asked = answers.texts().filter(QStringLiteral("Save changes of device"));
            QVERIFY2(asked.size() == 1 && asked.first().contains(device), qPrintable(asked.join(QLatin1Char('|'))));
        } else if (operation == QLatin1String("page")) {
            const QDir graphics = graphicsDir(QStringLiteral("Recent/sim"));
            QVERIFY(graphics.mkpath(QStringLiteral(".")));
            const QString pagePath = graphics.filePath(QStringLiteral("page1.gr"));
            {
                QFile page(pagePath);
                QVERIFY(page.open(QIODevice::WriteOnly));
                page.write(GxDoc::defaultContent());
            }
            const QByteArray pageBefore = readAll(pagePath);
            m->openGraphicView(pagePath, true);
            auto* page = qobject_cast<GraphicView*>(m->currentGraphicView()->widget());
            QVERIFY(page && page->isViewFor(pagePath));
            page->graphicScene()->addGxObject(GxLibDB::instance()->widgetData(QStringLiteral("general.basic.Label")),
                                              QPointF(40, 40));
            QVERIFY(page->isModified());
            simvex.pause();
            // Any request now finds the device gone.
            m->getProxy()->onSaveApp();
            QTRY_VERIFY_WITH_TIMEOUT(!m, 15000);
            QVERIFY2(answers.saw(QStringLiteral("These pages have unsaved edits")) && answers.saw(device)
                         && answers.saw(QStringLiteral("page1")),
                     qPrintable(answers.texts().join(QLatin1Char('|'))));
            QVERIFY(readAll(pagePath) != pageBefore);
        }
        simvex.stop();
        // A paused controller wrote nothing.
        if (pause)
            QCOMPARE(readAll(sax), saxBefore);
    }
};

QTEST_MAIN(TestDeviceGoes)
#include "tst_device_goes.moc"
