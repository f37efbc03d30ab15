#pragma once
// The script every frame document of a browser runs at its creation (main
// world): it reports the page's traffic to the runtime through prompt()
// calls carrying a private marker, answered synchronously by the page class.
// - XMLHttpRequest and fetch are wrapped: each response is reported with
//   its status and the headers the page can see; when the runtime wants the
//   body (a response filter was given) the wrapper sends it: fetch bodies
//   and XHR array buffers and blobs byte for byte; XHR text of a same-origin
//   GET is read back from the HTTP cache (the exact bytes) and otherwise
//   sent as the UTF-8 text the page got.
// - a document reads its own response back from the HTTP cache
//   (only-if-cached), which gives its status and exact bytes without a
//   second request; without a cache entry the serialized document is sent.
// - other resources are reported as the page's resource timing sees them.
// - window.open tells the target name and whether a user gesture was active.

#include <QString>

namespace TrafficScript {
// The source with the marker and the answer keys built in.
QString source(const QString &marker);
}
