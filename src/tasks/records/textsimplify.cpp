/*
 * Checks a text in one pass and rewrites it only when that check fails.
 */
#include "textsimplify.h"

bool isSimplifiedText(const QString &text)
{
    bool afterSpace = true; // a leading blank is not simple
    for (const QChar c : text) {
        if (c.isSpace()) {
            if (afterSpace || c != QLatin1Char(' '))
                return false;
            afterSpace = true;
        } else {
            afterSpace = false;
        }
    }
    // A trailing blank fails; an empty text passes though afterSpace is still true.
    return !afterSpace || text.isEmpty();
}

void simplifyText(QString &text)
{
    if (!isSimplifiedText(text))
        text = text.simplified();
}
