#pragma once
// TPublishSettingsForm: the dialog of the menu item "Publishing": where the readings go besides
// the log and the export files (an MQTT broker, a Prometheus endpoint), and a test of the broker
// connection. It shows and edits the two sections' settings; the main window stores them on OK
// and restarts the publishers. A value the settings file held that could not be used (the
// sections' Problem) is said in the result line when the dialog is filled; the field shows the
// default in its place.

#include "publish/PublishSettings.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TMqttClient;

class TPublishSettingsForm : public QDialog {
public:
    explicit TPublishSettingsForm(QWidget* parent = nullptr);
    ~TPublishSettingsForm() override;

    void Fill(const TMqttSettings& mqtt, const TMetricsSettings& metrics);
    TMqttSettings Mqtt() const; // the fields as edited; Id as filled
    TMetricsSettings Metrics() const;

    // Connects to the broker the fields name and shows in TestResult what came of it.
    void TestConnection();

    // Controls, each with its caption or role (object names as here).
    QCheckBox* CBMqtt = nullptr;           // "MQTT ブローカーへ送る"
    QLineEdit* MqttHost = nullptr;         // the broker's host name
    QLineEdit* MqttPort = nullptr;         // the broker's port (as typed; OK refuses a wrong one)
    QCheckBox* CBTls = nullptr;            // "TLS で接続する"
    QLineEdit* MqttCAFile = nullptr;       // the CA file for TLS
    QLineEdit* MqttUser = nullptr;         // the user name
    QLineEdit* MqttPasswordFile = nullptr; // the file holding the password
    QLineEdit* MqttTopicPrefix = nullptr;  // the topics' prefix
    QCheckBox* CBDiscovery = nullptr;      // "Home Assistant に自動登録する"
    QLineEdit* MqttDiscoveryPrefix = nullptr;
    QLineEdit* MqttId = nullptr;         // this logger's id
    QLabel* IdNote = nullptr;            // what changing the id does
    QPushButton* BTest = nullptr;        // "接続テスト"
    QLabel* TestResult = nullptr;        // what the test found
    QCheckBox* CBMetrics = nullptr;      // "Prometheus の /metrics を公開する"
    QCheckBox* CBWeb = nullptr;          // "ブラウザで見るページを公開する" ([Web] Enabled)
    QLabel* WebNote = nullptr;           // the page has no login
    QLineEdit* MetricsAddress = nullptr; // the address listened on
    QLineEdit* MetricsPort = nullptr;    // the port listened on (as typed; OK refuses a wrong one)
    QPushButton* BOK = nullptr;          // "OK"
    QPushButton* BCancel = nullptr;      // "キャンセル"

private:
    void UpdateEnabled();
    // Why the fields as they stand cannot be stored (empty when they can): a port that is none,
    // settings the broker could not take.
    QString SettingsProblem() const;
    void ShowResult(const QString& text);
    std::unique_ptr<TMqttClient> FTest;
};
