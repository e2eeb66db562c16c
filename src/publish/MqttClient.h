#pragma once
// TMqttClient: one connection to an MQTT broker through libmosquitto, kept up for as long as the
// object lives. The connection runs on a thread of its own with its own Qt event loop (the socket
// watched by notifiers, a coarse timer for the keep-alive): looking up the broker's name, a
// broker that never answers or a slow network never hold up the thread that made the client.
//
// The two threads share nothing: the client posts calls to the connection's worker, and the
// worker reports through queued signals, which Qt drops when the client is gone. Ending the
// client never waits: the worker finishes on its own thread (sends the last message when it can,
// disconnects) and deletes itself and its thread when done, even when the client was deleted
// long before (a name look-up that takes its time). AwaitAllEnded() lets the program's exit give
// those ends a moment.
//
// Messages are published retained, and only the latest payload of each topic is kept: while the
// broker is away nothing piles up, and after every (re)connection the latest payload of every
// topic published so far goes out again, which is what subscribers of retained values need. A
// payload equal to the one the broker already has from this connection is not sent again.
// The connection's state and its waits between attempts: publish/MqttState.h.

#include "publish/MqttState.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <functional>

class TMqttWorker;

struct TMqttConnection {
    QString Host;
    int Port = 1883;
    bool Tls = false;
    QString CaFile;       // TLS: the certificate authorities; empty: the system's
    QString User;         // empty: no login
    QString PasswordFile; // with User: read again at each attempt, so a fixed file is taken at once
    QByteArray ClientId;
    int KeepAliveSeconds = 60;
    int ConnectTimeoutMs = 10000; // an attempt without the broker's answer by then has failed
    QByteArray WillTopic;         // the broker publishes WillPayload there (retained) when we vanish
    QByteArray WillPayload;
    QByteArray Subscription; // the one topic subscribed to (empty: none)
};

class TMqttClient : public QObject {
public:
    // Starts connecting at once.
    explicit TMqttClient(const TMqttConnection& connection, QObject* parent = nullptr);
    // Finish() without a last message; never waits.
    ~TMqttClient() override;

    // Publishes payload retained under topic now when connected, and after every reconnection.
    // A payload the broker has already had from this connection is sent again only when again
    // is set (each measurement; Home Assistant asking for its configs after its restart); a state
    // that did not change (availability, the output, a config) is not repeated.
    void Publish(const QByteArray& topic, const QByteArray& payload, bool again = false);

    // The end: publishes topic/payload retained (when topic is not empty) once connected - at
    // once when it is, or when the attempt under way succeeds - and waits at most waitMs for the
    // broker to acknowledge it, then disconnects cleanly and ends the connection's thread. Returns
    // at once. Nothing is published afterwards, and no status is reported any more.
    void Finish(const QByteArray& topic, const QByteArray& payload, int waitMs);

    const TMqttStatus& Status() const noexcept { return FStatus; }

    // Called on the creating thread: each change of state, and each message received.
    std::function<void(const TMqttStatus&)> OnStatus;
    std::function<void(const QByteArray& topic, const QByteArray& payload)> OnMessage;

    // For the program's exit: waits at most waitMs in all for the connections that were told to
    // finish, so their last messages go out. A connection still stuck then (a name look-up) is
    // left to the exit. Call on the main thread after its event loop has ended.
    static void AwaitAllEnded(int waitMs);

private:
    TMqttWorker* FWorker = nullptr; // owned by its thread; only posted to from here
    QPointer<QThread> FThread;      // the worker's; deletes itself when it has ended
    TMqttStatus FStatus;
};
