#include "support/LocaleScope.h"

#include <clocale>

TLocaleScope::TLocaleScope(const QLocale& locale) : FOld(QLocale()), FActive(true)
{
    QLocale::setDefault(locale);
}

TLocaleScope::TLocaleScope(const QLocale& locale, const char* cLocaleName) : FOld(QLocale())
{
    if (const char* current = std::setlocale(LC_ALL, nullptr))
        FOldC = current;
    if (!std::setlocale(LC_ALL, cLocaleName))
        return;
    FChangedC = true;
    FActive = true;
    QLocale::setDefault(locale);
}

TLocaleScope::~TLocaleScope()
{
    if (FActive)
        QLocale::setDefault(FOld);
    if (FChangedC)
        std::setlocale(LC_ALL, FOldC.empty() ? "C" : FOldC.c_str());
}
