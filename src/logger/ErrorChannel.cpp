#include "logger/ErrorChannel.h"

#include <QtGlobal>
#include <utility>

namespace {

bool GShowing = false;
TErrorPresenter GFrontEnd;
TErrorPresenter GReplacement;

// Marks an error as being shown for the lifetime of one ShowError call, also when the presenter
// throws.
class TShowing {
public:
    TShowing() { GShowing = true; }
    ~TShowing() { GShowing = false; }
    TShowing(const TShowing&) = delete;
    TShowing& operator=(const TShowing&) = delete;
};

} // namespace

void ShowError(const QString& message)
{
    if (GShowing)
        return;
    const TShowing showing;
    // A copy: the presenter may replace itself while it runs.
    if (const TErrorPresenter presenter = GReplacement ? GReplacement : GFrontEnd)
        presenter(message);
    else
        qCritical("%s", qUtf8Printable(message));
}

bool ErrorBoxOpen()
{
    return GShowing;
}

void SetFrontEndErrorPresenter(TErrorPresenter presenter)
{
    GFrontEnd = std::move(presenter);
}

void SetErrorPresenter(TErrorPresenter presenter)
{
    GReplacement = std::move(presenter);
}
