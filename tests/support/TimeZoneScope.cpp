#include "support/TimeZoneScope.h"

#include <QtGlobal>
#include <ctime>

TTimeZoneScope::TTimeZoneScope(const char* zone) : FOld(qgetenv("TZ")), FHadOld(qEnvironmentVariableIsSet("TZ"))
{
    qputenv("TZ", zone);
    ::tzset();
}

TTimeZoneScope::~TTimeZoneScope()
{
    if (FHadOld)
        qputenv("TZ", FOld);
    else
        qunsetenv("TZ");
    ::tzset();
}
