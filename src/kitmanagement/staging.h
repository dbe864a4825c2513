#pragma once

// Staging a new application (and kits) on a controller so that no cut can
// leave it unable to start. A controller at its start moves each
// "<file>.stage" it finds over "<file>" (kits.scode, then app.sab), one by
// one; an app.sab it cannot run with the kits it loaded makes it load
// app.sab.bak instead; an application runs with an image that holds its kits
// (in order, with the same checksums), extra kits allowed. A save moves
// app.sab to app.sab.bak and writes the running application to app.sab.
//
// The renames (and the save) that stage a pair are ordered so that after any
// prefix of them the controller starts either its former application with
// its former kits or the new pair; which order does that depends on which
// application fits which image.

#include "controller_files.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class IDatagramListener;
class SoxCommander;
class QTimer;
class SedonaProxy;

namespace Staging {

struct Step
{
    enum Kind { Rename, Save };
    Kind kind = Rename;
    QString from;
    QString to;
    // "the rename of a to b" or "the save of the application".
    QString inWords() const;
};

// What a controller runs after its next start.
enum Outcome { Former, New, FormerAppNewKits, NewAppFormerKits, NoStart };

struct Plan
{
    QList<Step> steps;
    // The flow replaces kits.scode with an image of other kits.
    bool kitsChange = false;
    // The flow sends kits.scode at all (Restore, Apply).
    bool withKits = false;
    bool newAppFitsFormerKits = true;
    bool formerAppFitsNewKits = true;
    // The kits the device ran when the flow began, and those of the image
    // it sends (empty without one): a device opened again tells by its
    // kits which it runs.
    QList<ControllerFiles::ImageKit> formerKits;
    QList<ControllerFiles::ImageKit> newKits;
};

// Whether an application naming appKits runs on an image holding imageKits.
bool fits(const QList<ControllerFiles::ImageKit>& appKits, const QList<ControllerFiles::ImageKit>& imageKits);

// The steps that stage app.sab.writing (and kits.scode.writing, and the
// session file) for a restart. deviceKits: the kits the controller runs;
// newKits: those of the image sent (empty without one); newAppKits: those
// the application sent names.
Plan plan(bool withKits, bool withSession, const QList<ControllerFiles::ImageKit>& deviceKits,
          const QList<ControllerFiles::ImageKit>& newKits, const QList<ControllerFiles::ImageKit>& newAppKits);

// The controller after the first `done` steps.
Outcome outcome(const Plan& plan, int done);
QString outcomeInWords(const Plan& plan, Outcome outcome);
// The files that then decide its next start, in words; empty when none.
QStringList stagedFiles(const Plan& plan, int done);

// For a step sent and not answered: which files may now be staged, and what
// the controller does at its next start.
QString unansweredText(const Plan& plan, int index);
// For a flow that stopped after `done` confirmed steps.
QString stoppedText(const Plan& plan, int done);

// A staging that a device did not answer to the end: what the program
// reads and puts right once the device answers again.
struct Pending
{
    Plan plan;
    // Steps the device confirmed.
    int confirmed = 0;
    // The step after them was sent and not answered.
    bool uncertain = false;
    // The command, as the user knows it ("Restore", "Apply", "Upload App").
    QString command;
    // The restart the flow asked for after staging the whole pair went
    // unanswered: the next open says whether the command took effect.
    bool restartUnanswered = false;
};
// A staging left on a device, kept in memory and in the settings (so that
// it outlives the program): saves stay held back until clearPending.
void notePending(const QString& device, const Pending& pending);
void clearPending(const QString& device);
bool hasPending(const QString& device);

// The settings' record of a staging under way, written before each step is
// sent (and, whole, when the restart is sent), so that a program ended
// meanwhile, even killed, knows after its start what it was doing.
void recordProgress(const QString& device, const Pending& pending);
bool readRecord(const QString& device, Pending* pending);
void forgetRecord(const QString& device);
// For a device that did not answer after a flow staged a whole pair on it
// and asked it to restart (as the record in the settings tells): which
// command asked, what is staged and what it runs at its next start; marks
// the record so that the next open says whether the command took effect.
// Empty when no such restart is recorded.
QString restartUnansweredText(const QString& device, const QString& label);

// A flow of this program is staging on the device: nothing else renames
// its files meanwhile.
void setUnderWay(const QString& device, bool underWay);
bool isUnderWay(const QString& device);

// What a program loses when it ends: the stagings it kept in memory and
// the saves they held back (the records in the settings stay). Tests end a
// program in-process with it.
void forgetInMemory();

// Whether the staged files on the proxy's device were read in its session
// and nothing is left pending since.
bool isSettled(SedonaProxy* proxy);

} // namespace Staging

// Reads which staged files are on a device (kits.scode.stage, app.sab.stage,
// and the half-written kits.scode.writing and app.sab.writing when there is
// anything to say), holding saves back meanwhile, and puts a staging right:
// with a record of the flow that staged it (in memory or in the settings)
// that the device's files agree with, it takes back a half pair (renames its
// ".stage" files to ".writing", a name the controller does not load) or
// completes a whole one; without one, it takes every ".stage" file back, so
// that the device starts the pair it runs now. Says which in finished().
// Deletes itself after finished.
class StagingRecovery : public QObject
{
    Q_OBJECT

public:
    // Starts at once; finished comes with an empty report when nothing is
    // staged and nothing was recorded, or when a flow of this program is
    // staging on the device. afterSave: read right after the device saved
    // its application; staged files found then came in between the read
    // before the save and the save, and the report says so.
    StagingRecovery(SedonaProxy* proxy, QObject* parent = nullptr, bool afterSave = false);
    ~StagingRecovery() override;
    static void setReplyTimeout(int ms);
    // Reads and puts right the staging on the proxy's device, its report
    // shown over the window of parent; false when nothing was started (no
    // proxy, or a flow of this program is staging on it).
    static bool runFor(SedonaProxy* proxy, QWidget* parent, bool afterSave = false);
    // The recovery running for the proxy's device, else a new one (a child
    // of the proxy); null when nothing can start (as runFor).
    // joined: it was running already (its starter says its report).
    static StagingRecovery* start(SedonaProxy* proxy, bool* joined = nullptr, bool afterSave = false);
    // Every save of the application then waits for a read of what is staged
    // on its device, and goes only when nothing is; once the device answered
    // the save, what is staged is read again and put right (as runFor, its
    // report over the proxy's parent window).
    static void readBeforeSaves();

signals:
    // putRight: the device confirmed every rename the report names; false
    // when the recovery stopped and the staging is still pending.
    void finished(const QString& title, const QString& report, bool putRight);

private:
    // The device's commander; null (and the recovery ended) once it went.
    SoxCommander* liveCommander();
    void read();
    void decide();
    void next();
    void onResponded(quint8 replyNum, char cmd, const QByteArray& payload, IDatagramListener* listener);
    void onError(quint8 replyNum, IDatagramListener* listener);
    void onAnswer(bool done);
    void finish(const QString& report, bool putRight = true);
    // Stops short: says why, what is on the device and what it starts next.
    void stop(const QString& why);
    // The files on the device and its next start, as far as they are known;
    // with a rename unanswered, both ways.
    QString deviceState() const;
    QString unrecordedStart(const QHash<QString, bool>& present) const;
    // Which of the record's kit sets the device runs, from the kits it
    // reported at this open.
    enum RunningKits { KitsUnknown, KitsUnchanged, RunsFormerKits, RunsNewKits, RunsOtherKits };
    RunningKits runningKits() const;
    // "It runs ... now.", empty when its kits tell nothing.
    QString runsNowText() const;
    // What app.sab.bak holds where a step of the record renamed the new
    // application to it; empty otherwise.
    QString backupText() const;
    QStringList unrecordedStaged(const QHash<QString, bool>& present) const;

    QPointer<SedonaProxy> m_proxy;
    QString m_device;
    QString m_label;
    Staging::Pending m_pending;
    // A record of the flow that staged: the device's files agree with it.
    bool m_recorded = false;
    // The device holds a staging that no record explains.
    bool m_unrecorded = false;
    // The staged files found on it.
    QStringList m_found;
    // With a record: the steps of its plan the device's files show done;
    // -1 until they were read.
    int m_state = -1;
    // The files to read before deciding, and what was read of each.
    QStringList m_toRead;
    QHash<QString, bool> m_present;
    QHash<QString, QByteArray> m_bytes;
    QList<ControllerFiles::ImageKit> m_deviceKits;
    // The renames to send: each from, to.
    QList<Staging::Step> m_todo;
    // The rename sent and not answered yet.
    bool m_renaming = false;
    bool m_completing = false;
    // The source of the next rename was read: it is on the device.
    bool m_sourceRead = false;
    bool m_missing = false;
    QStringList m_done;
    QList<Staging::Step> m_renamed;
    QTimer* m_timer = nullptr;
    bool m_finished = false;
    // Read to the end and nothing left pending: the session is settled.
    bool m_settled = false;
    QString m_report;
    // The device runs the kits of the record's command, which it took in
    // at a restart; or its restart asked for is still to come.
    bool m_tookEffect = false;
    bool m_notYet = false;
    // Files staged were found: why the saves that waited were not sent.
    QString m_withheld;
    // Read right after a save of the application.
    bool m_afterSave = false;
};
