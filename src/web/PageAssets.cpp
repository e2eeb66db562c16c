#include "web/PageAssets.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// The page's files are named with these characters only: no "..", no other folder.
bool IsAssetName(const QByteArray& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9_-]+(/[a-z0-9_.-]+)?\\.[a-z0-9]+$"));
    return !name.contains("..") && pattern.match(QString::fromLatin1(name)).hasMatch();
}

QByteArray ContentTypeOf(const QByteArray& name)
{
    const struct {
        const char* Suffix;
        const char* Type;
    } types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".txt", "text/plain; charset=utf-8"},
    };
    for (const auto& type : types)
        if (name.endsWith(type.Suffix))
            return type.Type;
    return "application/octet-stream";
}

} // namespace

QByteArray PageHeaders()
{
    return "X-Content-Type-Options: nosniff\r\n"
           "Content-Security-Policy: default-src 'self'; img-src 'self' data:; frame-ancestors 'none'\r\n"
           "Referrer-Policy: no-referrer\r\n";
}

std::optional<THttpResponse> AssetResponse(const QByteArray& path)
{
    QByteArray name = path.mid(1);
    if (path == "/")
        name = "index.html";
    else if (path == "/favicon.ico") // asked for by browsers that did not read the page's link
        name = "favicon.png";
    if (!IsAssetName(name))
        return std::nullopt;
    QFile file(QStringLiteral(":/web/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    THttpResponse response;
    response.ContentType = ContentTypeOf(name);
    // The page is checked each time, so that a new program's page asks for its own files; the files
    // it names are kept a day.
    response.CacheControl = name == "index.html" ? "no-cache" : "public, max-age=86400";
    response.ExtraHeaders = PageHeaders();
    response.Body = file.readAll();
    return response;
}
