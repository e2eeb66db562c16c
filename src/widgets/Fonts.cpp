#include "widgets/Fonts.h"

#include <QFont>
#include <QStringList>

void InstallFontSubstitutions()
{
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"), QStringList
                               {QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック")});
}
