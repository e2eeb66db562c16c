#pragma once
// The page's files (src/web/page/, built into the program as resources) as HTTP answers: "/" is
// the page itself, the rest by name; with their content types, and cacheable but for the page
// (a new program's page asks for the new files). Every answer of the page carries headers that
// keep a browser from guessing types, framing the page or running anything but the page's own
// files.

#include "http/HttpMessages.h"

#include <QByteArray>
#include <optional>

// The file at path, or nothing when there is none.
std::optional<THttpResponse> AssetResponse(const QByteArray& path);

// The headers every answer of the page carries (ExtraHeaders).
QByteArray PageHeaders();
