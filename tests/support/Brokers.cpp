#include "support/Brokers.h"

#include "support/Files.h"
#include "support/WaitUntil.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QUrlQuery>
#include <unistd.h>

quint16 FreePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

bool Listening(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(1000);
}

namespace {

void StopProcess(TChildProcess& process)
{
    if (!process.Running())
        return;
    process.Terminate();
    if (!process.WaitForFinished(5000)) {
        process.Kill();
        process.WaitForFinished(5000);
    }
}

// Both streams of a server's log, in the order the streams are read.
QByteArray TakeOutput(TChildProcess& process)
{
    return process.ReadAllStandardOutput() + process.ReadAllStandardError();
}

} // namespace

TMosquitto::TMosquitto(const QByteArray& extraConfig) : FExtraConfig(extraConfig), FPort(FreePort()) {}

TMosquitto::~TMosquitto()
{
    Stop();
}

bool TMosquitto::Start()
{
    const QString config = FDir.filePath("mosquitto.conf");
    // As root, mosquitto would change to its own user, which cannot read the test's private folder.
    const QByteArray user = ::geteuid() == 0 ? "user root\n" : "";
    WriteWholeFile(config, user + "per_listener_settings true\npersistence false\nlog_dest stdout\nlistener "
                               + QByteArray::number(FPort) + " 127.0.0.1\n"
                               + (FExtraConfig.contains("password_file") ? QByteArray() : "allow_anonymous true\n")
                               + FExtraConfig);
    if (!FProcess.StartHostProgram(QStringLiteral("/usr/sbin/mosquitto"), {QStringLiteral("-c"), config}))
        return false;
    return WaitUntil([this] { return !FProcess.Running() || Listening(FPort); }) && FProcess.Running();
}

void TMosquitto::Stop()
{
    StopProcess(FProcess);
}

QByteArray TMosquitto::Log() const
{
    return TakeOutput(FProcess);
}

TSubscriber::TSubscriber(quint16 port, const QString& filter)
{
    FProcess.StartHostProgram(QStringLiteral("mosquitto_sub"),
                              {"-h", "127.0.0.1", "-p", QString::number(port), "-v", "-t", filter, "-q", "1"});
}

TSubscriber::~TSubscriber()
{
    StopProcess(FProcess);
}

QList<QByteArray> TSubscriber::Lines()
{
    FOutput += FProcess.ReadAllStandardOutput();
    return FOutput.split('\n');
}

void TSubscriber::Clear()
{
    FProcess.ReadAllStandardOutput();
    FOutput.clear();
}

bool TSubscriber::WaitForLine(const QByteArray& line, int timeoutMs)
{
    return WaitUntil([&] { return Lines().contains(line); }, timeoutMs);
}

QByteArray TSubscriber::WaitForTopic(const QByteArray& topic, int timeoutMs)
{
    QByteArray payload;
    WaitUntil(
        [&] {
            for (const QByteArray& line : Lines())
                if (line.startsWith(topic + ' ')) {
                    payload = line.mid(topic.size() + 1);
                    return true;
                }
            return false;
        },
        timeoutMs);
    return payload;
}

TRun RunProgram(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    // The input from a file: written whole before the start, it cannot fill a pipe nobody reads.
    QTemporaryFile inputFile;
    if (!inputFile.open() || inputFile.write(input) != input.size() || !inputFile.flush())
        return {};
    TChildProcess process;
    process.SetStandardInputFile(inputFile.fileName());
    if (!process.StartHostProgram(program, arguments))
        return {};
    // Events handled meanwhile: the program may talk to a server of this very process.
    const bool finished = process.WaitForFinished(30000);
    TRun run;
    run.Output = TakeOutput(process);
    run.ExitCode = finished && process.ExitedNormally() ? process.ExitCode() : -1;
    if (!finished)
        StopProcess(process);
    return run;
}

QByteArray RetainedPayload(quint16 port, const QString& topic)
{
    TChildProcess process;
    if (!process.StartHostProgram(
            QStringLiteral("mosquitto_sub"),
            {"-h", "127.0.0.1", "-p", QString::number(port), "-t", topic, "--retained-only", "-C", "1", "-W", "3"}))
        return {};
    process.WaitForFinished(10000);
    return process.ReadAllStandardOutput().trimmed();
}

bool PublishWithClient(quint16 port, const QString& topic, const QByteArray& payload, bool retain)
{
    QStringList arguments{"-h", "127.0.0.1", "-p", QString::number(port),
                          "-t", topic,       "-m", QString::fromUtf8(payload)};
    if (retain)
        arguments += "-r";
    return RunProgram(QStringLiteral("mosquitto_pub"), arguments).ExitCode == 0;
}

bool MakeMosquittoPasswordFile(const QString& path, const QString& user, const QString& password)
{
    return RunProgram(QStringLiteral("mosquitto_passwd"), {"-c", "-b", path, user, password}).ExitCode == 0;
}

TPrometheus::TPrometheus(const QStringList& targets) : FTargets(targets), FPort(FreePort()) {}

TPrometheus::~TPrometheus()
{
    StopProcess(FProcess);
}

bool TPrometheus::Start()
{
    QByteArray targets;
    for (const QString& target : FTargets)
        targets += (targets.isEmpty() ? "" : ", ") + ("'" + target.toUtf8() + "'");
    const QString config = FDir.filePath("prometheus.yml");
    WriteWholeFile(config, "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\nscrape_configs:\n"
                           "  - job_name: vornmeter\n    static_configs:\n      - targets: ["
                               + targets + "]\n");
    if (!FProcess.StartHostProgram(QStringLiteral("/usr/bin/prometheus"),
                                   {"--config.file=" + config, "--storage.tsdb.path=" + FDir.filePath("data"),
                                    "--web.listen-address=127.0.0.1:" + QString::number(FPort)}))
        return false;
    return WaitUntil([this] { return !FProcess.Running() || Listening(FPort); }, 30000) && FProcess.Running();
}

QByteArray TPrometheus::QueryValue(const QString& query)
{
    QNetworkAccessManager network;
    QUrl url(QStringLiteral("http://127.0.0.1:%1/api/v1/query").arg(FPort));
    QUrlQuery parameters;
    parameters.addQueryItem(QStringLiteral("query"), query);
    url.setQuery(parameters);
    QNetworkReply* reply = network.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    const QJsonArray result = answer.value("data").toObject().value("result").toArray();
    if (result.isEmpty())
        return {};
    return result.first().toObject().value("value").toArray().at(1).toString().toUtf8();
}

QByteArray TPrometheus::Log() const
{
    return TakeOutput(FProcess);
}
