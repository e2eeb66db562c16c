#pragma once
// TRecurringError: whether a failure that can come back at every measurement is news. A logger
// without a window writes its failures to standard error, where a service manager's journal keeps
// them: a cause that lasts (a missing export folder, a full disk) must make one line, not one a
// minute, and the journal must also say when it is over.

#include <QString>
#include <optional>

class TRecurringError {
public:
    // The work failed with message. True when that is news: the first failure after a success (or
    // ever), or a message other than the last failure's.
    bool Failed(const QString& message);
    // The work succeeded. True when it had failed before: news that it works again.
    bool Succeeded();
    // True from a failure until the next success.
    bool Failing() const noexcept { return FLast.has_value(); }

private:
    std::optional<QString> FLast; // the last failure's message while failing
};
