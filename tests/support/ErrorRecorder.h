#pragma once
// A recorder in place of the front end's way of showing errors (logger/ErrorChannel.h): for tests
// of the logger and of the windows alike.

#include "logger/ErrorChannel.h"

#include <QStringList>

// Records every message the error channel would show, for the lifetime of the object.
class TErrorRecorder {
public:
    TErrorRecorder()
    {
        SetErrorPresenter([this](const QString& message) { Messages << message; });
    }
    ~TErrorRecorder() { SetErrorPresenter({}); }
    TErrorRecorder(const TErrorRecorder&) = delete;
    TErrorRecorder& operator=(const TErrorRecorder&) = delete;
    QStringList Messages;
};
