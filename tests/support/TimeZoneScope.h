#pragma once
// TTimeZoneScope: makes a zone (an IANA name such as "Europe/Berlin") the process's local time
// zone for the lifetime of the object, through TZ; the earlier TZ comes back at its end, also
// when an assertion leaves the test early. Qt's local time follows TZ at its next conversion.

#include <QByteArray>

class TTimeZoneScope {
public:
    explicit TTimeZoneScope(const char* zone);
    ~TTimeZoneScope();
    TTimeZoneScope(const TTimeZoneScope&) = delete;
    TTimeZoneScope& operator=(const TTimeZoneScope&) = delete;

private:
    QByteArray FOld;
    bool FHadOld = false;
};
