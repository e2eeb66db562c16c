#pragma once
// The small part of HTTP/1.1 the program's listener speaks (http/HttpListener.h): a request's head
// read as it arrives, and whole responses. Pure.
//
// Only GET and HEAD are served (nothing the listener serves changes anything); every other method
// is answered 405. Every response but an event stream closes its connection: a page's few assets
// cost a connection each, and no connection is held between requests.

#include <QByteArray>
#include <optional>

// A request read so far: incomplete until its head (up to the empty line) is in. The target is a
// path (/metrics?x) or an absolute http or https URI (http://host:port/metrics); anything else is
// malformed.
struct THttpRequestHead {
    enum TKind { Incomplete, Complete, Malformed } Kind = Incomplete;
    QByteArray Method;
    QByteArray Path;  // the target's path, without its query
    QByteArray Query; // what follows "?", without it; empty when there is none
};
THttpRequestHead ParseHttpRequestHead(const QByteArray& received);

// The value of key in a query ("period=day&date=2024-05-01"), percent-decoded; nothing when the
// key is missing.
std::optional<QByteArray> QueryValue(const QByteArray& query, const QByteArray& key);

struct THttpResponse {
    QByteArray Status = "200 OK";
    QByteArray ContentType = "text/plain; charset=utf-8";
    QByteArray CacheControl; // none when empty
    QByteArray ExtraHeaders; // whole header lines, each ending in CRLF
    QByteArray Body;
};

// A plain-text response of status with text as its body.
THttpResponse TextResponse(const QByteArray& status, const QByteArray& text);

// The answer the listener gives by itself, before any route is asked: 400 for a malformed
// request, 405 (Allow: GET, HEAD) for any method but GET and HEAD; nothing for a request a route
// is to answer.
std::optional<THttpResponse> RefusedRequest(const THttpRequestHead& request);

// The response's bytes, closing the connection. headOnly (the answer to HEAD) leaves the body out
// and keeps its Content-Length.
QByteArray ResponseBytes(const THttpResponse& response, bool headOnly);

// The head of a response whose body follows as it comes (an event stream): no Content-Length,
// the connection kept until either side ends it.
QByteArray StreamHeadBytes(const THttpResponse& response);
