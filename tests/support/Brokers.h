#pragma once
// The real servers the publishing tests talk to, each started by the test on 127.0.0.1 with a
// free port in a temporary folder, and stopped with it: the mosquitto broker (with its clients
// mosquitto_sub and mosquitto_pub) and Prometheus. They are programs of this machine, started as
// they are even where the test program itself runs under an emulator (support/ChildProcess.h).

#include "support/ChildProcess.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A TCP port on 127.0.0.1 that nobody listens on right now.
quint16 FreePort();

// True when something accepts TCP connections on 127.0.0.1:port.
bool Listening(quint16 port);

class TMosquitto {
public:
    // extraConfig: lines added to the listener's configuration (password_file, cafile, ...).
    explicit TMosquitto(const QByteArray& extraConfig = {});
    ~TMosquitto();

    // Starts the broker and waits until it listens; false (with the log in Log()) if it does not.
    bool Start();
    void Stop();
    quint16 Port() const noexcept { return FPort; }
    QString Folder() const { return FDir.path(); }
    QByteArray Log() const;

private:
    QTemporaryDir FDir;
    QByteArray FExtraConfig;
    quint16 FPort;
    mutable TChildProcess FProcess; // Log() takes what it wrote
};

// mosquitto_sub -v on a topic filter, collecting "topic payload" lines.
class TSubscriber {
public:
    TSubscriber(quint16 port, const QString& filter = QStringLiteral("#"));
    ~TSubscriber();
    // Waits (events handled) until a line equal to line has come.
    bool WaitForLine(const QByteArray& line, int timeoutMs = 15000);
    // Waits until a line starting with "topic " has come; gives its payload (or nothing).
    QByteArray WaitForTopic(const QByteArray& topic, int timeoutMs = 15000);
    QList<QByteArray> Lines();
    void Clear();

private:
    TChildProcess FProcess;
    QByteArray FOutput;
};

// The retained payload of topic on the broker, read by a fresh mosquitto_sub; empty when there is
// none within a few seconds.
QByteArray RetainedPayload(quint16 port, const QString& topic);

// Publishes payload to topic with mosquitto_pub (retain: retained).
bool PublishWithClient(quint16 port, const QString& topic, const QByteArray& payload, bool retain = false);

// A user and password file for mosquitto's password_file option, made with mosquitto_passwd.
bool MakeMosquittoPasswordFile(const QString& path, const QString& user, const QString& password);

// Prometheus scraping targets every 1 s, with its API on a free port.
class TPrometheus {
public:
    explicit TPrometheus(const QStringList& targets);
    ~TPrometheus();
    bool Start();
    quint16 Port() const noexcept { return FPort; }
    // The value of an instant query's first sample, or empty when there is none yet.
    QByteArray QueryValue(const QString& query);
    QByteArray Log() const;

private:
    QTemporaryDir FDir;
    QStringList FTargets;
    quint16 FPort;
    mutable TChildProcess FProcess; // Log() takes what it wrote
};

// Runs a program of this machine with arguments and input on its standard input; gives its exit
// code (or -1 when it did not finish in 30 s) and what it wrote on both streams.
struct TRun {
    int ExitCode = -1;
    QByteArray Output;
};
TRun RunProgram(const QString& program, const QStringList& arguments, const QByteArray& input = {});
