#include "web/PageAssets.h"

#include <QCryptographicHash>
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

QByteArray ReadAsset(const QByteArray& name)
{
    QFile file(QStringLiteral(":/web/") + QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The page with each of its own files named with the hash of its content ("/page.js?v=1a2b..."):
// the files may be kept a day, and a new program's page still asks for its own, never for an old
// one a browser kept.
QByteArray WithVersionedLinks(const QByteArray& page)
{
    static const QRegularExpression link(QStringLiteral("(src|href)=\"/([a-z0-9_/-]+\\.[a-z0-9]+)\""));
    QString text = QString::fromUtf8(page);
    QString result;
    qsizetype done = 0;
    for (const QRegularExpressionMatch& match : link.globalMatch(text)) {
        const QByteArray content = ReadAsset(match.captured(2).toLatin1());
        if (content.isEmpty())
            continue;
        const QByteArray hash = QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex().left(12);
        result += text.mid(done, match.capturedEnd(0) - 1 - done) + QStringLiteral("?v=") + QString::fromLatin1(hash);
        done = match.capturedEnd(0) - 1;
    }
    return (result + text.mid(done)).toUtf8();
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
    const bool page = name == "index.html";
    THttpResponse response;
    response.ContentType = ContentTypeOf(name);
    // The page is checked each time; the files it names (by their content's hash) are kept a day.
    response.CacheControl = page ? "no-cache" : "public, max-age=86400";
    response.ExtraHeaders = PageHeaders();
    if (page) {
        // The built-in files never change while the program runs: the links are hashed once.
        static const QByteArray versioned = WithVersionedLinks(file.readAll());
        response.Body = versioned;
    } else {
        response.Body = file.readAll();
    }
    return response;
}
