#pragma once
// Decisions of the measurement cycle, as pure functions.

#include <QByteArray>
#include <QtGlobal>

// What automatic switching sends after a measurement.
enum class TSwitchCommand { None, On, Off };

// Chooses the switch command from the measured temperature and the two thresholds:
//   upper/lower         the values of the threshold fields (whole degrees)
//   upperAction/lowerAction  the selections of the two combo boxes: 0 "ON", 1 "OFF", -1 none
// Rules, later ones winning: when both selections are equal, "SWON" if they are "OFF", else
// "SWOF"; at or above the upper threshold, the upper action; at or below the lower threshold,
// the lower action. Equality counts for both thresholds.
TSwitchCommand ChooseSwitchCommand(double temperature, int upper, int lower, int upperAction, int lowerAction);

// The bytes that carry a command: "SWON" CR, "SWOF" CR, or nothing at all.
QByteArray SwitchCommandBytes(TSwitchCommand command);

// The measurement timer's interval for an interval field value in minutes, in 64 bits (the
// field allows 999999999 minutes). A value of 0 or less gives 0: a timer that never fires.
qint64 IntervalMilliseconds(int minutes);
