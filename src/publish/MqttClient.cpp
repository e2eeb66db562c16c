#include "publish/MqttClient.h"

#include "publish/MosquittoLibrary.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace {

QString ErrorText(const TMosquittoLibrary& library, int rc, int savedErrno)
{
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(savedErrno));
    return QString::fromUtf8(library.mosquitto_strerror(rc));
}

} // namespace

// Lives on the connection's thread; everything that touches libmosquitto runs there.
class TMqttClient::TWorker : public QObject {
public:
    TWorker(TMqttConnection connection, TMqttClient* owner) : FConnection(std::move(connection)), FOwner(owner) {}
    ~TWorker() override { DropConnection(); }

    void Start()
    {
        FMisc = new QTimer(this);
        // libmosquitto sends its keep-alive when due; a quarter of the keep-alive is often enough
        // to be on time and wakes the thread rarely.
        FMisc->setInterval(std::max(1, FConnection.KeepAliveSeconds / 4) * 1000);
        FMisc->setTimerType(Qt::VeryCoarseTimer);
        connect(FMisc, &QTimer::timeout, this, [this] {
            if (!FMosq)
                return;
            const int rc = FLib->mosquitto_loop_misc(FMosq);
            AfterIo(rc, errno);
        });
        FRetry = new QTimer(this);
        FRetry->setSingleShot(true);
        connect(FRetry, &QTimer::timeout, this, [this] { Attempt(); });
        FDeadline = new QTimer(this);
        FDeadline->setSingleShot(true);
        connect(FDeadline, &QTimer::timeout, this, [this] {
            if (!FConnected)
                Failed(false, QStringLiteral("応答がありません (%1 秒)").arg(FConnection.ConnectTimeoutMs / 1000));
        });
        SetStatus(TMqttState::Connecting, Broker());
        Attempt();
    }

    void Publish(const QByteArray& topic, const QByteArray& payload)
    {
        if (FFinishing)
            return;
        bool replaced = false;
        for (auto& [keptTopic, keptPayload] : FLatest)
            if (keptTopic == topic) {
                keptPayload = payload;
                replaced = true;
            }
        if (!replaced)
            FLatest.emplace_back(topic, payload);
        if (FConnected) {
            Send(topic, payload, 0, nullptr);
            UpdateWriteWatch();
        }
    }

    void Finish(const QByteArray& topic, const QByteArray& payload, int waitMs)
    {
        FFinishing = true;
        FRetry->stop();
        if (FConnected && !topic.isEmpty()) {
            FFinalMid = -1;
            Send(topic, payload, 1, &FFinalMid);
            UpdateWriteWatch();
            auto* giveUp = new QTimer(this);
            giveUp->setSingleShot(true);
            connect(giveUp, &QTimer::timeout, this, [this] { End(); });
            giveUp->start(waitMs);
            return; // End() follows the broker's acknowledgement, or the time-out
        }
        End();
    }

private:
    QString Broker() const { return FConnection.Host + QLatin1Char(':') + QString::number(FConnection.Port); }

    void Send(const QByteArray& topic, const QByteArray& payload, int qos, int* mid)
    {
        FLib->mosquitto_publish(FMosq, mid, topic.constData(), int(payload.size()), payload.constData(), qos, true);
    }

    // A fresh client per attempt: a failed one is dropped whole, socket and all.
    void Attempt()
    {
        DropConnection();
        QString unavailable;
        if (!FLib && !(FLib = MosquittoLibrary(&unavailable)))
            return Failed(false, unavailable);
        FLastLogError.clear();
        FMosq = FLib->mosquitto_new(FConnection.ClientId.isEmpty() ? nullptr : FConnection.ClientId.constData(), true,
                                    this);
        if (!FMosq)
            return Failed(false, QString::fromLocal8Bit(std::strerror(errno)));
        FLib->mosquitto_int_option(FMosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        FLib->mosquitto_connect_callback_set(FMosq, &TWorker::OnConnect);
        FLib->mosquitto_message_callback_set(FMosq, &TWorker::OnMessage);
        FLib->mosquitto_publish_callback_set(FMosq, &TWorker::OnPublish);
        FLib->mosquitto_log_callback_set(FMosq, &TWorker::OnLog);
        if (!FConnection.User.isEmpty())
            FLib->mosquitto_username_pw_set(FMosq, FConnection.User.toUtf8().constData(),
                                            FConnection.Password.isEmpty() ? nullptr
                                                                           : FConnection.Password.constData());
        if (!FConnection.WillTopic.isEmpty())
            FLib->mosquitto_will_set(FMosq, FConnection.WillTopic.constData(), int(FConnection.WillPayload.size()),
                                     FConnection.WillPayload.constData(), 1, true);
        if (FConnection.Tls) {
            const QByteArray caFile = QFile::encodeName(FConnection.CaFile);
            // The broker's certificate is checked against the authorities and its host name.
            const int rc =
                FLib->mosquitto_tls_set(FMosq, caFile.isEmpty() ? nullptr : caFile.constData(),
                                        caFile.isEmpty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
            if (rc != MOSQ_ERR_SUCCESS)
                return Failed(false, QStringLiteral("TLS: %1 %2").arg(ErrorText(*FLib, rc, errno), FConnection.CaFile));
            FLib->mosquitto_tls_opts_set(FMosq, 1, nullptr, nullptr);
            FLib->mosquitto_tls_insecure_set(FMosq, false);
        }
        // The name is looked up here, on this thread; the TCP connection itself does not block.
        const int rc = FLib->mosquitto_connect_async(FMosq, FConnection.Host.toUtf8().constData(), FConnection.Port,
                                                     FConnection.KeepAliveSeconds);
        const int savedErrno = errno;
        if (rc != MOSQ_ERR_SUCCESS)
            return Failed(false, ErrorText(*FLib, rc, savedErrno));
        const int fd = FLib->mosquitto_socket(FMosq);
        if (fd < 0)
            return Failed(false, QString::fromUtf8(FLib->mosquitto_strerror(MOSQ_ERR_NO_CONN)));
        FRead = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(FRead, &QSocketNotifier::activated, this, [this] {
            const int result = FLib->mosquitto_loop_read(FMosq, 1);
            AfterIo(result, errno);
        });
        FWrite = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        FHandshakeStarted = false;
        connect(FWrite, &QSocketNotifier::activated, this, [this] {
            int result = FLib->mosquitto_loop_write(FMosq, 1);
            // The TLS handshake is driven by the read step; its first message goes out once the
            // TCP connection stands, which is when the socket first becomes writable.
            if (result == MOSQ_ERR_SUCCESS && FConnection.Tls && !FConnected && !FHandshakeStarted) {
                FHandshakeStarted = true;
                result = FLib->mosquitto_loop_read(FMosq, 1);
            }
            AfterIo(result, errno);
        });
        UpdateWriteWatch();
        FDeadline->start(FConnection.ConnectTimeoutMs);
        FMisc->start();
    }

    // What a read, a write or the keep-alive step brought about; callbacks only take notes.
    void AfterIo(int rc, int savedErrno)
    {
        if (!FMosq)
            return;
        if (FConnackCode > 0) {
            const int code = std::exchange(FConnackCode, 0);
            return Failed(code == 4 || code == 5, QString::fromUtf8(FLib->mosquitto_connack_string(code)));
        }
        if (rc != MOSQ_ERR_SUCCESS)
            return Failed(false, ErrorText(*FLib, rc, savedErrno));
        if (std::exchange(FJustConnected, false)) {
            FConnected = true;
            FDelayMs = 0;
            FDeadline->stop();
            if (!FConnection.Subscription.isEmpty())
                FLib->mosquitto_subscribe(FMosq, nullptr, FConnection.Subscription.constData(), 0);
            for (const auto& [topic, payload] : FLatest)
                Send(topic, payload, 0, nullptr);
            SetStatus(TMqttState::Connected, Broker());
        }
        if (FFinishing && FFinalAcknowledged)
            return End();
        UpdateWriteWatch();
    }

    void UpdateWriteWatch()
    {
        // Until the TLS handshake has begun, the socket's first writability is awaited as well.
        if (FWrite && FMosq)
            FWrite->setEnabled(FLib->mosquitto_want_write(FMosq) || (FConnection.Tls && !FHandshakeStarted));
    }

    void Failed(bool refused, QString why)
    {
        // The library's own account of the failure (the TLS library's reason, for one).
        if (!FLastLogError.isEmpty())
            why += QStringLiteral(" (") + FLastLogError + QLatin1Char(')');
        DropConnection();
        if (FFinishing)
            return End();
        SetStatus(refused ? TMqttState::Refused : TMqttState::Unreachable, Broker() + QStringLiteral(": ") + why);
        FDelayMs = NextReconnectDelayMs(FDelayMs, refused);
        FRetry->start(FDelayMs);
    }

    void DropConnection()
    {
        FConnected = false;
        FJustConnected = false;
        for (QSocketNotifier** notifier : {&FRead, &FWrite})
            if (*notifier) {
                (*notifier)->setEnabled(false);
                (*notifier)->deleteLater(); // may be the one whose signal runs right now
                *notifier = nullptr;
            }
        if (FDeadline)
            FDeadline->stop();
        if (FMisc)
            FMisc->stop();
        if (FMosq) {
            FLib->mosquitto_destroy(FMosq); // closes the socket
            FMosq = nullptr;
        }
    }

    void End()
    {
        if (FEnded)
            return;
        FEnded = true;
        if (FMosq && FConnected) {
            FLib->mosquitto_disconnect(FMosq);
            FLib->mosquitto_loop_write(FMosq, 1);
        }
        DropConnection();
        FRetry->stop();
        SetStatus(TMqttState::Off, {});
        QThread::currentThread()->quit();
    }

    void SetStatus(TMqttState state, const QString& detail)
    {
        // One report per change of state: repeated failures of the same kind say nothing new.
        if (state == FReported.State)
            return;
        FReported = {state, detail};
        QMetaObject::invokeMethod(FOwner, [owner = FOwner, status = FReported] {
            owner->FStatus = status;
            if (owner->OnStatus)
                owner->OnStatus(status);
        });
    }

    static void OnConnect(mosquitto*, void* self, int rc)
    {
        auto* worker = static_cast<TWorker*>(self);
        if (rc == 0)
            worker->FJustConnected = true;
        else
            worker->FConnackCode = rc;
    }

    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message)
    {
        auto* worker = static_cast<TWorker*>(self);
        const QByteArray topic(message->topic);
        const QByteArray payload(static_cast<const char*>(message->payload), message->payloadlen);
        QMetaObject::invokeMethod(worker->FOwner, [owner = worker->FOwner, topic, payload] {
            if (owner->OnMessage)
                owner->OnMessage(topic, payload);
        });
    }

    static void OnPublish(mosquitto*, void* self, int mid)
    {
        auto* worker = static_cast<TWorker*>(self);
        if (worker->FFinishing && mid == worker->FFinalMid)
            worker->FFinalAcknowledged = true;
    }

    static void OnLog(mosquitto*, void* self, int level, const char* text)
    {
        if (level == MOSQ_LOG_ERR)
            static_cast<TWorker*>(self)->FLastLogError = QString::fromUtf8(text);
    }

    TMqttConnection FConnection;
    TMqttClient* FOwner;
    const TMosquittoLibrary* FLib = nullptr; // loaded by the first attempt
    mosquitto* FMosq = nullptr;
    QSocketNotifier* FRead = nullptr;
    QSocketNotifier* FWrite = nullptr;
    QTimer* FMisc = nullptr;
    QTimer* FRetry = nullptr;
    QTimer* FDeadline = nullptr;
    std::vector<std::pair<QByteArray, QByteArray>> FLatest; // topic, latest payload; first-published order
    TMqttStatus FReported;
    QString FLastLogError;
    int FDelayMs = 0;
    int FConnackCode = 0;
    int FFinalMid = -1;
    bool FConnected = false;
    bool FJustConnected = false;
    bool FHandshakeStarted = false;
    bool FFinishing = false;
    bool FFinalAcknowledged = false;
    bool FEnded = false;
};

TMqttClient::TMqttClient(const TMqttConnection& connection, QObject* parent) : QObject(parent)
{
    FStatus = {TMqttState::Connecting, connection.Host + QLatin1Char(':') + QString::number(connection.Port)};
    FThread = new QThread; // no parent: a thread stuck in a name look-up at the end is left to the exit
    FThread->setObjectName(QStringLiteral("mqtt"));
    FWorker = new TWorker(connection, this);
    FWorker->moveToThread(FThread);
    QObject::connect(FThread, &QThread::finished, FWorker, &QObject::deleteLater);
    FThread->start();
    QMetaObject::invokeMethod(FWorker, [worker = FWorker] { worker->Start(); });
}

TMqttClient::~TMqttClient()
{
    Finish({}, {}, 2000);
}

void TMqttClient::Publish(const QByteArray& topic, const QByteArray& payload)
{
    if (FWorker)
        QMetaObject::invokeMethod(FWorker, [worker = FWorker, topic, payload] { worker->Publish(topic, payload); });
}

void TMqttClient::Finish(const QByteArray& topic, const QByteArray& payload, int waitMs)
{
    if (!FWorker)
        return;
    QMetaObject::invokeMethod(FWorker,
                              [worker = FWorker, topic, payload, waitMs] { worker->Finish(topic, payload, waitMs); });
    FWorker = nullptr;
    // The worker is deleted on its own thread as it ends; a thread that does not end in time (a
    // name look-up that hangs) is left running to the program's exit rather than blocking it.
    if (FThread->wait(QDeadlineTimer(waitMs + 1000))) {
        delete FThread;
        FThread = nullptr;
    }
    FStatus = {TMqttState::Off, {}};
}
