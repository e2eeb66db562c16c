// The publishing dialog: the broker's fields, the endpoint's fields, the connection test.
#include "dialogs/PublishSettingsForm.h"

#include "publish/MqttClient.h"
#include "publish/Publishers.h"
#include "widgets/Fonts.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

namespace {

template <class Widget>
Widget* Named(Widget* widget, const char* name, const QString& accessibleName)
{
    widget->setObjectName(QLatin1String(name));
    widget->setAccessibleName(accessibleName);
    return widget;
}

// A port is typed as text and checked on OK: a spin box would cut 70000 to 7000 while it is
// typed and put its old value back for 0, both without a word.
QLineEdit* PortBox(const char* name, const QString& accessibleName)
{
    auto* box = Named(new QLineEdit, name, accessibleName);
    box->setInputMethodHints(Qt::ImhDigitsOnly);
    return box;
}

} // namespace

TPublishSettingsForm::TPublishSettingsForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Publishing"));
    setFont(DesignFont());

    CBMqtt = Named(new QCheckBox(QStringLiteral("MQTT ブローカーへ送る")), "CBMqtt",
                   QStringLiteral("MQTT ブローカーへ送る"));
    MqttHost = Named(new QLineEdit, "MqttHost", QStringLiteral("ホスト"));
    MqttPort = PortBox("MqttPort", QStringLiteral("ポート"));
    CBTls = Named(new QCheckBox(QStringLiteral("TLS で接続する")), "CBTls", QStringLiteral("TLS で接続する"));
    MqttCAFile = Named(new QLineEdit, "MqttCAFile", QStringLiteral("CA ファイル"));
    MqttUser = Named(new QLineEdit, "MqttUser", QStringLiteral("ユーザー"));
    MqttPasswordFile = Named(new QLineEdit, "MqttPasswordFile", QStringLiteral("パスワードファイル"));
    MqttTopicPrefix = Named(new QLineEdit, "MqttTopicPrefix", QStringLiteral("トピックの接頭辞"));
    CBDiscovery = Named(new QCheckBox(QStringLiteral("Home Assistant に自動登録する")), "CBDiscovery",
                        QStringLiteral("Home Assistant に自動登録する"));
    MqttDiscoveryPrefix = Named(new QLineEdit, "MqttDiscoveryPrefix", QStringLiteral("自動登録の接頭辞"));
    MqttId = Named(new QLineEdit, "MqttId", QStringLiteral("このロガーの ID"));
    IdNote = Named(new QLabel(QStringLiteral("ID を変えると、前の ID で送ったセンサーと値はブローカーから消されます。"
                                             "空にすると新しい ID を作ります。")),
                   "IdNote", QStringLiteral("ID についての注意"));
    IdNote->setWordWrap(true);
    BTest = Named(new QPushButton(QStringLiteral("接続テスト")), "BTest", QStringLiteral("接続テスト"));
    TestResult = Named(new QLabel, "TestResult", QStringLiteral("接続テストの結果"));
    TestResult->setWordWrap(true);
    TestResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    CBMetrics = Named(new QCheckBox(QStringLiteral("Prometheus の /metrics を公開する")), "CBMetrics",
                      QStringLiteral("Prometheus の /metrics を公開する"));
    CBWeb = Named(new QCheckBox(QStringLiteral("ブラウザで見るページを公開する")), "CBWeb",
                  QStringLiteral("ブラウザで見るページを公開する"));
    WebNote = Named(new QLabel(QStringLiteral(
                        "ページにログインはありません。127.0.0.1 以外で待ち受けるときは、"
                        "信頼できるネットワークだけにするか、認証付きのリバースプロキシの後ろに置いてください。")),
                    "WebNote", QStringLiteral("ページについての注意"));
    WebNote->setWordWrap(true);
    MetricsAddress = Named(new QLineEdit, "MetricsAddress", QStringLiteral("待ち受けるアドレス"));
    MetricsPort = PortBox("MetricsPort", QStringLiteral("待ち受けるポート"));
    BOK = Named(new QPushButton(QStringLiteral("OK")), "BOK", QStringLiteral("OK"));
    BCancel = Named(new QPushButton(QStringLiteral("キャンセル")), "BCancel", QStringLiteral("キャンセル"));
    BOK->setDefault(true);

    auto* mqttBox = new QGroupBox(QStringLiteral("MQTT (Home Assistant, Node-RED)"));
    auto* mqttForm = new QFormLayout(mqttBox);
    mqttForm->addRow(CBMqtt);
    mqttForm->addRow(QStringLiteral("ホスト"), MqttHost);
    mqttForm->addRow(QStringLiteral("ポート"), MqttPort);
    mqttForm->addRow(CBTls);
    mqttForm->addRow(QStringLiteral("CA ファイル"), MqttCAFile);
    mqttForm->addRow(QStringLiteral("ユーザー"), MqttUser);
    mqttForm->addRow(QStringLiteral("パスワードファイル"), MqttPasswordFile);
    mqttForm->addRow(QStringLiteral("トピックの接頭辞"), MqttTopicPrefix);
    mqttForm->addRow(CBDiscovery);
    mqttForm->addRow(QStringLiteral("自動登録の接頭辞"), MqttDiscoveryPrefix);
    mqttForm->addRow(QStringLiteral("ID"), MqttId);
    mqttForm->addRow(IdNote);
    mqttForm->addRow(BTest, TestResult);

    auto* metricsBox = new QGroupBox(QStringLiteral("Prometheus とページ (HTTP)"));
    auto* metricsForm = new QFormLayout(metricsBox);
    metricsForm->addRow(CBMetrics);
    metricsForm->addRow(CBWeb);
    metricsForm->addRow(WebNote);
    metricsForm->addRow(QStringLiteral("アドレス"), MetricsAddress);
    metricsForm->addRow(QStringLiteral("ポート"), MetricsPort);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BOK);
    buttons->addWidget(BCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mqttBox);
    layout->addWidget(metricsBox);
    layout->addLayout(buttons);

    connect(BOK, &QPushButton::clicked, this, [this] {
        // Settings the broker cannot take are not stored: the reason shows, the dialog stays.
        if (const QString problem = SettingsProblem(); !problem.isEmpty())
            return ShowResult(problem);
        accept();
    });
    connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BTest, &QPushButton::clicked, this, [this] { TestConnection(); });
    connect(CBMqtt, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    connect(CBMetrics, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    connect(CBWeb, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    connect(CBDiscovery, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    // Port 8883 is MQTT over TLS; choosing it ticks TLS (it can be unticked again).
    connect(MqttPort, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (PortFromField(text) == 8883)
            CBTls->setChecked(true);
    });
    // A test in progress ends with the dialog.
    connect(this, &QDialog::finished, this, [this] { FTest.reset(); });
}

TPublishSettingsForm::~TPublishSettingsForm() = default;

void TPublishSettingsForm::Fill(const TMqttSettings& mqtt, const TMetricsSettings& metrics)
{
    FTest.reset();
    TestResult->clear();
    CBMqtt->setChecked(mqtt.Enabled);
    MqttHost->setText(mqtt.Host);
    MqttPort->setText(QString::number(mqtt.Port));
    CBTls->setChecked(mqtt.Tls);
    MqttCAFile->setText(mqtt.CaFile);
    MqttUser->setText(mqtt.User);
    MqttPasswordFile->setText(mqtt.PasswordFile);
    MqttTopicPrefix->setText(QString::fromUtf8(mqtt.TopicPrefix));
    CBDiscovery->setChecked(mqtt.Discovery);
    MqttDiscoveryPrefix->setText(QString::fromUtf8(mqtt.DiscoveryPrefix));
    MqttId->setText(QString::fromUtf8(mqtt.Id));
    CBMetrics->setChecked(metrics.Enabled);
    CBWeb->setChecked(metrics.PageEnabled);
    MetricsAddress->setText(metrics.Address);
    MetricsPort->setText(QString::number(metrics.Port));
    UpdateEnabled();
    // What the file held and could not be used is said, not silently replaced by the defaults
    // the fields show.
    QStringList problems;
    for (const QString& problem : {mqtt.Problem, metrics.Problem})
        if (!problem.isEmpty())
            problems << problem;
    if (!problems.isEmpty())
        ShowResult(problems.join(QLatin1Char('\n')));
}

TMqttSettings TPublishSettingsForm::Mqtt() const
{
    TMqttSettings s;
    s.Enabled = CBMqtt->isChecked();
    s.Host = MqttHost->text().trimmed();
    s.Port = PortFromField(MqttPort->text());
    s.Tls = CBTls->isChecked();
    s.CaFile = MqttCAFile->text().trimmed();
    s.User = MqttUser->text().trimmed();
    s.PasswordFile = MqttPasswordFile->text().trimmed();
    s.TopicPrefix = MqttTopicPrefix->text().trimmed().toUtf8();
    s.Discovery = CBDiscovery->isChecked();
    s.DiscoveryPrefix = MqttDiscoveryPrefix->text().trimmed().toUtf8();
    s.Id = MqttId->text().trimmed().toUtf8();
    return s;
}

TMetricsSettings TPublishSettingsForm::Metrics() const
{
    TMetricsSettings s;
    s.Enabled = CBMetrics->isChecked();
    s.PageEnabled = CBWeb->isChecked();
    s.Address = MetricsAddress->text().trimmed();
    s.Port = PortFromField(MetricsPort->text());
    return s;
}

void TPublishSettingsForm::TestConnection()
{
    if (const QString problem = SettingsProblem(); !problem.isEmpty())
        return ShowResult(problem);
    const TMqttSettings s = Mqtt();
    TMqttConnection connection = ConnectionTo(s);
    // An Id of its own: the test never takes the logger's connection.
    connection.ClientId = "vornmeter-test-" + (s.Id.isEmpty() ? QByteArray("new") : s.Id);
    ShowResult(QStringLiteral("接続しています…"));
    BTest->setEnabled(false);
    FTest = std::make_unique<TMqttClient>(connection);
    FTest->OnStatus = [this, test = FTest.get()](const TMqttStatus& status) {
        if (status.State == TMqttState::Connecting)
            return;
        ShowResult(MqttTestResultLine(status));
        BTest->setEnabled(true);
        // The result is in; the test's connection ends (later: this runs inside its report), unless
        // a new test has taken its place meanwhile.
        QMetaObject::invokeMethod(
            this,
            [this, test] {
                if (FTest.get() == test)
                    FTest.reset();
            },
            Qt::QueuedConnection);
    };
}

QString TPublishSettingsForm::SettingsProblem() const
{
    // Both ports are stored whatever is on, so neither may be one that is none.
    for (const QString& problem : {PortFieldProblem(QStringLiteral("MQTT のポート"), MqttPort->text()),
                                   PortFieldProblem(QStringLiteral("待ち受けるポート"), MetricsPort->text())})
        if (!problem.isEmpty())
            return problem;
    if (!CBMqtt->isChecked())
        return {};
    TMqttSettings s = Mqtt();
    if (s.Id.isEmpty())
        s.Id = "new"; // made when publishing starts
    return MqttSettingsProblem(s);
}

void TPublishSettingsForm::ShowResult(const QString& text)
{
    TestResult->setText(text);
    // A longer result makes the dialog taller rather than being cut off.
    TestResult->setMinimumHeight(TestResult->heightForWidth(TestResult->width()));
    adjustSize();
}

void TPublishSettingsForm::UpdateEnabled()
{
    const bool mqtt = CBMqtt->isChecked();
    for (QWidget* field :
         {static_cast<QWidget*>(MqttHost), static_cast<QWidget*>(MqttPort), static_cast<QWidget*>(CBTls),
          static_cast<QWidget*>(MqttCAFile), static_cast<QWidget*>(MqttUser), static_cast<QWidget*>(MqttPasswordFile),
          static_cast<QWidget*>(MqttTopicPrefix), static_cast<QWidget*>(CBDiscovery), static_cast<QWidget*>(BTest)})
        field->setEnabled(mqtt);
    MqttDiscoveryPrefix->setEnabled(mqtt && CBDiscovery->isChecked());
    // One listener for both: its address and port count while either is on.
    const bool listening = CBMetrics->isChecked() || CBWeb->isChecked();
    MetricsAddress->setEnabled(listening);
    MetricsPort->setEnabled(listening);
}
