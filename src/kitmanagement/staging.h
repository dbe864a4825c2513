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
};
void notePending(const QString& device, const Pending& pending);
void clearPending(const QString& device);
bool hasPending(const QString& device);

} // namespace Staging

// Once a device whose staging was cut answers again: reads what is staged
// on it, takes back a half pair (renames its ".stage" files to ".writing",
// a name the controller does not load) or completes a whole one, and says
// which in finished(). Deletes itself after finished.
class StagingRecovery : public QObject
{
    Q_OBJECT

public:
    // Starts at once when the device has a pending staging; otherwise
    // finished comes with an empty report.
    StagingRecovery(SedonaProxy* proxy, QObject* parent = nullptr);
    static void setReplyTimeout(int ms);
    // Runs a recovery for the proxy's device when one is pending, its report
    // shown over the window of parent; false when nothing is pending.
    static bool runFor(SedonaProxy* proxy, QWidget* parent);

signals:
    // putRight: the device confirmed every rename the report names; false
    // when the recovery stopped and the staging is still pending.
    void finished(const QString& title, const QString& report, bool putRight);

private:
    void next();
    void onResponded(quint8 replyNum, char cmd, const QByteArray& payload, IDatagramListener* listener);
    void onError(quint8 replyNum, IDatagramListener* listener);
    void onAnswer(bool done);
    void finish(const QString& report, bool putRight = true);

    QPointer<SedonaProxy> m_proxy;
    QString m_device;
    QString m_label;
    Staging::Pending m_pending;
    // The renames to send: each from, to.
    QList<Staging::Step> m_todo;
    bool m_completing = false;
    // The source of the next rename was read: it is on the device.
    bool m_sourceRead = false;
    bool m_missing = false;
    QStringList m_done;
    QTimer* m_timer = nullptr;
    bool m_finished = false;
};
