#pragma once
// TLocaleScope: makes a locale Qt's default (QLocale()), and optionally the C library's locale
// too, for the lifetime of the object; the earlier ones come back at its end, also when an
// assertion leaves the test early.

#include <QLocale>
#include <string>

class TLocaleScope {
public:
    // Qt's default locale only.
    explicit TLocaleScope(const QLocale& locale);
    // Qt's default and the C library's locale (LC_ALL, by name, e.g. "de_DE.UTF-8"). When the
    // system lacks the C locale nothing changes and Active() is false (a test then skips).
    TLocaleScope(const QLocale& locale, const char* cLocaleName);
    ~TLocaleScope();
    TLocaleScope(const TLocaleScope&) = delete;
    TLocaleScope& operator=(const TLocaleScope&) = delete;

    bool Active() const noexcept { return FActive; }

private:
    QLocale FOld;
    std::string FOldC; // the C library's locale before, when it was changed
    bool FActive = false;
    bool FChangedC = false;
};
