#pragma once
// The script that every frame document runs at its creation to join the
// runtime: it reports the document, installs what the renderer sets on the
// global object, turns calls of those functions into synchronous requests,
// reports focus changes and, in the main frame, the frame tree at load end.
// Requests are prompt(marker, JSON); answers are JSON.

#include <QString>

namespace PageScript {

// marker: the private prompt message; reachKey: the name of the hidden
// window property through which the main frame reaches a document.
QString source(const QString &marker, const QString &reachKey);

// Main-frame script: finds the document of context contextId and runs
// call (a script expression on its handle h) there; evaluates to the
// result or to null when the document cannot be reached.
QString reachDocument(const QString &reachKey, qint64 contextId, const QString &call);

// A JavaScript string literal holding text.
QString literal(const QString &text);

} // namespace PageScript
