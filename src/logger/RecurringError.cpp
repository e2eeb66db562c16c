#include "logger/RecurringError.h"

bool TRecurringError::Failed(const QString& message)
{
    const bool news = FLast != message;
    FLast = message;
    return news;
}

bool TRecurringError::Succeeded()
{
    const bool news = FLast.has_value();
    FLast.reset();
    return news;
}
