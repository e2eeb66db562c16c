#include "publish/MqttClient.h"

#include "publish/MosquittoLibrary.h"
#include "publish/PublishSettings.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <utility>
#include <vector>

namespace {

QString ErrorText(const TMosquittoLibrary& library, int rc, int savedErrno)
{
    // (The library may have closed the socket before it returned, which can reset errno.)
    if (rc == MOSQ_ERR_ERRNO && savedErrno != 0)
        return QString::fromLocal8Bit(std::strerror(savedErrno));
    return QString::fromUtf8(library.mosquitto_strerror(rc));
}

// Why a non-blocking connect that has come to an end failed; empty when the connection stands.
// The socket keeps the error until something reads it; the TLS library's first write may have
// read it already (libmosquitto then waits on as if the connection were still being made), so a
// socket without a peer counts as failed even without its error: refused, or taken and at once
// closed again (a listener that does not speak TLS), which look alike by then.
QString ConnectFailure(int fd)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error != 0)
        return QString::fromLocal8Bit(std::strerror(error));
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 && errno == ENOTCONN)
        return QStringLiteral("TCP の接続を拒否されたか、接続の直後に切られました");
    return {};
}

// The threads of the clients told to finish and not ended yet; main thread only.
QList<QPointer<QThread>>& FinishingThreads()
{
    static QList<QPointer<QThread>> threads;
    return threads;
}

} // namespace

// Lives on the connection's thread; everything that touches libmosquitto runs there. It knows
// nothing of the client: it reports through its signals only.
class TMqttWorker : public QObject {
    Q_OBJECT
public:
    explicit TMqttWorker(TMqttConnection connection) : FConnection(std::move(connection)) {}
    ~TMqttWorker() override { DropConnection(); }

    void Start()
    {
        FMisc = NewTimer(std::max(1, FConnection.KeepAliveSeconds / 4) * 1000, false, [this] {
            // libmosquitto sends its keep-alive when due; a quarter of the keep-alive is often
            // enough to be on time and wakes the thread rarely.
            if (!FMosq)
                return;
            const int rc = FLib->mosquitto_loop_misc(FMosq);
            AfterIo(rc, errno);
        });
        FMisc->setTimerType(Qt::VeryCoarseTimer);
        FRetry = NewTimer(0, true, [this] { Take(TMqttRules::TEvent::RetryDue); });
        FDeadline = NewTimer(FConnection.ConnectTimeoutMs, true, [this] {
            Take(TMqttRules::TEvent::Failed, TMqttFailure::Unreachable,
                 QStringLiteral("応答がありません (%1 秒)").arg(FConnection.ConnectTimeoutMs / 1000));
        });
        FGiveUp = NewTimer(0, true, [this] { Take(TMqttRules::TEvent::Delivered); });
        Report({TMqttState::Connecting, TMqttFailure::None, Broker(), 0});
        Take(TMqttRules::TEvent::Start);
    }

    void Publish(const QByteArray& topic, const QByteArray& payload, bool again)
    {
        if (FState == TMqttState::Ending || FState == TMqttState::Off)
            return;
        TKept& kept = Keep(topic, payload);
        if (again)
            kept.Sent = false;
        if (FState == TMqttState::Connected && !kept.Sent)
            SendKept(kept, 0, nullptr);
        UpdateWriteWatch();
    }

    void Finish(const QByteArray& topic, const QByteArray& payload, int waitMs)
    {
        FFinalTopic = topic;
        FFinalPayload = payload;
        FRetry->stop();
        FGiveUp->start(std::max(0, waitMs));
        Take(TMqttRules::TEvent::Finish);
    }

signals:
    void StatusChanged(const TMqttStatus& status);
    void MessageReceived(const QByteArray& topic, const QByteArray& payload);

private:
    using TEvent = TMqttRules::TEvent;
    using TAction = TMqttRules::TAction;

    // A topic's latest payload, and whether this connection has sent it.
    struct TKept {
        QByteArray Topic;
        QByteArray Payload;
        bool Sent = false;
    };

    template <class Slot>
    QTimer* NewTimer(int intervalMs, bool singleShot, Slot slot)
    {
        auto* timer = new QTimer(this);
        timer->setInterval(intervalMs);
        timer->setSingleShot(singleShot);
        connect(timer, &QTimer::timeout, this, slot);
        return timer;
    }

    QString Broker() const { return FConnection.Host + QLatin1Char(':') + QString::number(FConnection.Port); }

    // Takes event by the rules (publish/MqttState.h) and does what they name. failure and why
    // tell a failure (Failed, Impossible).
    void Take(TEvent event, TMqttFailure failure = TMqttFailure::None, QString why = {})
    {
        const TMqttRules::TStep step = TMqttRules::Decide(FState, event);
        FState = step.Next;
        switch (step.Do) {
        case TAction::None:
            return;
        case TAction::Attempt:
            return Attempt();
        case TAction::SendAll:
            return EnterConnected();
        case TAction::WaitToRetry:
            return WaitToRetry(failure, std::move(why));
        case TAction::ReportStop:
            DropConnection();
            return Report({TMqttState::Unusable, TMqttFailure::None, std::move(why), 0});
        case TAction::Deliver:
            return Deliver();
        case TAction::KeepDelivering:
            return; // the attempt under way goes on; Connack delivers, a failure or FGiveUp ends
        case TAction::End:
            return End();
        }
    }

    // A fresh client per attempt: a failed one is dropped whole, socket and all.
    void Attempt()
    {
        // A retry says so while it runs, with the failure it may put right; the wait is over.
        if (FReported.State == TMqttState::BackingOff)
            Report({TMqttState::Connecting, FReported.Failure, FReported.Detail, 0, ++FRetries});
        DropConnection();
        QString unavailable;
        if (!FLib && !(FLib = MosquittoLibrary(&unavailable)))
            return Take(TEvent::Impossible, TMqttFailure::None, unavailable);
        FLastLogError.clear();
        QByteArray password;
        if (!FConnection.User.isEmpty() && !FConnection.PasswordFile.isEmpty()) {
            TPasswordRead read = ReadPasswordFile(FConnection.PasswordFile);
            if (!read.Error.isEmpty())
                return Take(TEvent::Failed, TMqttFailure::PasswordFile, read.Error);
            password = std::move(read.Password);
        }
        errno = 0;
        FMosq = FLib->mosquitto_new(FConnection.ClientId.isEmpty() ? nullptr : FConnection.ClientId.constData(), true,
                                    this);
        if (!FMosq) {
            const int savedErrno = errno;
            return Take(
                savedErrno == EINVAL ? TEvent::Impossible : TEvent::Failed, TMqttFailure::Unreachable,
                QStringLiteral("ID %1: %2")
                    .arg(QString::fromUtf8(FConnection.ClientId), QString::fromLocal8Bit(std::strerror(savedErrno))));
        }
        // Settings the library refuses cannot work at the next attempt either.
        const auto impossible = [&](int rc, const QString& what) {
            const int savedErrno = errno;
            if (rc == MOSQ_ERR_SUCCESS)
                return false;
            Take(TEvent::Impossible, TMqttFailure::None,
                 what + QStringLiteral(": ") + ErrorText(*FLib, rc, savedErrno));
            return true;
        };
        if (impossible(FLib->mosquitto_int_option(FMosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311),
                       QStringLiteral("MQTT 3.1.1")))
            return;
        FLib->mosquitto_connect_callback_set(FMosq, &TMqttWorker::OnConnect);
        FLib->mosquitto_message_callback_set(FMosq, &TMqttWorker::OnMessage);
        FLib->mosquitto_publish_callback_set(FMosq, &TMqttWorker::OnPublish);
        FLib->mosquitto_log_callback_set(FMosq, &TMqttWorker::OnLog);
        if (!FConnection.User.isEmpty()
            && impossible(FLib->mosquitto_username_pw_set(FMosq, FConnection.User.toUtf8().constData(),
                                                          password.isEmpty() ? nullptr : password.constData()),
                          QStringLiteral("ユーザー名")))
            return;
        if (!FConnection.WillTopic.isEmpty()
            && impossible(FLib->mosquitto_will_set(FMosq, FConnection.WillTopic.constData(),
                                                   int(FConnection.WillPayload.size()),
                                                   FConnection.WillPayload.constData(), 1, true),
                          QStringLiteral("切断時のメッセージ ") + QString::fromUtf8(FConnection.WillTopic)))
            return;
        if (FConnection.Tls) {
            if (!FConnection.CaFile.isEmpty() && !QFileInfo(FConnection.CaFile).isReadable())
                return Take(TEvent::Failed, TMqttFailure::Unreachable,
                            QStringLiteral("CA ファイルを読めません: ") + FConnection.CaFile);
            const QByteArray caFile = QFile::encodeName(FConnection.CaFile);
            // The broker's certificate is checked against the authorities and its host name. A
            // CA file that cannot be read may be put in place later: that is tried again.
            const int rc =
                FLib->mosquitto_tls_set(FMosq, caFile.isEmpty() ? nullptr : caFile.constData(),
                                        caFile.isEmpty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
            const int savedErrno = errno;
            if (rc != MOSQ_ERR_SUCCESS)
                return Take(TEvent::Failed, TMqttFailure::Unreachable,
                            QStringLiteral("TLS: %1 %2").arg(ErrorText(*FLib, rc, savedErrno), FConnection.CaFile));
            if (impossible(FLib->mosquitto_tls_opts_set(FMosq, 1, nullptr, nullptr), QStringLiteral("TLS"))
                || impossible(FLib->mosquitto_tls_insecure_set(FMosq, false), QStringLiteral("TLS")))
                return;
        }
        // The name is looked up here, on this thread; the TCP connection itself does not block.
        errno = 0;
        const int rc = FLib->mosquitto_connect_async(FMosq, FConnection.Host.toUtf8().constData(), FConnection.Port,
                                                     FConnection.KeepAliveSeconds);
        const int savedErrno = errno;
        if (rc != MOSQ_ERR_SUCCESS)
            return Take(rc == MOSQ_ERR_INVAL ? TEvent::Impossible : TEvent::Failed, TMqttFailure::Unreachable,
                        ErrorText(*FLib, rc, savedErrno));
        const int fd = FLib->mosquitto_socket(FMosq);
        if (fd < 0)
            return Take(TEvent::Failed, TMqttFailure::Unreachable,
                        QString::fromUtf8(FLib->mosquitto_strerror(MOSQ_ERR_NO_CONN)));
        FRead = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(FRead, &QSocketNotifier::activated, this, [this, fd] {
            if (!FTcpUp && FailedToConnect(fd))
                return;
            int result = FLib->mosquitto_loop_read(FMosq, 1);
            int ioErrno = errno;
            if (result == MOSQ_ERR_SUCCESS && TlsHandshake()) {
                // The library takes a socket closed or reset during the handshake for one still
                // busy, and would be woken at once again: that ends the attempt here. The write
                // notifier rests during the handshake, so what it has to send goes out now.
                if (QString closed = ClosedDuringHandshake(fd); !closed.isEmpty())
                    return Take(TEvent::Failed, TMqttFailure::Unreachable, std::move(closed));
                result = FLib->mosquitto_loop_write(FMosq, 1);
                ioErrno = errno;
            }
            AfterIo(result, ioErrno);
        });
        FWrite = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        connect(FWrite, &QSocketNotifier::activated, this, [this, fd] {
            const bool firstWritable = !FTcpUp;
            if (firstWritable && FailedToConnect(fd))
                return;
            FTcpUp = true;
            int result = FLib->mosquitto_loop_write(FMosq, 1);
            int ioErrno = errno;
            // The TLS handshake is driven by the read step; its first message goes out once the
            // TCP connection stands, which is when the socket first becomes writable.
            if (result == MOSQ_ERR_SUCCESS && FConnection.Tls && firstWritable) {
                result = FLib->mosquitto_loop_read(FMosq, 1);
                ioErrno = errno;
            }
            AfterIo(result, ioErrno);
        });
        UpdateWriteWatch();
        FDeadline->start();
        FMisc->start();
    }

    // Before the TCP connection stands: a socket that became readable or writable because the
    // connection failed (refused, reset, unreachable) fails the attempt with that reason.
    bool FailedToConnect(int fd)
    {
        QString why = ConnectFailure(fd);
        if (why.isEmpty())
            return false;
        Take(TEvent::Failed, TMqttFailure::Unreachable, std::move(why));
        return true;
    }

    // Until the broker's CONNACK, a TLS connection is in its handshake.
    bool TlsHandshake() const { return FConnection.Tls && !FConnackSeen; }

    // Why the socket of a TLS handshake is of no more use (empty while it is): closed by the broker
    // (a plain listener that drops the TLS greeting) or reset.
    static QString ClosedDuringHandshake(int fd)
    {
        char byte = 0;
        const ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (got == 0)
            return QStringLiteral("TLS の接続中にブローカーが接続を閉じました (TLS でないポートでは?)");
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }

    // What a read, a write or the keep-alive step brought about; callbacks only take notes.
    void AfterIo(int rc, int savedErrno)
    {
        if (!FMosq)
            return;
        if (FConnackCode > 0) {
            const int code = std::exchange(FConnackCode, 0);
            const QString why = QString::fromUtf8(FLib->mosquitto_connack_string(code));
            // 1: a protocol the broker does not speak, 2: an Id it does not take.
            if (code == 1 || code == 2)
                return Take(TEvent::Impossible, TMqttFailure::None, why);
            return Take(TEvent::Failed, code == 4 || code == 5 ? TMqttFailure::Refused : TMqttFailure::Unreachable,
                        why);
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            if (FState == TMqttState::Connected) {
                const qint64 connectedFor = FConnectedSince.elapsed();
                const bool brokerClosed = rc == MOSQ_ERR_CONN_LOST;
                const TMqttFailure kind = TMqttRules::LossKind(connectedFor, brokerClosed, FQuickLosses);
                FQuickLosses = TMqttRules::QuickLoss(connectedFor, brokerClosed) ? FQuickLosses + 1 : 0;
                if (kind == TMqttFailure::TakenOver)
                    return Take(
                        TEvent::Failed, kind,
                        QStringLiteral("接続の直後にブローカーに切られました。ID %1 を別のクライアントも使っています")
                            .arg(QString::fromUtf8(FConnection.ClientId)));
            }
            return Take(TEvent::Failed, TMqttFailure::Unreachable, ErrorText(*FLib, rc, savedErrno));
        }
        if (std::exchange(FJustConnected, false)) {
            FConnackSeen = true;
            Take(TEvent::Connack);
            if (!FMosq)
                return;
        }
        if (FState == TMqttState::Ending && FFinalAcknowledged)
            return Take(TEvent::Delivered);
        UpdateWriteWatch();
    }

    void EnterConnected()
    {
        FDeadline->stop();
        FConnectedSince.start();
        if (!FConnection.Subscription.isEmpty()) {
            const int rc = FLib->mosquitto_subscribe(FMosq, nullptr, FConnection.Subscription.constData(), 0);
            const int savedErrno = errno;
            if (rc != MOSQ_ERR_SUCCESS)
                return Take(TEvent::Failed, TMqttFailure::Unreachable, ErrorText(*FLib, rc, savedErrno));
        }
        if (!SendUnsent())
            return;
        FRetries = 0;
        Report({TMqttState::Connected, TMqttFailure::None, Broker(), 0});
        UpdateWriteWatch();
    }

    void WaitToRetry(TMqttFailure failure, QString why)
    {
        if (!FConnectedSince.isValid())
            FQuickLosses = 0; // the attempt itself failed: the broker was away, not taken

        // The library's own account of the failure (the TLS library's reason, for one).
        if (!FLastLogError.isEmpty() && failure != TMqttFailure::PasswordFile)
            why += QStringLiteral(" (") + FLastLogError + QLatin1Char(')');
        // A connection that held counts as a fresh start of the waits.
        if (FConnectedSince.isValid() && FConnectedSince.elapsed() >= TMqttRules::TakeOverWindowMs)
            FDelayMs = 0;
        DropConnection();
        FDelayMs = TMqttRules::NextReconnectDelayMs(FDelayMs, failure);
        Report({TMqttState::BackingOff, failure, Broker() + QStringLiteral(": ") + why, (FDelayMs + 999) / 1000});
        FRetry->start(FDelayMs);
    }

    // The last message of Finish, after everything not yet sent; Delivered follows its
    // acknowledgement, or FGiveUp.
    void Deliver()
    {
        FDeadline->stop();
        if (!SendUnsent())
            return;
        if (FFinalTopic.isEmpty())
            return Take(TEvent::Delivered);
        TKept& kept = Keep(FFinalTopic, FFinalPayload);
        if (kept.Sent) // the broker has it already from this connection
            return Take(TEvent::Delivered);
        FFinalMid = -1;
        FFinalAcknowledged = false;
        if (!SendKept(kept, 1, &FFinalMid))
            return;
        UpdateWriteWatch();
    }

    TKept& Keep(const QByteArray& topic, const QByteArray& payload)
    {
        for (TKept& kept : FLatest)
            if (kept.Topic == topic) {
                if (kept.Payload != payload) {
                    kept.Payload = payload;
                    kept.Sent = false;
                }
                return kept;
            }
        FLatest.push_back({topic, payload, false});
        return FLatest.back();
    }

    // Sends every kept payload this connection has not sent; false when that failed the
    // connection (it is then dropped).
    bool SendUnsent()
    {
        for (TKept& kept : FLatest)
            if (!kept.Sent && !SendKept(kept, 0, nullptr))
                return false;
        return true;
    }

    bool SendKept(TKept& kept, int qos, int* mid)
    {
        const int rc = FLib->mosquitto_publish(FMosq, mid, kept.Topic.constData(), int(kept.Payload.size()),
                                               kept.Payload.constData(), qos, true);
        const int savedErrno = errno;
        if (rc == MOSQ_ERR_SUCCESS) {
            kept.Sent = true;
            return true;
        }
        const QString why = QString::fromUtf8(kept.Topic) + QStringLiteral(": ") + ErrorText(*FLib, rc, savedErrno);
        // A topic or payload the library refuses is refused at every attempt.
        if (rc == MOSQ_ERR_INVAL || rc == MOSQ_ERR_MALFORMED_UTF8 || rc == MOSQ_ERR_PAYLOAD_SIZE
            || rc == MOSQ_ERR_OVERSIZE_PACKET)
            Take(TEvent::Impossible, TMqttFailure::None, why);
        else
            Take(TEvent::Failed, TMqttFailure::Unreachable, why);
        return false;
    }

    void UpdateWriteWatch()
    {
        // Until the TCP connection stands, its first writability is awaited as well. During a TLS
        // handshake the library says it wants to write while it waits for the broker's answer
        // (which only a read brings): the read step writes then, and this notifier rests.
        if (FWrite && FMosq)
            FWrite->setEnabled(!FTcpUp || (!TlsHandshake() && FLib->mosquitto_want_write(FMosq)));
    }

    void DropConnection()
    {
        FJustConnected = false;
        FConnackCode = 0;
        FTcpUp = false;
        FConnackSeen = false;
        FConnectedSince.invalidate();
        for (TKept& kept : FLatest)
            kept.Sent = false;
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
        // A clean DISCONNECT, so the broker does not publish the will. Whether it went out or not,
        // the socket closes next, which the broker sees either way.
        if (FMosq && FConnackSeen && FLib->mosquitto_disconnect(FMosq) == MOSQ_ERR_SUCCESS)
            (void)FLib->mosquitto_loop_write(FMosq, 1);
        DropConnection();
        FRetry->stop();
        FGiveUp->stop();
        QThread::currentThread()->quit();
    }

    void Report(const TMqttStatus& status)
    {
        if (status == FReported)
            return;
        FReported = status;
        emit StatusChanged(status);
    }

    static void OnConnect(mosquitto*, void* self, int rc)
    {
        auto* worker = static_cast<TMqttWorker*>(self);
        if (rc == 0)
            worker->FJustConnected = true;
        else
            worker->FConnackCode = rc;
    }

    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message)
    {
        auto* worker = static_cast<TMqttWorker*>(self);
        emit worker->MessageReceived(QByteArray(message->topic),
                                     QByteArray(static_cast<const char*>(message->payload), message->payloadlen));
    }

    static void OnPublish(mosquitto*, void* self, int mid)
    {
        auto* worker = static_cast<TMqttWorker*>(self);
        if (worker->FState == TMqttState::Ending && mid == worker->FFinalMid)
            worker->FFinalAcknowledged = true;
    }

    static void OnLog(mosquitto*, void* self, int level, const char* text)
    {
        if (level == MOSQ_LOG_ERR)
            static_cast<TMqttWorker*>(self)->FLastLogError = QString::fromUtf8(text);
    }

    TMqttConnection FConnection;
    TMqttState FState = TMqttState::Off;
    const TMosquittoLibrary* FLib = nullptr; // loaded by the first attempt
    mosquitto* FMosq = nullptr;
    QSocketNotifier* FRead = nullptr;
    QSocketNotifier* FWrite = nullptr;
    QTimer* FMisc = nullptr;
    QTimer* FRetry = nullptr;
    QTimer* FDeadline = nullptr;
    QTimer* FGiveUp = nullptr;
    std::vector<TKept> FLatest; // first-published order
    QByteArray FFinalTopic;
    QByteArray FFinalPayload;
    TMqttStatus FReported;
    QString FLastLogError;
    QElapsedTimer FConnectedSince; // valid while connected
    int FDelayMs = 0;
    int FQuickLosses = 0; // connections the broker closed right after they were made, in a row
    int FRetries = 0;     // attempts after a failure since the last connection
    int FConnackCode = 0;
    int FFinalMid = -1;
    bool FTcpUp = false;
    bool FConnackSeen = false; // the broker has accepted this connection (also while ending)
    bool FJustConnected = false;
    bool FFinalAcknowledged = false;
};

TMqttClient::TMqttClient(const TMqttConnection& connection, QObject* parent) : QObject(parent)
{
    FStatus = {TMqttState::Connecting, TMqttFailure::None,
               connection.Host + QLatin1Char(':') + QString::number(connection.Port), 0};
    // The thread and the worker delete themselves when the worker has ended (after Finish).
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("mqtt"));
    FWorker = new TMqttWorker(connection);
    FWorker->moveToThread(thread);
    connect(thread, &QThread::finished, FWorker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(FWorker, &TMqttWorker::StatusChanged, this, [this](const TMqttStatus& status) {
        if (!FWorker)
            return; // queued before Finish: nothing is reported after it
        FStatus = status;
        if (OnStatus)
            OnStatus(status);
    });
    connect(FWorker, &TMqttWorker::MessageReceived, this, [this](const QByteArray& topic, const QByteArray& payload) {
        if (FWorker && OnMessage)
            OnMessage(topic, payload);
    });
    FThread = thread;
    thread->start();
    QMetaObject::invokeMethod(FWorker, [worker = FWorker] { worker->Start(); });
}

TMqttClient::~TMqttClient()
{
    Finish({}, {}, 0);
}

void TMqttClient::Publish(const QByteArray& topic, const QByteArray& payload, bool again)
{
    if (FWorker)
        QMetaObject::invokeMethod(
            FWorker, [worker = FWorker, topic, payload, again] { worker->Publish(topic, payload, again); });
}

void TMqttClient::Finish(const QByteArray& topic, const QByteArray& payload, int waitMs)
{
    if (!FWorker)
        return;
    disconnect(FWorker, nullptr, this, nullptr);
    QMetaObject::invokeMethod(FWorker,
                              [worker = FWorker, topic, payload, waitMs] { worker->Finish(topic, payload, waitMs); });
    FWorker = nullptr;
    FinishingThreads().removeIf([](const QPointer<QThread>& thread) { return thread.isNull(); });
    FinishingThreads().append(FThread);
    FStatus = {};
}

void TMqttClient::AwaitAllEnded(int waitMs)
{
    const QDeadlineTimer deadline(waitMs);
    for (const QPointer<QThread>& thread : std::exchange(FinishingThreads(), {}))
        if (thread)
            thread->wait(deadline);
}

#include "MqttClient.moc"
