#include "staging.h"

#include "kit_management_flow.h"

#include "idatagram_listener.h"
#include "isox_commander.h"
#include "logger.h"
#include "sedona_proxy.h"
#include "sox_commander.h"

#include <QCoreApplication>
#include <QHash>
#include <QMap>
#include <QTimer>
#include <QWidget>

namespace Staging {
namespace {
QString tr(const char* text) { return QCoreApplication::translate("Staging", text); }

const QString AppName = QStringLiteral("app.sab");
const QString AppStage = QStringLiteral("app.sab.stage");
const QString AppWriting = QStringLiteral("app.sab.writing");
const QString AppBackup = QStringLiteral("app.sab.bak");
const QString KitsName = QStringLiteral("kits.scode");
const QString KitsStage = QStringLiteral("kits.scode.stage");
const QString KitsWriting = QStringLiteral("kits.scode.writing");

// What a file on the controller holds, as far as its start goes.
enum Content { FormerApp, NewApp, FormerKits, NewKits, FormerBackup };
using Files = QMap<QString, Content>;

Files filesAfter(const Plan& plan, int done)
{
    Files files;
    files.insert(AppName, FormerApp);
    files.insert(KitsName, FormerKits);
    // The backup a save left: made with the kits the device runs.
    files.insert(AppBackup, FormerBackup);
    files.insert(AppWriting, NewApp);
    if (plan.withKits)
        files.insert(KitsWriting, NewKits);
    for (int i = 0; i < done && i < plan.steps.size(); ++i) {
        const Step& step = plan.steps.at(i);
        if (step.kind == Step::Save) {
            files.insert(AppBackup, files.value(AppName, FormerApp));
            files.insert(AppName, FormerApp);
        } else if (files.contains(step.from)) {
            files.insert(step.to, files.take(step.from));
        }
    }
    return files;
}

bool runs(const Plan& plan, Content app, Content kits)
{
    const bool newKits = kits == NewKits && plan.kitsChange;
    switch (app) {
    case FormerApp: return newKits ? plan.formerAppFitsNewKits : true;
    case FormerBackup: return !newKits;
    case NewApp: return newKits || !plan.kitsChange || plan.newAppFitsFormerKits;
    default: return false;
    }
}

Outcome classify(const Plan& plan, Content app, Content kits)
{
    const bool newKits = kits == NewKits && plan.kitsChange;
    if (app == NewApp)
        return newKits || !plan.kitsChange ? New : NewAppFormerKits;
    return newKits ? FormerAppNewKits : Former;
}
} // namespace

QString Step::inWords() const
{
    if (kind == Save)
        return tr("the save of the application");
    return tr("the rename of %1 to %2").arg(from, to);
}

bool fits(const QList<ControllerFiles::ImageKit>& appKits, const QList<ControllerFiles::ImageKit>& imageKits)
{
    // The image's kits are scanned once, in order; a kit of the same name
    // with another checksum refuses the application.
    int next = 0;
    for (const ControllerFiles::ImageKit& kit : appKits) {
        while (next < imageKits.size() && imageKits.at(next).name != kit.name)
            ++next;
        if (next == imageKits.size() || imageKits.at(next).checksum != kit.checksum)
            return false;
        ++next;
    }
    return true;
}

Plan plan(bool withKits, bool withSession, const QList<ControllerFiles::ImageKit>& deviceKits,
          const QList<ControllerFiles::ImageKit>& newKits, const QList<ControllerFiles::ImageKit>& newAppKits)
{
    Plan result;
    result.withKits = withKits;
    const QList<ControllerFiles::ImageKit> imageKits = newKits.isEmpty() ? newAppKits : newKits;
    // Neither file tells its kits: they are taken as the device's.
    result.kitsChange = withKits && !imageKits.isEmpty() && imageKits != deviceKits;
    // An application file that could not be read counts as fitting: the
    // order chosen then does not rely on its refusal.
    result.newAppFitsFormerKits = newAppKits.isEmpty() || fits(newAppKits, deviceKits);
    // The former application names the kits the device runs (a controller
    // saves its application with all its kits).
    result.formerAppFitsNewKits = fits(deviceKits, imageKits);
    const auto rename = [](const QString& from, const QString& to) { return Step{Step::Rename, from, to}; };
    if (!withKits || !result.kitsChange) {
        // The kits stay what they are: the new application runs with them.
        result.steps << rename(AppWriting, AppStage);
        if (withKits)
            result.steps << rename(KitsWriting, KitsStage);
    } else if (result.newAppFitsFormerKits) {
        // The new application would run on the former kits: it waits in
        // app.sab.bak, which the device loads once the new kits refuse its
        // former application, until the kits are staged.
        result.steps << rename(AppWriting, AppBackup) << rename(KitsWriting, KitsStage)
                     << rename(AppBackup, AppStage);
    } else {
        // The new application is refused by the former kits: staged first,
        // the device falls back to app.sab.bak, which the save makes its
        // running application.
        result.steps << Step{Step::Save, QString(), QString()} << rename(AppWriting, AppStage)
                     << rename(KitsWriting, KitsStage);
    }
    if (withSession)
        result.steps << rename(QStringLiteral("zel_session.xml.writing"), QStringLiteral("zel_session.xml"));
    return result;
}

Outcome outcome(const Plan& plan, int done)
{
    const Files files = filesAfter(plan, done);
    const Content kits = files.contains(KitsStage) ? files.value(KitsStage) : files.value(KitsName, FormerKits);
    if (files.contains(AppStage) || files.contains(AppName)) {
        const Content app = files.contains(AppStage) ? files.value(AppStage) : files.value(AppName);
        if (runs(plan, app, kits))
            return classify(plan, app, kits);
    }
    if (files.contains(AppBackup) && runs(plan, files.value(AppBackup), kits))
        return classify(plan, files.value(AppBackup), kits);
    return NoStart;
}

QString outcomeInWords(const Plan& plan, Outcome outcome)
{
    switch (outcome) {
    case Former:
        return plan.withKits ? tr("its former application with its former kits") : tr("its former application");
    case New: return plan.kitsChange ? tr("the new application with the new kits") : tr("the new application");
    case FormerAppNewKits: return tr("its former application with the new kits");
    case NewAppFormerKits: return tr("the new application with its former kits");
    case NoStart: break;
    }
    return tr("no application: it cannot load one");
}

QStringList stagedFiles(const Plan& plan, int done)
{
    const Files files = filesAfter(plan, done);
    QStringList staged;
    if (files.value(KitsStage, FormerKits) == NewKits)
        staged << tr("%1 (the new kits)").arg(KitsStage);
    if (files.value(AppStage, FormerApp) == NewApp)
        staged << tr("%1 (the new application)").arg(AppStage);
    if (files.value(AppBackup, FormerApp) == NewApp)
        staged << tr("%1 (the new application, which the device loads when it cannot run app.sab)").arg(AppBackup);
    return staged;
}

QString unansweredText(const Plan& plan, int index)
{
    // The caller has named the step.
    const QStringList before = stagedFiles(plan, index);
    const QStringList after = stagedFiles(plan, index + 1);
    QString text = before.isEmpty() ? tr("Nothing is staged on it") : tr("Staged on it: %1").arg(before.join(QStringLiteral(", ")));
    if (after != before)
        text += tr(", or, if it carried it out: %1").arg(after.isEmpty() ? tr("nothing") : after.join(QStringLiteral(", ")));
    const Outcome was = outcome(plan, index);
    const Outcome would = outcome(plan, index + 1);
    if (was == would)
        text += QStringLiteral(". ") + tr("At its next start it runs %1.").arg(outcomeInWords(plan, was));
    else
        text += QStringLiteral(". ")
            + tr("At its next start it runs %1, or %2 if it carried it out.")
                  .arg(outcomeInWords(plan, was), outcomeInWords(plan, would));
    return text;
}

QString stoppedText(const Plan& plan, int done)
{
    const QStringList staged = stagedFiles(plan, done);
    const QString start = tr("At its next start it runs %1.").arg(outcomeInWords(plan, outcome(plan, done)));
    if (staged.isEmpty())
        return tr("Nothing is staged on it.") + QLatin1Char(' ') + start;
    return tr("Staged on it: %1.").arg(staged.join(QStringLiteral(", "))) + QLatin1Char(' ') + start;
}

namespace {
QHash<QString, Pending>& pendings()
{
    static QHash<QString, Pending> map;
    return map;
}
} // namespace

void notePending(const QString& device, const Pending& pending)
{
    pendings().insert(device, pending);
    // Until it is put right no save goes to the device: app.sab.bak may
    // hold the new application its next start depends on.
    SedonaProxy::holdSaves(device, &pendings(),
                           tr("the staging that %1 left on it (%2) is neither completed nor taken back yet, and a "
                              "save now would replace app.sab.bak, on which its next start may depend; save it "
                              "again once the program has completed or taken back the staging, which it does when "
                              "the device answers (at the latest when the device is opened again)")
                               .arg(pending.command, pending.plan.withKits ? tr("a new application and kits")
                                                                           : tr("a new application")));
}

void clearPending(const QString& device)
{
    pendings().remove(device);
    SedonaProxy::releaseSaves(device, &pendings());
}
bool hasPending(const QString& device) { return pendings().contains(device); }

} // namespace Staging

// ---------------------------------------------------------------------------
// StagingRecovery

namespace {
int& recoveryTimeoutMs()
{
    static int ms = 30000;
    return ms;
}
QString rtr(const char* text) { return QCoreApplication::translate("StagingRecovery", text); }
} // namespace

void StagingRecovery::setReplyTimeout(int ms) { recoveryTimeoutMs() = ms; }

StagingRecovery::StagingRecovery(SedonaProxy* proxy, QObject* parent)
    : QObject(parent)
    , m_proxy(proxy)
{
    m_device = proxy ? proxy->toString() : QString();
    m_label = KitManagementFlow::deviceLabelOf(proxy);
    if (!proxy || !Staging::hasPending(m_device)) {
        QMetaObject::invokeMethod(this, [this] { finish(QString()); }, Qt::QueuedConnection);
        return;
    }
    m_pending = Staging::pendings().value(m_device);
    const Staging::Plan& plan = m_pending.plan;
    const int sent = m_pending.confirmed + (m_pending.uncertain ? 1 : 0);
    // A pair whose confirmed part already starts the new application is
    // completed (the step left unanswered is sent again); anything less is
    // taken back: each ".stage" file renamed back, last staged first.
    m_completing = Staging::outcome(plan, m_pending.confirmed) == Staging::New;
    if (m_completing) {
        for (int i = m_pending.confirmed; i < plan.steps.size(); ++i) {
            if (plan.steps.at(i).kind == Staging::Step::Rename)
                m_todo << plan.steps.at(i);
        }
    } else {
        for (int i = sent - 1; i >= 0; --i) {
            const Staging::Step& step = plan.steps.at(i);
            if (step.kind == Staging::Step::Rename && step.to.endsWith(QLatin1String(".stage")))
                m_todo << Staging::Step{Staging::Step::Rename, step.to,
                                        step.from == QLatin1String("app.sab.bak") ? step.from
                                                                                   : step.to.chopped(6) + QStringLiteral(".writing")};
        }
    }
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        LOG_ERROR() << "staging recovery: the device did not answer";
        finish(rtr("%1 did not answer while the program put right what %2 had staged on it; it tries again when the "
                   "device answers next.")
                   .arg(m_label, m_pending.command), false);
    });
    QMetaObject::invokeMethod(this, &StagingRecovery::next, Qt::QueuedConnection);
}

bool StagingRecovery::runFor(SedonaProxy* proxy, QWidget* parent)
{
    if (!proxy || !Staging::hasPending(proxy->toString()))
        return false;
    auto* recovery = new StagingRecovery(proxy, proxy);
    const QPointer<QWidget> window = parent ? parent->window() : nullptr;
    connect(recovery, &StagingRecovery::finished, qApp,
            [window](const QString& title, const QString& report, bool putRight) {
        if (report.isEmpty())
            return;
        KitManagementUi::showMessage(window.data(), putRight ? QMessageBox::Information : QMessageBox::Warning, title,
                                     report, QMessageBox::Ok);
    }, Qt::QueuedConnection);
    return true;
}

void StagingRecovery::next()
{
    if (m_finished)
        return;
    SoxCommander* commander = m_proxy ? m_proxy->getCommander() : nullptr;
    if (!commander) {
        finish(QString());
        return;
    }
    if (m_todo.isEmpty()) {
        Staging::clearPending(m_device);
        const QString command = m_pending.command;
        QString report;
        if (m_completing) {
            report = m_done.isEmpty()
                ? rtr("%1 answers again. %2 had staged the new application and kits on it without restarting it; "
                      "the staging is whole")
                      .arg(m_label, command)
                : rtr("%1 answers again. %2 had staged the new application and kits on it without restarting it; "
                      "the program completed the staging (%3)")
                      .arg(m_label, command, m_done.join(QStringLiteral(", ")));
            report += QStringLiteral(". ")
                + rtr("At its next start it runs %1.")
                      .arg(Staging::outcomeInWords(m_pending.plan, Staging::New));
        } else if (m_done.isEmpty()) {
            report = rtr("%1 answers again. Nothing that %2 staged is left on it: at its next start it runs %3.")
                         .arg(m_label, command, Staging::outcomeInWords(m_pending.plan, Staging::Former));
        } else {
            report = rtr("%1 answers again. The program took back what %2 had staged on it, as half a pair: %3. At "
                         "its next start it runs %4; run %2 again to make the change.")
                         .arg(m_label, command, m_done.join(QStringLiteral(", ")),
                              Staging::outcomeInWords(m_pending.plan, Staging::Former));
        }
        LOG_INFO() << "staging recovery:" << report;
        finish(report);
        return;
    }
    const Staging::Step step = m_todo.first();
    m_timer->start(recoveryTimeoutMs());
    if (!m_sourceRead) {
        // A controller's rename drops the target when the source is
        // missing: each file is read before it is renamed.
        LOG_INFO() << "staging recovery: is" << step.from << "on the device?";
        IFileTransfer* transfer = commander->createFileTransfer(QString(), step.from);
        m_missing = false;
        connect(transfer, &IFileTransfer::transferTerminated, this, [this] { m_missing = true; });
        connect(transfer, &IFileTransfer::transferDone, this, [this, transfer](const QByteArray&, bool completed) {
            transfer->disconnect(this);
            if (m_finished || !m_timer->isActive())
                return;
            m_timer->stop();
            if (!completed || m_missing) {
                if (!completed && !m_missing) {
                    finish(rtr("%1 did not send %2 while the program read what %3 had staged on it; it reads it again "
                               "when the device answers next.")
                               .arg(m_label, m_todo.first().from, m_pending.command),
                           false);
                    return;
                }
                m_todo.removeFirst();
            } else {
                m_sourceRead = true;
            }
            next();
        });
        transfer->get();
        return;
    }
    m_sourceRead = false;
    LOG_INFO() << "staging recovery: rename" << step.from << "to" << step.to;
    commander->fileRename(step.from, step.to,
                          new GeneralDatagramListener<StagingRecovery>(this, nullptr, &StagingRecovery::onResponded,
                                                                       &StagingRecovery::onError));
}

void StagingRecovery::onResponded(quint8, char cmd, const QByteArray&, IDatagramListener*)
{
    onAnswer(cmd == 'B');
}

void StagingRecovery::onError(quint8, IDatagramListener*) { onAnswer(false); }

void StagingRecovery::onAnswer(bool done)
{
    if (m_finished || !m_timer->isActive())
        return;
    m_timer->stop();
    const Staging::Step step = m_todo.takeFirst();
    // The file was read just before, so a refused rename is a refusal, not
    // a file that is not there: the staging stays pending as it is.
    if (!done) {
        LOG_ERROR() << "staging recovery: the device refused to rename" << step.from << "to" << step.to;
        finish(rtr("%1 refused to rename %2 to %3 while the program put right what %4 had staged on it; nothing more "
                   "was renamed, and it tries again when the device answers next.")
                   .arg(m_label, step.from, step.to, m_pending.command),
               false);
        return;
    }
    m_done << rtr("%1 renamed to %2").arg(step.from, step.to);
    next();
}

void StagingRecovery::finish(const QString& report, bool putRight)
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_timer)
        m_timer->stop();
    const QString title = !putRight ? rtr("Staging Not Put Right")
        : m_completing              ? rtr("Staging Completed")
                                    : rtr("Staging Taken Back");
    emit finished(title, report, putRight);
    deleteLater();
}
