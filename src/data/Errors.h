#pragma once
// The program's own error types. An error ends the work of the window event that caused it; the
// event guard at every entry point catches it and shows its message in the error box. None of them
// may cross Qt code.

#include <QString>
#include <stdexcept>

// Base of every error the program shows to the user. The message is shown as it stands.
class EVornError : public std::runtime_error {
public:
    explicit EVornError(const QString& message) : std::runtime_error(message.toStdString()), FMessage(message) {}
    const QString& Message() const noexcept { return FMessage; }

private:
    QString FMessage;
};

// A file the program writes (an export file) could not be created, written or closed.
// Code is the system's error number (errno) that caused it.
class EInOutError : public EVornError {
public:
    EInOutError(const QString& message, int code) : EVornError(message), FErrorCode(code) {}
    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};

// A settings write that could not be made; the settings file is left as it was.
class EIniFileError : public EVornError {
public:
    using EVornError::EVornError;
};

// A text that should have been a number was not one.
class EConvertError : public EVornError {
public:
    using EVornError::EVornError;

    // A text that should have been a decimal number (a threshold typed, a reply's value).
    static EConvertError NotANumber(const QString& text)
    {
        return EConvertError(QStringLiteral("'%1' は浮動小数点数ではありません").arg(text));
    }
};
