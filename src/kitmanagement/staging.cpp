/*
 * Plans the renames that stage a new application and kits on a controller for its next start,
 * keeps track of how far they came, and puts an interrupted staging right. The planning half
 * replays a plan's steps on a small model of the device's files, and both the predicted start and
 * the texts for the user come from that replay. Progress is kept per device in memory and in the
 * settings, and saves are held back while a staging is pending. StagingRecovery reads the staged
 * files back, compares them with the record, then completes the staging or takes it back. It works
 * step by step on the event loop, from read() to decide() to next(), with finish() as the one way
 * to end.
 */
#include "staging.h"

#include "kit_management_flow.h"

#include "idatagram_listener.h"
#include "isedona_data.h"
#include "manifest/kit_part.h"
#include "isox_commander.h"
#include "logger.h"
#include "sedona_proxy.h"
#include "sox_commander.h"

#include <QCoreApplication>
#include <algorithm>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QMap>
#include <QTimer>
#include <QWidget>

namespace Staging {
namespace {
QString tr(const char* text) { return QCoreApplication::translate("Staging", text); }

// These are copied into StagedNames and WritingNames further down when the program starts. Objects
// of one source file are initialized in the order they are written, so these have to stay above
// those lists.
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

// Replays the first `done` steps on a map from file name to content. 0 gives the state before the
// first step, and a count beyond the plan stops at its end. For the plan app.sab.writing to
// app.sab.bak, kits.scode.writing to kits.scode.stage, app.sab.bak to app.sab.stage, `done` = 2
// leaves the former app.sab and kits.scode, the new application in app.sab.bak and the new kits in
// kits.scode.stage.
Files filesAfter(const Plan& plan, int done)
{
    Files files;
    files.insert(AppName, FormerApp);
    files.insert(KitsName, FormerKits);
    // The backup a save left: made with the kits the device runs.
    files.insert(AppBackup, FormerBackup);
    // The new files count as fully sent before the first step; the plan holds just the save and
    // the renames.
    files.insert(AppWriting, NewApp);
    if (plan.withKits)
        files.insert(KitsWriting, NewKits);
    for (int i = 0; i < done && i < plan.steps.size(); ++i) {
        const Step& step = plan.steps.at(i);
        if (step.kind == Step::Save) {
            // The backup takes what app.sab held before app.sab is written. From then on it counts
            // as FormerApp instead of FormerBackup, which matters to runs(): FormerApp may fit new
            // kits, FormerBackup is taken not to.
            files.insert(AppBackup, files.value(AppName, FormerApp));
            files.insert(AppName, FormerApp);
        } else if (files.contains(step.from)) {
            // take() removes the source and insert() overwrites the target, as a rename does. A
            // source the model does not know, such as the session file, changes nothing.
            files.insert(step.to, files.take(step.from));
        }
    }
    return files;
}

// Tells whether the device could load this application with these kits. A staged kits file counts
// as new only if the plan changes the kits; otherwise what ran before still runs. FormerBackup is
// refused with new kits whatever formerAppFitsNewKits says, since what that backup names is not
// known here. The kits contents fall to the default: they are no application.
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

// Names a pair that runs() has already accepted; it does not check the fit itself. FormerBackup
// counts as the former application.
Outcome classify(const Plan& plan, Content app, Content kits)
{
    const bool newKits = kits == NewKits && plan.kitsChange;
    if (app == NewApp)
        return newKits || !plan.kitsChange ? New : NewAppFormerKits;
    return newKits ? FormerAppNewKits : Former;
}
} // namespace

// A phrase to be put inside a sentence, so it has no capital and no full stop.
QString Step::inWords() const
{
    if (kind == Save)
        return tr("the save of the application");
    return tr("the rename of %1 to %2").arg(from, to);
}

// True when appKits appear in imageKits in the same order with equal checksums; other kits may lie
// between them. With equal checksums, an application of a, c fits an image of a, b, c: a matches
// at 0, b is skipped, c matches at 2. An application of c, a does not: after c the scan is at the
// end and a is not found. An empty appKits fits any image.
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
        // Step past the match, so that one kit of the image cannot answer for two of the
        // application.
        ++next;
    }
    return true;
}

// Orders the steps so that a staging broken off between two of them still leaves the device an
// application it can load, as far as the kit lists tell. An empty list stands for a file whose
// kits could not be read. The caller has to send the ".writing" files before the first step.
Plan plan(bool withKits, bool withSession, const QList<ControllerFiles::ImageKit>& deviceKits,
          const QList<ControllerFiles::ImageKit>& newKits, const QList<ControllerFiles::ImageKit>& newAppKits)
{
    Plan result;
    result.withKits = withKits;
    // The kits file speaks for itself; when it tells no kits, those the new application names
    // stand in for them. The comparison with the device's kits below includes their order, so the
    // same kits in another order count as a change.
    const QList<ControllerFiles::ImageKit> imageKits = newKits.isEmpty() ? newAppKits : newKits;
    // Neither file tells its kits: they are taken as the device's.
    result.kitsChange = withKits && !imageKits.isEmpty() && imageKits != deviceKits;
    // An application file that could not be read counts as fitting: the
    // order chosen then does not rely on its refusal.
    result.newAppFitsFormerKits = newAppKits.isEmpty() || fits(newAppKits, deviceKits);
    // The former application names the kits the device runs (a controller
    // saves its application with all its kits).
    result.formerAppFitsNewKits = fits(deviceKits, imageKits);
    // Both lists go into the record, so that a later recovery can tell from the kits the device
    // runs which pair it started. newKits stays empty when no kits are sent.
    result.formerKits = deviceKits;
    if (withKits)
        result.newKits = imageKits;
    const auto rename = [](const QString& from, const QString& to) { return Step{Step::Rename, from, to}; };
    if (!withKits || !result.kitsChange) {
        // The kits stay what they are: the new application runs with them.
        result.steps << rename(AppWriting, AppStage);
        // With unchanged kits the order of these two renames does not matter: runs() accepts the
        // former and the new application alike in between.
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
    // The session file goes last and is not part of the modelled files, so outcome() is the same
    // before and after this step.
    if (withSession)
        result.steps << rename(QStringLiteral("zel_session.xml.writing"), QStringLiteral("zel_session.xml"));
    return result;
}

namespace {
// Follows the device's start: staged files stand in for app.sab and kits.scode, and app.sab.bak is
// tried when the application is refused. A refused app.sab.stage does not fall back to app.sab,
// which it replaces. In the plan that begins with a save, two steps leave the new application
// staged beside the former kits; they refuse it, and the backup made by the save runs, so the
// result is Former.
Outcome outcomeOf(const Plan& plan, const Files& files)
{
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

// The default given to value() is a former content, so a file that is not there is not listed.
// app.sab.bak is listed when it holds the new application, although it is no ".stage" file,
// because the device may load it at its start.
QStringList stagedOf(const Files& files)
{
    QStringList staged;
    if (files.value(KitsStage, FormerKits) == NewKits)
        staged << tr("%1 (the new kits)").arg(KitsStage);
    if (files.value(AppStage, FormerApp) == NewApp)
        staged << tr("%1 (the new application)").arg(AppStage);
    if (files.value(AppBackup, FormerApp) == NewApp)
        staged << tr("%1 (the new application, which the device loads when it cannot run app.sab)").arg(AppBackup);
    return staged;
}

// "Staged on it: ..., or, if it carried it out: .... At its next start it
// runs ..., or ... if it carried it out."; `after` empty: nothing unanswered.
QString stateInWords(const QStringList& before, const QStringList& after, const QString& was, const QString& would)
{
    QString text = before.isEmpty() ? tr("Nothing is staged on it") : tr("Staged on it: %1").arg(before.join(QStringLiteral(", ")));
    // The lists are equal when the step in doubt moves no staged file, such as the save or the
    // rename of the session file; then one state is enough to tell.
    if (after != before)
        text += tr(", or, if it carried it out: %1").arg(after.isEmpty() ? tr("nothing") : after.join(QStringLiteral(", ")));
    if (was == would)
        text += QStringLiteral(". ") + tr("At its next start it runs %1.").arg(was);
    else
        text += QStringLiteral(". ") + tr("At its next start it runs %1, or %2 if it carried it out.").arg(was, would);
    return text;
}
} // namespace

// outcome(plan, 0) is what the device starts if no step is carried out: its former pair.
Outcome outcome(const Plan& plan, int done) { return outcomeOf(plan, filesAfter(plan, done)); }

// These are phrases for the middle of a sentence such as "At its next start it runs ...". Former
// depends on whether kits were sent, New on whether the kits change, so unchanged kits are not
// called new.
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

QStringList stagedFiles(const Plan& plan, int done) { return stagedOf(filesAfter(plan, done)); }

// `index` is the step that got no answer, which is also the number of steps confirmed before it,
// so the two possible states are those after `index` and after `index` + 1 steps. If the kits
// rename that ends the plan beginning with a save is unanswered, `index` is 2: the text names the
// former pair, or the new one if the device carried the rename out.
QString unansweredText(const Plan& plan, int index)
{
    // The caller has named the step.
    return stateInWords(stagedFiles(plan, index), stagedFiles(plan, index + 1),
                        outcomeInWords(plan, outcome(plan, index)), outcomeInWords(plan, outcome(plan, index + 1)));
}

// For a state that is known exactly: `done` steps were carried out and none is in doubt.
QString stoppedText(const Plan& plan, int done)
{
    const QStringList staged = stagedFiles(plan, done);
    const QString start = tr("At its next start it runs %1.").arg(outcomeInWords(plan, outcome(plan, done)));
    if (staged.isEmpty())
        return tr("Nothing is staged on it.") + QLatin1Char(' ') + start;
    return tr("Staged on it: %1.").arg(staged.join(QStringLiteral(", "))) + QLatin1Char(' ') + start;
}

namespace {
// A static inside the function is built at first use. The address of this map is also what is
// passed to both holdSaves() and releaseSaves(), so the two calls have to keep naming the same
// object.
QHash<QString, Pending>& pendings()
{
    static QHash<QString, Pending> map;
    return map;
}

// Kept in memory only: after a restart of the program no flow is staging any more.
QSet<QString>& underWay()
{
    static QSet<QString> devices;
    return devices;
}

QString recordKey(const QString& device)
{
    // One plain key per device: its address and port.
    QString key = device;
    // "a:1" becomes "a_1", and so would a device named "a_1". Since two names can meet in one key,
    // the record also stores the device name, and readRecord() compares it. Replacing "/" matters
    // too, as QSettings takes it as a group separator.
    key.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9.]")), QStringLiteral("_"));
    return QStringLiteral("StagingLeft/") + key;
}

// The only names a record may rename: those of the staging flows.
bool isStagingName(const QString& name)
{
    // A file name that plan() starts to use has to be added here as well, or readRecord() turns
    // down the records that contain it.
    static const QStringList names{AppWriting, AppStage, AppBackup, KitsWriting, KitsStage,
                                   QStringLiteral("zel_session.xml.writing"), QStringLiteral("zel_session.xml")};
    return names.contains(name);
}
} // namespace

// Writes the whole state anew at each call, replacing the device's former record. A staging
// without steps, such as one found on a device without a record, is not written; it is known in
// memory only.
void recordProgress(const QString& device, const Pending& pending)
{
    if (device.isEmpty() || pending.plan.steps.isEmpty())
        return;
    const auto kitsOf = [](const QList<ControllerFiles::ImageKit>& kits) {
        QJsonArray array;
        // The 32-bit checksum is widened to qint64, so that 4000000000 is stored as it is and not
        // as a negative int. readRecord() narrows it back.
        for (const ControllerFiles::ImageKit& kit : kits)
            array.append(QJsonArray{kit.name, qint64(kit.checksum)});
        return array;
    };
    QJsonArray steps;
    for (const Step& step : pending.plan.steps)
        steps.append(QJsonArray{step.kind == Step::Save ? QStringLiteral("save") : QStringLiteral("rename"), step.from,
                                 step.to});
    const QJsonObject record{{QStringLiteral("device"), device},
                             {QStringLiteral("command"), pending.command},
                             {QStringLiteral("confirmed"), pending.confirmed},
                             {QStringLiteral("uncertain"), pending.uncertain},
                             {QStringLiteral("withKits"), pending.plan.withKits},
                             {QStringLiteral("kitsChange"), pending.plan.kitsChange},
                             {QStringLiteral("newAppFitsFormerKits"), pending.plan.newAppFitsFormerKits},
                             {QStringLiteral("formerAppFitsNewKits"), pending.plan.formerAppFitsNewKits},
                             {QStringLiteral("restartUnanswered"), pending.restartUnanswered},
                             {QStringLiteral("formerKits"), kitsOf(pending.plan.formerKits)},
                             {QStringLiteral("newKits"), kitsOf(pending.plan.newKits)},
                             {QStringLiteral("steps"), steps}};
    QSettings settings;
    settings.setValue(recordKey(device), QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    // The program may be ended (or killed) before the next step.
    settings.sync();
}

// Returns false, and leaves *pending as it was, when there is no record or when it does not hold
// together. `pending` may be null to ask just whether a usable record exists.
bool readRecord(const QString& device, Pending* pending)
{
    const QString text = QSettings().value(recordKey(device)).toString();
    if (text.isEmpty())
        return false;
    // Text that is not a JSON object gives an empty object here; it then has no steps and is
    // turned down by the check at the end.
    const QJsonObject record = QJsonDocument::fromJson(text.toUtf8()).object();
    Pending read;
    for (const QJsonValue& value : record.value(QStringLiteral("steps")).toArray()) {
        const QJsonArray step = value.toArray();
        if (step.at(0).toString() == QLatin1String("save")) {
            read.plan.steps << Step{Step::Save, QString(), QString()};
        } else if (step.at(0).toString() == QLatin1String("rename") && isStagingName(step.at(1).toString())
                   && isStagingName(step.at(2).toString())) {
            read.plan.steps << Step{Step::Rename, step.at(1).toString(), step.at(2).toString()};
        } else {
            LOG_WARN() << "the record of a staging on" << device << "is not readable; it is not used";
            return false;
        }
    }
    read.command = record.value(QStringLiteral("command")).toString();
    // A missing count becomes -1, which the check below refuses, instead of passing for "nothing
    // confirmed".
    read.confirmed = record.value(QStringLiteral("confirmed")).toInt(-1);
    read.uncertain = record.value(QStringLiteral("uncertain")).toBool();
    read.plan.withKits = record.value(QStringLiteral("withKits")).toBool();
    read.plan.kitsChange = record.value(QStringLiteral("kitsChange")).toBool();
    // A missing flag reads as fitting, the same assumption plan() makes for a file it could not
    // read.
    read.plan.newAppFitsFormerKits = record.value(QStringLiteral("newAppFitsFormerKits")).toBool(true);
    read.plan.formerAppFitsNewKits = record.value(QStringLiteral("formerAppFitsNewKits")).toBool(true);
    read.restartUnanswered = record.value(QStringLiteral("restartUnanswered")).toBool();
    const auto kitsOf = [](const QJsonValue& value) {
        QList<ControllerFiles::ImageKit> kits;
        for (const QJsonValue& kit : value.toArray())
            kits << ControllerFiles::ImageKit{kit.toArray().at(0).toString(), quint32(kit.toArray().at(1).toInteger())};
        return kits;
    };
    read.plan.formerKits = kitsOf(record.value(QStringLiteral("formerKits")));
    read.plan.newKits = kitsOf(record.value(QStringLiteral("newKits")));
    // `confirmed` counts steps and `uncertain` speaks of the step after them. With three steps, 0
    // to 3 are possible, but 3 together with `uncertain` would point at a fourth step that does
    // not exist.
    if (record.value(QStringLiteral("device")).toString() != device || read.plan.steps.isEmpty() || read.confirmed < 0
        || read.confirmed > read.plan.steps.size() || (read.uncertain && read.confirmed == read.plan.steps.size())) {
        LOG_WARN() << "the record of a staging on" << device << "is not readable; it is not used";
        return false;
    }
    if (pending)
        *pending = read;
    return true;
}

void forgetRecord(const QString& device)
{
    QSettings settings;
    // Spares the write to the settings when there is nothing to remove.
    if (!settings.contains(recordKey(device)))
        return;
    settings.remove(recordKey(device));
    settings.sync();
}

// Gives the text for a restart that was asked for and not answered, or nothing if the recorded
// staging was not confirmed to its last step. It also marks the record, and decide() later needs
// that mark to report how the restart went. The mark goes into the settings and not into
// pendings(), which is why the StagingRecovery constructor fetches it from there.
QString restartUnansweredText(const QString& device, const QString& label)
{
    Pending pending;
    if (!readRecord(device, &pending))
        return QString();
    if (pending.confirmed != pending.plan.steps.size()) {
        LOG_INFO() << "the staging recorded for" << device << "did not end in a restart:" << pending.confirmed << "of"
                   << pending.plan.steps.size() << "steps confirmed";
        return QString();
    }
    if (!pending.restartUnanswered) {
        pending.restartUnanswered = true;
        recordProgress(device, pending);
    }
    const int done = int(pending.plan.steps.size());
    const QStringList staged = stagedFiles(pending.plan, done);
    // One arg() call with all the strings replaces the markers in a single pass, so a "%" followed
    // by a digit in a command or label is not taken for a marker.
    return tr("%1 asked %2 to restart its application and the device has not answered since. Staged on it: %3. At "
              "its next start it runs %4. Open it again to see whether %1 took effect.")
        .arg(pending.command, label, staged.isEmpty() ? tr("nothing") : staged.join(QStringLiteral(", ")),
             outcomeInWords(pending.plan, outcome(pending.plan, done)));
}

// Marks the device's staging as unfinished in three places: the map, the record in the settings
// and the hold on saves. Calling it again with newer progress replaces the former entry.
// clearPending() is its counterpart.
void notePending(const QString& device, const Pending& pending)
{
    pendings().insert(device, pending);
    recordProgress(device, pending);
    // Until it is put right no save goes to the device: app.sab.bak may
    // hold the new application its next start depends on.
    const QString why = pending.command.isEmpty()
        ? tr("files staged for its next start are on it that the program has not taken back yet, and a save now "
             "could leave it with no application it can start; save it again once the program has taken them back, "
             "which it does when the device answers (at the latest when the device is opened again)")
        : tr("the staging that %1 left on it (%2) is neither completed nor taken back yet, and a save now would "
             "replace app.sab.bak, on which its next start may depend; save it again once the program has completed "
             "or taken back the staging, which it does when the device answers (at the latest when the device is "
             "opened again)")
              .arg(pending.command, pending.plan.withKits ? tr("a new application and kits") : tr("a new application"));
    SedonaProxy::holdSaves(device, &pendings(), why);
}

// Undoes the three parts of notePending() together. A hold left behind would go on blocking saves,
// and a record left behind would be weighed against the device at the next recovery.
void clearPending(const QString& device)
{
    pendings().remove(device);
    forgetRecord(device);
    SedonaProxy::releaseSaves(device, &pendings());
}
bool hasPending(const QString& device) { return pendings().contains(device); }

// While this is on, start() begins no recovery for the device and a running one stops at its next
// step. The flow that turns it on has to turn it off again, also when it fails.
void setUnderWay(const QString& device, bool on)
{
    if (on)
        underWay().insert(device);
    else
        underWay().remove(device);
}
bool isUnderWay(const QString& device) { return underWay().contains(device); }

// Leaves the records in the settings, so the state is as after a fresh start of the program. The
// holds are released first because the map's keys name the devices.
void forgetInMemory()
{
    for (const QString& device : pendings().keys())
        SedonaProxy::releaseSaves(device, &pendings());
    pendings().clear();
    underWay().clear();
}

// The property is set by finish() on the proxy itself, so a new proxy for the same device counts
// as unread until a recovery has settled it.
bool isSettled(SedonaProxy* proxy)
{
    return proxy && proxy->property("zelStagingRead").toBool() && !hasPending(proxy->toString());
}

} // namespace Staging

// ---------------------------------------------------------------------------
// StagingRecovery

namespace {
// The wait for one answer, not for the whole recovery: the timer starts again for each read and
// each rename.
int& recoveryTimeoutMs()
{
    static int ms = 30000;
    return ms;
}
QString rtr(const char* text) { return QCoreApplication::translate("StagingRecovery", text); }

// The staged files a device may hold, kits first: the order in which they
// are read and, without a record, taken back.
const QStringList StagedNames{Staging::KitsStage, Staging::AppStage};
// Read only when there is something to report. They are named in the report, and a missing
// app.sab.writing tells backupText() that an unanswered rename was carried out.
const QStringList WritingNames{Staging::KitsWriting, Staging::AppWriting};

// The recovery running for each device: one at a time.
QHash<QString, QPointer<StagingRecovery>>& runningRecoveries()
{
    // The QPointer turns null when a recovery is deleted, so a leftover entry reads as none
    // running.
    static QHash<QString, QPointer<StagingRecovery>> running;
    return running;
}
} // namespace

void StagingRecovery::setReplyTimeout(int ms) { recoveryTimeoutMs() = ms; }

// Gathers what is known about the device and queues the first read. Nothing is read and no signal
// is sent before control returns to the event loop, so the creator can connect to finished()
// first.
StagingRecovery::StagingRecovery(SedonaProxy* proxy, QObject* parent, bool afterSave)
    : QObject(parent)
    , m_proxy(proxy)
    , m_afterSave(afterSave)
{
    m_device = proxy ? proxy->toString() : QString();
    m_label = KitManagementFlow::deviceLabelOf(proxy);
    // A flow of this program staging on it now has its own words for it.
    if (!proxy || Staging::isUnderWay(m_device)) {
        // Queued for the same reason. No timer exists yet on this path, which is why finish()
        // tests m_timer.
        QMetaObject::invokeMethod(this, [this] { finish(QString()); }, Qt::QueuedConnection);
        return;
    }
    runningRecoveries().insert(m_device, this);
    // The kits the device runs in this session, as the proxy's data lists them. runningKits()
    // compares them with the record, and unrecordedStart() uses them to judge what would start.
    if (ISedonaData* data = proxy->getData()) {
        for (const KitPart& kit : data->kits())
            m_deviceKits << ControllerFiles::ImageKit{kit.name(), kit.checksum()};
    }
    // A save asked for meanwhile waits for what is read: it goes after it,
    // unless a staging is found and not put right.
    proxy->deferSaves(this);
    // What this program run knows goes before the settings. An entry with an empty command was
    // noted by an earlier recovery that found files without a record, so it does not count as
    // recorded. The restart mark is taken from the settings, the one place where
    // restartUnansweredText() puts it.
    if (Staging::hasPending(m_device)) {
        m_pending = Staging::pendings().value(m_device);
        m_recorded = !m_pending.command.isEmpty();
        Staging::Pending record;
        if (m_recorded && Staging::readRecord(m_device, &record))
            m_pending.restartUnanswered = record.restartUnanswered;
    } else {
        m_recorded = Staging::readRecord(m_device, &m_pending);
    }
    m_toRead = StagedNames;
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    // Shared by the timer and three signals of the proxy. Several of them can come for the same
    // loss; the first one finishes the recovery and the others return here.
    const auto unanswered = [this] {
        if (m_finished)
            return;
        LOG_ERROR() << "staging recovery: the device did not answer";
        // Nothing found and nothing recorded, or a whole pair staged (its
        // restart under way): nothing to say; the next session reads it again.
        const bool whole = m_recorded && m_pending.confirmed == m_pending.plan.steps.size();
        if ((!m_recorded && !m_unrecorded && unrecordedStaged(m_present).isEmpty()) || whole) {
            // A save that waited for the read is not sent to a device that
            // did not answer it.
            if (m_withheld.isEmpty() && m_proxy)
                m_withheld = rtr("The application was not saved on device %1: the device did not answer while the "
                                 "program read whether files are staged on it, so the save was not sent.")
                                 .arg(m_proxy->deviceLabel());
            finish(QString());
            return;
        }
        stop(rtr("%1 did not answer while the program read and put right what is staged on it; it tries again when "
                 "the device answers next.")
                 .arg(m_label));
    };
    connect(m_timer, &QTimer::timeout, this, unanswered);
    // A device that times out answers nothing more: said at once, and in
    // its time-out report (made after this), beside what else it did not
    // answer.
    connect(proxy, &SedonaProxy::deviceTimeout, this, [this, unanswered] {
        unanswered();
        if (m_proxy && !m_report.isEmpty())
            m_proxy->noteUnconfirmed(m_report);
    });
    connect(proxy, &SedonaProxy::deviceClosed, this, unanswered);
    connect(proxy, &SedonaProxy::deviceServerClosed, this, unanswered);
    QMetaObject::invokeMethod(this, &StagingRecovery::read, Qt::QueuedConnection);
}

// Also covers a recovery that is deleted before it finished, for example along with the proxy that
// owns it: waiting saves must not stay deferred. The entry still compares equal to `this`, since
// QObject's destructor, which clears a QPointer, runs after this body. The comparison keeps the
// entry of a later recovery for the same device.
StagingRecovery::~StagingRecovery()
{
    if (m_proxy)
        m_proxy->endSaveDeferral(this);
    if (runningRecoveries().value(m_device) == this)
        runningRecoveries().remove(m_device);
}

// Returns null when there is no proxy or a flow is staging on the device. An unfinished recovery
// of the same proxy is shared and *joined set. One that belongs to another proxy of the device is
// not joined, as its session is a different one; the new recovery takes over the entry in the map.
StagingRecovery* StagingRecovery::start(SedonaProxy* proxy, bool* joined, bool afterSave)
{
    if (joined)
        *joined = false;
    if (!proxy || Staging::isUnderWay(proxy->toString()))
        return nullptr;
    StagingRecovery* running = runningRecoveries().value(proxy->toString()).data();
    if (running && running->m_proxy == proxy && !running->m_finished) {
        if (joined)
            *joined = true;
        return running;
    }
    return new StagingRecovery(proxy, proxy, afterSave);
}

void StagingRecovery::readBeforeSaves()
{
    // Its report goes over the device's window.
    SedonaProxy::setStagingReader([](SedonaProxy* proxy, bool afterSave) {
        return runFor(proxy, qobject_cast<QWidget*>(proxy->parent()), afterSave);
    });
}

// True means that a recovery is running, whether begun here or joined; false means that none was
// begun.
bool StagingRecovery::runFor(SedonaProxy* proxy, QWidget* parent, bool afterSave)
{
    bool joined = false;
    StagingRecovery* recovery = start(proxy, &joined, afterSave);
    if (!recovery)
        return false;
    // Whoever began the recovery has connected the report already; connecting again would show it
    // twice.
    if (joined)
        return true;
    // The window may be closed before the recovery ends, so it is held by a QPointer. The queued
    // connection to qApp lets finish() return before the message box opens its own event loop, and
    // the report still arrives if the recovery is deleted meanwhile.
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

// To be called at the start of each asynchronous step. When it returns null the recovery is
// already finished, so the caller just returns.
SoxCommander* StagingRecovery::liveCommander()
{
    if (m_finished)
        return nullptr;
    SoxCommander* commander = m_proxy ? m_proxy->getCommander() : nullptr;
    // The device went: nothing more to read or rename in this session.
    if (!commander)
        finish(QString());
    // A flow of this program began staging on the device meanwhile (a read
    // after a save may still run then): what is staged now is its own.
    if (commander && Staging::isUnderWay(m_device)) {
        LOG_INFO() << "staging recovery: a flow of this program is staging on" << m_device << "; nothing more is read";
        finish(QString());
        return nullptr;
    }
    return commander;
}

// Asks for the first name in m_toRead and is called again from the answer, one file at a time,
// until the list is empty and decide() takes over.
void StagingRecovery::read()
{
    SoxCommander* commander = liveCommander();
    if (!commander)
        return;
    if (m_toRead.isEmpty()) {
        decide();
        return;
    }
    const QString name = m_toRead.first();
    m_timer->start(recoveryTimeoutMs());
    LOG_INFO() << "staging recovery: is" << name << "on the device?";
    IFileTransfer* transfer = commander->createFileTransfer(QString(), name);
    // Reset for each transfer. A termination signalled before transferDone is taken to mean that
    // the file is not on the device, in contrast to a transfer that failed.
    m_missing = false;
    connect(transfer, &IFileTransfer::transferTerminated, this, [this] { m_missing = true; });
    connect(transfer, &IFileTransfer::transferDone, this, [this, transfer, name](const QByteArray& bytes, bool completed) {
        // Drop the connections first, so that nothing more from this transfer reaches the
        // recovery. An inactive timer means the wait was already given up, and a late answer must
        // not move things on.
        transfer->disconnect(this);
        if (m_finished || !m_timer->isActive())
            return;
        m_timer->stop();
        if (!completed && !m_missing && transfer->refused()) {
            // A user who may not read the device's files may not change them
            // either (nor save, nor stage): there is nothing this session can
            // put right.
            LOG_INFO() << "staging recovery: the user may not read" << name << "on" << m_device;
            // Without a record there is nothing to put right for this user, so the session counts
            // as read. With a record the staging stays pending and the user is told.
            if (!m_recorded) {
                m_settled = true;
                finish(QString());
                return;
            }
            stop(rtr("%1 refused to send %2 to this user while the program read what is staged on it; it reads it "
                     "again when the device is opened by a user with the right to read its files.")
                     .arg(m_label, name));
            return;
        }
        if (!completed && !m_missing) {
            stop(rtr("%1 did not send %2 while the program read what is staged on it; it reads it again when the "
                     "device answers next.")
                     .arg(m_label, name));
            return;
        }
        // m_present has three states: true for a file that is there, false for one that is not,
        // and no entry for one not read. backupText() relies on the difference between the last
        // two.
        m_present.insert(name, completed && !m_missing);
        // The content is kept so that unrecordedStart() can read the kits out of the staged files.
        if (completed && !m_missing)
            m_bytes.insert(name, bytes);
        m_toRead.removeAll(name);
        // Once something is to be said, the half-written files are named too.
        if (m_toRead.isEmpty() && !m_present.contains(Staging::KitsWriting)
            && (m_recorded || m_present.value(Staging::KitsStage) || m_present.value(Staging::AppStage)))
            m_toRead = WritingNames;
        read();
    });
    transfer->get();
}

// Weighs the staged files found on the device against the record and takes one of these ways:
// report what the restart did, drop a record that does not match, take back files without a
// record, leave a whole pair for the next start, or fill m_todo to complete or undo a part. The
// order of the checks matters, since a record dropped in one is treated as absent in the next.
void StagingRecovery::decide()
{
    const Staging::Plan& plan = m_pending.plan;
    // Lists the names in the order of StagedNames. `expected` below is built in the same order, so
    // the two lists can be compared directly.
    const auto stagedNow = [this] {
        QStringList staged;
        for (const QString& name : StagedNames) {
            if (m_present.value(name))
                staged << name;
        }
        return staged;
    };
    if (m_recorded && stagedNow().isEmpty()) {
        // Nothing staged is left: the device restarted since and took in
        // what was staged, or it was taken back. Its kits tell which pair it
        // runs.
        const RunningKits running = runningKits();
        // True when each step was confirmed, so that just the restart was open.
        const bool whole = m_pending.confirmed == plan.steps.size();
        // A restart that was answered and reconnected says nothing here (the
        // reconnection compares what the device runs with what it was sent).
        if ((running == RunsNewKits && !whole) || (whole && m_pending.restartUnanswered)) {
            Staging::clearPending(m_device);
            m_settled = true;
            m_tookEffect = running == RunsNewKits;
            QString report;
            if (running == RunsNewKits)
                report = rtr("%1 answers again and runs the kits that %2 sent: %2 took effect at its restart, and "
                             "nothing that %2 staged is left on it.")
                             .arg(m_label, m_pending.command);
            else if (running == RunsFormerKits)
                report = rtr("%1 answers again and runs its former kits: %2 did not take effect, and nothing that %2 "
                             "staged is left on it. At its next start it runs its former application with its former "
                             "kits.")
                             .arg(m_label, m_pending.command);
            else if (running == RunsOtherKits)
                report = rtr("%1 answers again and runs kits that are neither those it ran before %2 nor those %2 sent; "
                             "nothing that %2 staged is left on it.")
                             .arg(m_label, m_pending.command);
            else
                report = rtr("%1 answers again and nothing that %2 staged is left on it: the device took it in at its "
                             "restart (%2 did not change its kits, which it runs as before).")
                             .arg(m_label, m_pending.command);
            LOG_INFO() << "staging recovery:" << report;
            finish(report);
            return;
        }
    }
    if (m_recorded) {
        // The device decides: the record counts only where the files staged
        // on the device are those it leaves after the steps confirmed (or
        // after the one unanswered too).
        const int last = qMin(int(plan.steps.size()), m_pending.confirmed + (m_pending.uncertain ? 1 : 0));
        int state = -1;
        // Takes the first state that matches. With app.sab.bak filled first, one step confirmed
        // and the second in doubt, 1 expects no staged file and 2 expects kits.scode.stage;
        // finding that file gives state 2. If the step in doubt stages nothing, both states look
        // alike and the lower one is taken; backupText() deals with that case.
        for (int done = m_pending.confirmed; done <= last && state < 0; ++done) {
            const Staging::Files files = Staging::filesAfter(plan, done);
            QStringList expected;
            for (const QString& name : StagedNames) {
                if (files.contains(name))
                    expected << name;
            }
            if (expected == stagedNow())
                state = done;
        }
        if (state < 0 && stagedNow().isEmpty()) {
            // Nothing staged is left (the device took it in at its restart):
            // the record is old news, no mismatch.
            LOG_INFO() << "staging recovery: nothing is staged on" << m_device << "now; the record of"
                       << m_pending.command << "is done with";
            m_recorded = false;
        } else if (state < 0) {
            LOG_WARN() << "staging recovery: the files staged on" << m_device << "(" << stagedNow()
                       << ") are not those the record of" << m_pending.command << "leaves; the record is not used";
            m_recorded = false;
        } else {
            m_state = state;
        }
    }
    if (!m_recorded) {
        // Any record that is still there was judged outdated or absent above, so clearing it here
        // also lifts a hold on saves.
        if (stagedNow().isEmpty()) {
            // Nothing staged: a record is old news (the device restarted since).
            Staging::clearPending(m_device);
            m_settled = true;
            finish(QString());
            return;
        }
        // Staged by nobody this program knows of: taken back to the pair
        // the device runs now, kits first.
        m_unrecorded = true;
        // Kept for the report, because next() changes m_present as it renames.
        m_found = stagedNow();
        m_pending = Staging::Pending();
        // Cuts the six characters of ".stage": kits.scode.stage becomes kits.scode and then
        // kits.scode.writing, a name the device does not load at its start.
        for (const QString& name : stagedNow())
            m_todo << Staging::Step{Staging::Step::Rename, name, name.chopped(6) + QStringLiteral(".writing")};
        // The command is empty here, which selects the other hold text and marks the entry as
        // unrecorded for a later recovery.
        Staging::notePending(m_device, m_pending);
        m_withheld = m_proxy->saveHeldText();
        next();
        return;
    }
    if (m_pending.confirmed == plan.steps.size()) {
        // Staged whole by a flow whose restart has not been carried out yet:
        // the device starts the new pair, as the flow said; nothing to do.
        // The record stays until the device has taken the staged files.
        LOG_INFO() << "staging recovery:" << m_pending.command << "staged a whole pair on" << m_device
                   << "that takes effect at its next start";
        // A save now would be replaced at that start.
        m_withheld = rtr("The application was not saved on device %1: %2 staged %3 on it for its next start, which "
                         "replaces what a save writes now; save it again once the device has restarted.")
                         .arg(m_proxy->deviceLabel(), m_pending.command,
                              plan.withKits ? rtr("a new application and kits") : rtr("a new application"));
        m_settled = true;
        QString report;
        if (m_pending.restartUnanswered) {
            m_notYet = true;
            report = rtr("%1 answers again. %2 has not taken effect yet: the device has not restarted since %2 staged "
                         "%3 on it, and it runs %4 until it does. At its next start it runs %5.")
                         .arg(m_label, m_pending.command, Staging::stagedFiles(plan, int(plan.steps.size())).join(QStringLiteral(", ")),
                              Staging::outcomeInWords(plan, Staging::Former),
                              Staging::outcomeInWords(plan, Staging::outcome(plan, int(plan.steps.size()))));
            const QString runs = runsNowText();
            if (!runs.isEmpty())
                report += QLatin1Char(' ') + runs;
        }
        finish(report);
        return;
    }
    Staging::notePending(m_device, m_pending);
    m_withheld = m_proxy->saveHeldText();
    // A pair whose confirmed part already starts the new application is
    // completed (the step left unanswered is sent again); anything less is
    // taken back: each ".stage" file renamed back, last staged first.
    const int sent = m_pending.confirmed + (m_pending.uncertain ? 1 : 0);
    // Judged by the confirmed steps alone. With the new application in app.sab.bak and the new
    // kits staged, two confirmed steps give New if the former application does not fit the new
    // kits, since the device then loads the backup; the last rename is added. If the former
    // application does fit, the result is FormerAppNewKits and the staging is taken back.
    m_completing = Staging::outcome(plan, m_pending.confirmed) == Staging::New;
    if (m_completing) {
        // Starts with the unanswered step. If the device did carry it out, its source is gone, and
        // next() drops the step instead of renaming.
        for (int i = m_pending.confirmed; i < plan.steps.size(); ++i) {
            if (plan.steps.at(i).kind == Staging::Step::Rename)
                m_todo << plan.steps.at(i);
        }
    } else {
        // Goes backwards, so that each undo returns to the state before its step. An application
        // staged from app.sab.bak goes back there first, where the device can still load it while
        // the new kits are staged. Renames whose target is not a ".stage" file are not undone, so
        // app.sab.bak may keep the new application; backupText() then says so.
        for (int i = sent - 1; i >= 0; --i) {
            const Staging::Step& step = plan.steps.at(i);
            if (step.kind == Staging::Step::Rename && step.to.endsWith(QLatin1String(".stage")))
                m_todo << Staging::Step{Staging::Step::Rename, step.to,
                                        step.from == Staging::AppBackup ? step.from
                                                                        : step.to.chopped(6) + QStringLiteral(".writing")};
        }
    }
    next();
}

// Handles the first entry of m_todo: it makes sure the source file is there, renames it, and is
// called again from the answer. With the list empty, the staging is put right and the report is
// put together.
void StagingRecovery::next()
{
    SoxCommander* commander = liveCommander();
    if (!commander)
        return;
    if (m_todo.isEmpty()) {
        // Drops the entry, the record and the hold. m_pending is this object's own copy, so the
        // texts below can still use it.
        Staging::clearPending(m_device);
        m_settled = true;
        const QString command = m_pending.command;
        QString report;
        if (m_unrecorded && m_afterSave) {
            report = rtr("Files staged for its next start came onto %1 while its application was being saved (%2): "
                         "at its next start they would have replaced what the save wrote. The program took them back "
                         "to the pair the device runs now (%3): at its next start it runs the application and kits it "
                         "runs now, as saved.")
                         .arg(m_label, m_found.join(QStringLiteral(", ")), m_done.join(QStringLiteral(", ")));
        } else if (m_unrecorded) {
            report = rtr("%1 holds files staged for its next start that the program has no record of (%2), so it "
                         "cannot tell which command staged them; it took them back to the pair the device runs now "
                         "(%3): at its next start it runs the application and kits it runs now.")
                         .arg(m_label, m_found.join(QStringLiteral(", ")), m_done.join(QStringLiteral(", ")));
        } else if (m_completing) {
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
            // Half a pair: what was staged would not have started the new
            // pair (as the device's files showed it).
            const bool half = m_pending.plan.withKits && m_state >= 0
                && Staging::outcome(m_pending.plan, m_state) != Staging::New;
            report = (half ? rtr("%1 answers again. The program took back what %2 had staged on it, as half a pair: "
                                 "%3. At its next start it runs %4; run %2 again to make the change.")
                           : rtr("%1 answers again. The program took back what %2 had staged on it: %3. At its next "
                                 "start it runs %4; run %2 again to make the change."))
                         .arg(m_label, command, m_done.join(QStringLiteral(", ")),
                              Staging::outcomeInWords(m_pending.plan, Staging::Former));
        }
        if (!m_unrecorded) {
            const QString runs = runsNowText();
            if (!runs.isEmpty())
                report += QLatin1Char(' ') + runs;
            const QString backup = backupText();
            if (!backup.isEmpty())
                report += QLatin1Char(' ') + backup;
        }
        // The half-written files it keeps, which it does not load (those
        // the renames above made are named there).
        QStringList writing;
        for (const QString& name : WritingNames) {
            const bool madeHere = std::any_of(m_renamed.cbegin(), m_renamed.cend(),
                                              [&name](const Staging::Step& step) { return step.to == name; });
            if (m_present.value(name) && !madeHere)
                writing << name;
        }
        if (!writing.isEmpty())
            report += QLatin1Char(' ') + rtr("It also holds %1, which it does not load at its start.")
                                             .arg(writing.join(rtr(" and ")));
        LOG_INFO() << "staging recovery:" << report;
        finish(report);
        return;
    }
    const Staging::Step step = m_todo.first();
    // Covers whichever request follows, the check of the source or the rename; a step that needs
    // both gets the full time for each.
    m_timer->start(recoveryTimeoutMs());
    // A controller's rename drops the target when the source is missing:
    // each file is known to be there (read just before) when it is renamed.
    if (!m_sourceRead && m_present.value(step.from))
        m_sourceRead = true;
    if (!m_sourceRead) {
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
                    stop(rtr("%1 did not send %2 while the program read what %3 had staged on it; it reads it again "
                             "when the device answers next.")
                             .arg(m_label, m_todo.first().from, m_pending.command));
                    return;
                }
                // The source is gone, for instance because the device did carry out the unanswered
                // rename: there is nothing left to do for this step. Renaming all the same would
                // cost the target file.
                m_present.insert(m_todo.first().from, false);
                m_todo.removeFirst();
            } else {
                m_sourceRead = true;
            }
            next();
        });
        transfer->get();
        return;
    }
    // The check was for this rename alone; the next step needs its own.
    m_sourceRead = false;
    // While this is set, the first step of m_todo may or may not have been carried out, and
    // deviceState() tells both possibilities.
    m_renaming = true;
    LOG_INFO() << "staging recovery: rename" << step.from << "to" << step.to;
    commander->fileRename(step.from, step.to,
                          new GeneralDatagramListener<StagingRecovery>(this, nullptr, &StagingRecovery::onResponded,
                                                                       &StagingRecovery::onError));
}

// A reply with command 'B' means the rename was done; any other reply, like an error, counts as
// not done.
void StagingRecovery::onResponded(quint8, char cmd, const QByteArray&, IDatagramListener*)
{
    onAnswer(cmd == 'B');
}

void StagingRecovery::onError(quint8, IDatagramListener*) { onAnswer(false); }

// Takes the answer to the rename in progress. One that comes after the time ran out or after the
// end is ignored, because the state has already been reported as uncertain.
void StagingRecovery::onAnswer(bool done)
{
    if (m_finished || !m_timer->isActive())
        return;
    m_timer->stop();
    m_renaming = false;
    // The file was read just before, so a refused rename is a refusal, not
    // a file that is not there: the staging stays pending as it is.
    if (!done) {
        // The step is left in m_todo, but m_renaming is already off, so deviceState() does not
        // treat the refused rename as possibly done.
        const Staging::Step step = m_todo.first();
        LOG_ERROR() << "staging recovery: the device refused to rename" << step.from << "to" << step.to;
        stop(rtr("%1 refused to rename %2 to %3 while the program put right what %4 had staged on it; nothing more "
                 "was renamed, and it tries again when the device answers next.")
                 .arg(m_label, step.from, step.to,
                      m_unrecorded ? rtr("an unrecorded command") : m_pending.command));
        return;
    }
    // Removed only now that it is confirmed. m_present and m_renamed then follow the device's
    // files, so that a later step, the report and deviceState() start from what is really there.
    const Staging::Step step = m_todo.takeFirst();
    m_present.insert(step.from, false);
    m_present.insert(step.to, true);
    m_renamed << step;
    m_done << rtr("%1 renamed to %2").arg(step.from, step.to);
    next();
}

// Compares the kits the device runs with both lists of the plan. Unknown means that one side has
// no list. When the plan did not change the kits, a match with the former ones is KitsUnchanged,
// because the kits then cannot tell whether the staging took effect.
StagingRecovery::RunningKits StagingRecovery::runningKits() const
{
    const Staging::Plan& plan = m_pending.plan;
    if (m_deviceKits.isEmpty() || plan.formerKits.isEmpty())
        return KitsUnknown;
    // Sets of kits: the device lists them in its own order.
    const auto sorted = [](QList<ControllerFiles::ImageKit> kits) {
        std::sort(kits.begin(), kits.end(),
                  [](const ControllerFiles::ImageKit& a, const ControllerFiles::ImageKit& b) { return a.name < b.name; });
        return kits;
    };
    const QList<ControllerFiles::ImageKit> running = sorted(m_deviceKits);
    if (plan.kitsChange && running == sorted(plan.newKits))
        return RunsNewKits;
    if (running == sorted(plan.formerKits))
        return plan.kitsChange ? RunsFormerKits : KitsUnchanged;
    return RunsOtherKits;
}

// Empty when the kits are unchanged or unknown, so that callers add no sentence that tells
// nothing.
QString StagingRecovery::runsNowText() const
{
    switch (runningKits()) {
    case RunsNewKits: return rtr("It runs the kits that %1 sent now.").arg(m_pending.command);
    case RunsFormerKits: return rtr("It runs its former kits now.");
    case RunsOtherKits:
        return rtr("It runs kits now that are neither those it ran before %1 nor those %1 sent.").arg(m_pending.command);
    case KitsUnchanged:
    case KitsUnknown: break;
    }
    return QString();
}

// Warns that app.sab.bak holds the new application after a staging was taken back. A completed
// staging and one without a record give no text.
QString StagingRecovery::backupText() const
{
    if (m_unrecorded || !m_recorded || m_completing)
        return QString();
    const Staging::Plan& plan = m_pending.plan;
    int state = m_state >= 0 ? m_state : m_pending.confirmed;
    // The step left unanswered renamed the new application to app.sab.bak
    // where app.sab.writing is gone since; unknown when it was not read.
    bool maybe = false;
    // value() gives a default step when the index is past the end; the condition below tests the
    // range before it uses the step.
    const Staging::Step unanswered = plan.steps.value(state);
    // With no step confirmed and the rename of app.sab.writing to app.sab.bak in doubt, neither
    // state has a staged file, so m_state is 0. If app.sab.writing was read and is missing, the
    // rename took place and the state becomes 1; if it is still there, the state stays 0.
    if (m_pending.uncertain && state == m_pending.confirmed && state < plan.steps.size()
        && unanswered.kind == Staging::Step::Rename && unanswered.from == Staging::AppWriting
        && unanswered.to == Staging::AppBackup) {
        if (!m_present.contains(Staging::AppWriting))
            maybe = true;
        else if (!m_present.value(Staging::AppWriting))
            ++state;
    }
    if (maybe)
        return rtr("app.sab.bak may hold the new application that %1 sent (the rename of app.sab.writing to "
                   "app.sab.bak was not answered): the device loads app.sab.bak at a start where it cannot run "
                   "app.sab.")
            .arg(m_pending.command);
    Staging::Files files = Staging::filesAfter(plan, state);
    // Apply the renames this recovery made on top of the planned state, in the order they were
    // made.
    for (const Staging::Step& step : m_renamed) {
        if (files.contains(step.from))
            files.insert(step.to, files.take(step.from));
    }
    if (files.value(Staging::AppBackup, Staging::FormerBackup) != Staging::NewApp)
        return QString();
    return rtr("app.sab.bak now holds the new application that %1 sent: the device loads it at a start where it "
               "cannot run app.sab.")
        .arg(m_pending.command);
}

// Takes the map as an argument, so that deviceState() can also ask about a state it only supposes.
QStringList StagingRecovery::unrecordedStaged(const QHash<QString, bool>& present) const
{
    QStringList staged;
    for (const QString& name : StagedNames) {
        if (present.value(name))
            staged << name;
    }
    return staged;
}

// The counterpart of outcome() for files without a plan: the kits are read from the staged files
// themselves.
QString StagingRecovery::unrecordedStart(const QHash<QString, bool>& present) const
{
    // Which application the device loads with which kits, from the files
    // read: the staged ones replace app.sab and kits.scode at its start.
    const bool kitsStaged = present.value(Staging::KitsStage);
    const bool appStaged = present.value(Staging::AppStage);
    // Begins with the kits the device runs; staged kits take their place.
    QList<ControllerFiles::ImageKit> kits = m_deviceKits;
    if (kitsStaged)
        ControllerFiles::checkScode(m_bytes.value(Staging::KitsStage), &kits);
    if (appStaged) {
        const QList<ControllerFiles::ImageKit> appKits = ControllerFiles::sabKits(m_bytes.value(Staging::AppStage));
        // An application whose kits cannot be read counts as fitting, as in plan().
        if (appKits.isEmpty() || Staging::fits(appKits, kits))
            return kitsStaged ? rtr("the application and kits staged on it")
                              : rtr("the application staged on it with the kits it runs now");
        return kitsStaged ? rtr("what app.sab.bak holds, if that fits the kits staged on it (the application staged "
                                "on it does not)")
                          : rtr("what app.sab.bak holds, if that fits its kits (the application staged on it does not)");
    }
    if (!kitsStaged)
        return rtr("the application and kits it runs now");
    // The running application is taken to name the device's kits, the same assumption as in
    // plan().
    if (Staging::fits(m_deviceKits, kits))
        return rtr("the application it runs now with the kits staged on it");
    return rtr("what app.sab.bak holds, if that fits the kits staged on it (the application it runs now does not)");
}

// Words for what is staged on the device and what it would start, used when the recovery stops
// early. The source depends on how far it came: the files read when there is no record, the
// record's own progress before the files were matched with it, or the matched state plus the
// renames made since.
QString StagingRecovery::deviceState() const
{
    const bool inFlight = m_renaming && !m_todo.isEmpty();
    if (m_unrecorded || (!m_recorded && m_toRead.isEmpty())) {
        QHash<QString, bool> after = m_present;
        // Supposes that the rename under way was carried out, to word the second possibility.
        if (inFlight) {
            after.insert(m_todo.first().from, false);
            after.insert(m_todo.first().to, true);
        }
        return Staging::stateInWords(unrecordedStaged(m_present), unrecordedStaged(after), unrecordedStart(m_present),
                                     unrecordedStart(after));
    }
    if (!m_recorded) {
        // Not read to the end: only what was found so far is known.
        const QStringList found = unrecordedStaged(m_present);
        return found.isEmpty() ? rtr("What is staged on it is not known yet.")
                               : rtr("Staged on it: %1, and what else is not known yet.").arg(found.join(QStringLiteral(", ")));
    }
    const Staging::Plan& plan = m_pending.plan;
    if (m_state < 0)
        return m_pending.uncertain ? Staging::unansweredText(plan, m_pending.confirmed)
                                   : Staging::stoppedText(plan, m_pending.confirmed);
    Staging::Files files = Staging::filesAfter(plan, m_state);
    for (const Staging::Step& step : m_renamed) {
        if (files.contains(step.from))
            files.insert(step.to, files.take(step.from));
    }
    Staging::Files after = files;
    if (inFlight && after.contains(m_todo.first().from))
        after.insert(m_todo.first().to, after.take(m_todo.first().from));
    return Staging::stateInWords(Staging::stagedOf(files), Staging::stagedOf(after),
                                 Staging::outcomeInWords(plan, Staging::outcomeOf(plan, files)),
                                 Staging::outcomeInWords(plan, Staging::outcomeOf(plan, after)));
}

// Ends the recovery without settling the session: the proxy is not marked as read, so a later
// recovery starts over. The reason comes first, or second after what the files do to a save just
// made, and the state of the device last.
void StagingRecovery::stop(const QString& why)
{
    // Kept pending (saves held back) until a later recovery puts it right;
    // a device that stopped answering before anything was found is read
    // again at the next recovery all the same (its session is not settled).
    if (!Staging::hasPending(m_device) && (m_recorded || m_unrecorded || !unrecordedStaged(m_present).isEmpty()))
        Staging::notePending(m_device, m_pending);
    // A text set earlier by decide() is kept. Otherwise the hold's own text is used, and the
    // general one when there is no hold.
    if (m_withheld.isEmpty() && m_proxy)
        m_withheld = m_proxy->saveHeldText();
    if (m_withheld.isEmpty() && m_proxy)
        m_withheld = rtr("The application was not saved on device %1: the program could not read whether files are "
                         "staged on it, so the save was not sent.")
                         .arg(m_proxy->deviceLabel());
    // Found right after a save: what they do to it comes first.
    const QStringList found = unrecordedStaged(m_present);
    const QString afterSave = m_afterSave && (m_unrecorded || !found.isEmpty())
        ? rtr("Files staged for its next start came onto %1 while its application was being saved (%2): at its "
              "next start they replace what the save wrote unless they are taken back.")
                  .arg(m_label, (m_unrecorded ? m_found : found).join(QStringLiteral(", ")))
            + QLatin1Char(' ')
        : QString();
    finish(afterSave + why + QLatin1Char(' ') + deviceState(), false);
}

// The one exit, which acts once however many signals lead to it. The mark on the proxy is set and
// the entry removed before the deferral ends, so whatever that sets going finds the recovery over.
// The title is chosen after that, with a failure going before all others.
void StagingRecovery::finish(const QString& report, bool putRight)
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_timer)
        m_timer->stop();
    if (m_settled && m_proxy)
        m_proxy->setProperty("zelStagingRead", true);
    if (runningRecoveries().value(m_device) == this)
        runningRecoveries().remove(m_device);
    if (m_proxy)
        m_proxy->endSaveDeferral(this, m_withheld);
    m_report = report;
    const QString title = !putRight ? rtr("Staging Not Put Right")
        : m_tookEffect              ? rtr("Staging Took Effect")
        : m_notYet                  ? rtr("Restart Not Carried Out")
        : m_completing              ? rtr("Staging Completed")
                                    : rtr("Staging Taken Back");
    emit finished(title, report, putRight);
    // Deleted later because callers still use the object after this returns, such as the time-out
    // handler that reads m_report.
    deleteLater();
}
