#pragma once

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QVariant>

// Told about one SOX request: when the DASP layer acknowledged the datagram
// carrying it, when the device replied and when the device answered with an
// error. The reply registry owns a listener from its registration on.
class IDatagramListener
{
public:
    IDatagramListener() = default;
    virtual ~IDatagramListener();

    IDatagramListener(const IDatagramListener&) = delete;
    IDatagramListener& operator=(const IDatagramListener&) = delete;

    virtual void onDatagramAcked(quint8 replyNum);
    virtual void onDatagramResponded(quint8 replyNum, char cmd, const QByteArray& payload);
    virtual void onDatagramError(quint8 replyNum);
    virtual bool isComposite() const;
    // Property 0 holds the command letter of the request the listener waits for.
    virtual QVariant property(int key) const;
    virtual void setProperty(int key, const QVariant& value);

private:
    QHash<int, QVariant> m_properties;
};

// Forwards the events of a listener to member functions of its owner; a null
// member function makes that event a no-op, and so does an owner that is gone.
template <typename T>
class GeneralDatagramListener : public IDatagramListener
{
public:
    using AckedCallback = void (T::*)(quint8 replyNum, IDatagramListener* listener);
    using RespondedCallback = void (T::*)(quint8 replyNum, char cmd, const QByteArray& payload,
                                          IDatagramListener* listener);
    using ErrorCallback = void (T::*)(quint8 replyNum, IDatagramListener* listener);

    GeneralDatagramListener(T* owner, AckedCallback acked, RespondedCallback responded, ErrorCallback error)
        : m_owner(owner)
        , m_acked(acked)
        , m_responded(responded)
        , m_error(error)
    {
    }

    void onDatagramAcked(quint8 replyNum) override
    {
        if (m_owner && m_acked)
            (m_owner.data()->*m_acked)(replyNum, this);
    }
    void onDatagramResponded(quint8 replyNum, char cmd, const QByteArray& payload) override
    {
        if (m_owner && m_responded)
            (m_owner.data()->*m_responded)(replyNum, cmd, payload, this);
    }
    void onDatagramError(quint8 replyNum) override
    {
        if (m_owner && m_error)
            (m_owner.data()->*m_error)(replyNum, this);
    }

    T* owner() const { return m_owner.data(); }

private:
    QPointer<T> m_owner;
    AckedCallback m_acked;
    RespondedCallback m_responded;
    ErrorCallback m_error;
};
