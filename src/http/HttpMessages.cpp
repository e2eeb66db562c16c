#include "http/HttpMessages.h"

#include <QList>

THttpRequestHead ParseHttpRequestHead(const QByteArray& received)
{
    THttpRequestHead head;
    const qsizetype end = received.indexOf("\r\n\r\n");
    const qsizetype bareEnd = received.indexOf("\n\n");
    if (end < 0 && bareEnd < 0)
        return head;
    const qsizetype lineEnd = received.indexOf('\n');
    const QList<QByteArray> parts = received.left(lineEnd).trimmed().split(' ');
    head.Kind = THttpRequestHead::Malformed;
    if (parts.size() != 3 || parts[0].isEmpty() || !parts[2].startsWith("HTTP/"))
        return head;
    QByteArray target = parts[1];
    if (!target.startsWith('/')) {
        // The absolute form (a request through a proxy, or a client that always sends it):
        // http://host[:port]/path?query, whose path counts; a missing path is "/".
        const qsizetype schemeEnd = target.indexOf("://");
        const QByteArray scheme = target.left(schemeEnd).toLower();
        if (schemeEnd < 0 || (scheme != "http" && scheme != "https"))
            return head;
        qsizetype pathStart = schemeEnd + 3;
        while (pathStart < target.size() && target[pathStart] != '/' && target[pathStart] != '?')
            ++pathStart;
        if (pathStart == schemeEnd + 3) // no host
            return head;
        target = target.mid(pathStart);
        if (!target.startsWith('/'))
            target.prepend('/');
    }
    head.Kind = THttpRequestHead::Complete;
    head.Method = parts[0];
    const qsizetype query = target.indexOf('?');
    head.Path = query < 0 ? target : target.left(query);
    head.Query = query < 0 ? QByteArray() : target.mid(query + 1);
    return head;
}

std::optional<QByteArray> QueryValue(const QByteArray& query, const QByteArray& key)
{
    for (const QByteArray& pair : query.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        const QByteArray name = equals < 0 ? pair : pair.left(equals);
        if (name == key)
            return QByteArray::fromPercentEncoding(equals < 0 ? QByteArray() : pair.mid(equals + 1).replace('+', ' '));
    }
    return std::nullopt;
}

THttpResponse TextResponse(const QByteArray& status, const QByteArray& text)
{
    THttpResponse response;
    response.Status = status;
    response.Body = text;
    return response;
}

std::optional<THttpResponse> RefusedRequest(const THttpRequestHead& request)
{
    if (request.Kind != THttpRequestHead::Complete)
        return TextResponse("400 Bad Request", "bad request\n");
    if (request.Method != "GET" && request.Method != "HEAD") {
        THttpResponse refused = TextResponse("405 Method Not Allowed", "only GET and HEAD\n");
        refused.ExtraHeaders = "Allow: GET, HEAD\r\n";
        return refused;
    }
    return std::nullopt;
}

namespace {

QByteArray HeadLines(const THttpResponse& response)
{
    QByteArray head = "HTTP/1.1 " + response.Status + "\r\nContent-Type: " + response.ContentType + "\r\n";
    if (!response.CacheControl.isEmpty())
        head += "Cache-Control: " + response.CacheControl + "\r\n";
    return head + response.ExtraHeaders;
}

} // namespace

QByteArray ResponseBytes(const THttpResponse& response, bool headOnly)
{
    QByteArray bytes = HeadLines(response) + "Content-Length: " + QByteArray::number(response.Body.size())
                       + "\r\nConnection: close\r\n\r\n";
    if (!headOnly)
        bytes += response.Body;
    return bytes;
}

QByteArray StreamHeadBytes(const THttpResponse& response)
{
    return HeadLines(response) + "Connection: keep-alive\r\n\r\n";
}
