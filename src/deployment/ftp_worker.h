#pragma once

#include <QObject>
#include <QString>

// One kind of FTP job run by a deployer. The deployer drives it through the
// operations below, in this order: prepare, totalSteps, start (once logged
// in), then onWorkCommandFinished for every command and onFtpSessionDone
// whenever the connection's queue runs empty; onWorkSucceeded and
// onWorkDone when the job ends.
class IFtpWorker : public QObject
{
    Q_OBJECT
public:
    explicit IFtpWorker(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~IFtpWorker() override = default;

    virtual void prepare(const QString& hostPath, bool flag) = 0;
    virtual int totalSteps() = 0;
    virtual int finishedSteps() = 0;
    virtual QString workLabel() = 0;
    virtual void start() = 0;
    virtual bool isIdle() = 0;
    virtual void onWorkCommandFinished(int id) = 0;
    virtual bool onFtpSessionDone() = 0;
    virtual void onWorkSucceeded() = 0;
    virtual void onWorkDone(const QString& error) = 0;
    // Whether the worker has already shown the user why its job failed.
    virtual bool hasShownError() const { return false; }
    // Whether the plan of prepare() is still being made in the background:
    // the worker then emits prepared() when it is done; totalSteps counts
    // only after it.
    virtual bool isPreparing() const { return false; }
    // Why a job whose plan left nothing to send is not done as asked (files
    // left out of it); empty when there was simply nothing to do.
    virtual QString idleReason() const { return QString(); }
    // The report of a job that stopped on the error (empty: the user
    // cancelled it): what it had done and had not. Empty when there is
    // nothing to say.
    virtual QString failureReport(const QString& error) const { return error; }
    // The title of the box that reports the job's end without success,
    // naming the job; `cancelled` when the user stopped it.
    virtual QString failureTitle(bool cancelled) const
    {
        return cancelled ? tr("Deployment Cancelled") : tr("Deployment Error");
    }

signals:
    // The plan of a prepare() that went on in the background is made.
    void prepared();
    // Aborts the job with the text.
    void workerError(QString error);
    // Ends a job whose end the worker decides itself (a web request after
    // the transfers): with `succeeded` the deployer reports success first,
    // then the end with `error` (empty: none).
    void workFinished(bool succeeded, QString error);
    // The job went on to another step: the text to show while it runs.
    void workLabelChanged(QString label);
};
