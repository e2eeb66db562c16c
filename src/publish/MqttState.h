#pragma once
// The MQTT client's state as the tray tip and the standard error of --headless show it, and the
// waits between connection attempts. Pure.

#include <QString>

enum class TMqttState {
    Off,        // not configured, or stopped
    Connecting, // the first attempt is under way
    Connected,
    Unreachable, // no connection (broker down, no answer, TLS refused); tried again with growing waits
    Refused,     // the broker refused the login (wrong password, not authorised); tried again slowly
    Unusable,    // the settings cannot work (a password file others may read, a bad topic prefix)
};

struct TMqttStatus {
    TMqttState State = TMqttState::Off;
    QString Detail; // why, for Unreachable, Refused and Unusable; the broker for the others

    bool operator==(const TMqttStatus&) const = default;
};

// One line for people: "MQTT: 接続中 broker:1883", "MQTT: 接続できません (理由)" ...; empty for Off.
QString MqttStatusLine(const TMqttStatus& status);

// The wait before the next attempt, in milliseconds: 1 s after the first failure, doubling up to
// 60 s; a refused login waits 60 s at once. previousMs is the wait used last (0: none yet).
int NextReconnectDelayMs(int previousMs, bool refused);
