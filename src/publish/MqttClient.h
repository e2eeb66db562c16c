#pragma once
// TMqttClient: one connection to an MQTT broker through libmosquitto, kept up for as long as the
// object lives. The connection runs on a thread of its own with its own Qt event loop (the socket
// watched by notifiers, a coarse timer for the keep-alive): looking up the broker's name, a
// broker that never answers or a slow network never hold up the thread that made the client.
// That thread only posts messages to it and receives its state.
//
// Messages are published retained, and only the latest payload of each topic is kept: while the
// broker is away nothing piles up, and after every (re)connection the latest payload of every
// topic published so far goes out again, which is what subscribers of retained values need.
// Failed attempts are repeated after 1 s, then waits doubling up to 60 s; a refused login waits
// 60 s each time.

#include "publish/MqttState.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

class QThread;

struct TMqttConnection {
    QString Host;
    int Port = 1883;
    bool Tls = false;
    QString CaFile;      // TLS: the certificate authorities; empty: the system's
    QString User;        // empty: no login
    QByteArray Password; // with User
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
    // Ends like Finish() without a last message, waiting at most two seconds.
    ~TMqttClient() override;

    // Publishes payload retained under topic now when connected, and after every reconnection.
    void Publish(const QByteArray& topic, const QByteArray& payload);

    // The normal end: publishes topic/payload retained (when topic is not empty and the broker is
    // connected), waits at most waitMs for the broker to confirm it, disconnects cleanly and ends
    // the connection's thread. Nothing is published afterwards.
    void Finish(const QByteArray& topic, const QByteArray& payload, int waitMs);

    const TMqttStatus& Status() const noexcept { return FStatus; }

    // Called on the creating thread: each change of state, and each message received.
    std::function<void(const TMqttStatus&)> OnStatus;
    std::function<void(const QByteArray& topic, const QByteArray& payload)> OnMessage;

private:
    class TWorker;
    QThread* FThread = nullptr;
    TWorker* FWorker = nullptr;
    TMqttStatus FStatus;
};
