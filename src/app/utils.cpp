/*
 * Joins and cleans paths, cuts up addresses and cookie text, walks JSON and formats sizes, keeping
 * no changing state between calls. The path, file-name and cookie helpers share two scanners that
 * find where a run of one character begins or ends. Only showInExplorer reaches outside the
 * process: it checks the folder first, then hands over to a file manager.
 */
#include "utils.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#ifdef MELODROP_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#endif

QChar pathJoinSeparator()
{
#ifdef Q_OS_WIN
    return QLatin1Char('\\');
#else
    return QLatin1Char('/');
#endif
}

namespace {

// Returns the index where the run of c that ends just before end begins, so that left(result)
// drops it; without such a run it returns end itself. "ab//" with end 4 gives 2.
int trailingRun(const QString &text, int end, QChar c)
{
    int n = end;
    while (n > 0 && text.at(n - 1) == c)
        --n;
    return n;
}

// Returns the first index from start on that does not hold c, or text.size() when the rest is all
// c.
int leadingRun(const QString &text, int start, QChar c)
{
    int n = start;
    while (n < text.size() && text.at(n) == c)
        ++n;
    return n;
}

} // namespace

QString joinPath(const QString &dir, const QString &name)
{
    int dirEnd = trailingRun(dir, dir.size(), QLatin1Char('\\'));
    // Goes on where the backslash scan stopped, so the order matters: "a/\" shrinks to "a", but
    // "a\/" only to "a\". A dir of "/" shrinks to nothing and the separator on Linux restores the
    // root.
    dirEnd = trailingRun(dir, dirEnd, QLatin1Char('/'));
    int nameStart = leadingRun(name, 0, QLatin1Char('\\'));
    nameStart = leadingRun(name, nameStart, QLatin1Char('/'));
    return dir.left(dirEnd) + pathJoinSeparator() + name.mid(nameStart);
}

QString cleanFileName(const QString &name)
{
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (!forbidden.contains(c))
            out.append(c);
    }
    int start = leadingRun(out, 0, QLatin1Char('.'));
    int end = trailingRun(out, out.size(), QLatin1Char('.'));
    // A name of dots only overlaps: ".." has start 2 and end 0. An empty name has 0 for both.
    if (end <= start)
        return QString();
    return out.mid(start, end - start);
}

QString fileSuffixOf(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return QString();
    return name.mid(dot + 1);
}

QString dirOfPath(const QString &path)
{
    // Both separators count on every platform: "a/b\c" gives "a/b".
    const int slash = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    if (slash <= 0)
        return QString();
    return path.left(slash);
}

namespace {

#ifdef MELODROP_HAVE_DBUS
// Asks the desktop's file manager over the session bus. Folders are opened,
// anything else is shown selected in its folder.
bool showWithFileManager(const QFileInfo &info)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const bool folder = info.isDir();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"),
        folder ? QStringLiteral("ShowFolders") : QStringLiteral("ShowItems"));
    // The interface's methods take a list of URIs and a startup id, hence the one-entry list and
    // the empty second argument.
    call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded)}
         << QString();
    // Blocks the caller for up to five seconds. An error reply or a timeout gives false, and
    // showInExplorer then falls back to xdg-open.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}
#endif

} // namespace

bool showInExplorer(const QString &path)
{
    if (path.trimmed().isEmpty())
        return false;
    const QFileInfo info(path);
    // Only the folder has to exist: a missing file passes when its parent is there.
    if (!QFileInfo(info.isDir() ? info.absoluteFilePath() : info.absolutePath()).isDir())
        return false;
#ifdef Q_OS_WIN
    if (info.isDir())
        return QProcess::startDetached(QStringLiteral("explorer"),
                                       {QDir::toNativeSeparators(info.absoluteFilePath())});
    return QProcess::startDetached(QStringLiteral("explorer"),
                                   {QStringLiteral("/select,"), QDir::toNativeSeparators(info.absoluteFilePath())});
#else
#ifdef MELODROP_HAVE_DBUS
    if (showWithFileManager(info))
        return true;
#endif
    // Absolute paths always start with '/', so xdg-open never mistakes
    // them for an option.
    const QString folder = QDir::cleanPath(info.isDir() ? info.absoluteFilePath() : info.absolutePath());
    // This opens the folder without selecting the file in it.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {folder});
#endif
}

QString urlPathSegment(const QString &url, int index)
{
    QString path = QUrl(url, QUrl::TolerantMode).path(QUrl::FullyEncoded);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The leading slash makes part 0 empty: in "/song/12" index 1 is "song" and -1 is "12". With a
    // trailing slash, -1 is empty.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    const int at = index < 0 ? parts.size() + index : index;
    if (at < 0 || at >= parts.size())
        return QString();
    return parts.at(at);
}

QStrMap parseCookieString(const QString &text)
{
    QStrMap map;
    const QStringList parts = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        // Splits at the first "=", so a value may hold more of them: "a=b=c" stores "b=c" under
        // "a".
        const int eq = part.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString name = part.left(eq).simplified();
        const QString value = part.mid(eq + 1).simplified();
        // A pair with a blank value is not stored, so a later pair of the same name can still
        // count: "a=; a=2" gives 2.
        if (name.isEmpty() || value.isEmpty() || map.contains(name))
            continue;
        map.insert(name, value);
    }
    return map;
}

QString cookieStringOf(const QStrMap &map)
{
    QString text;
    // QMap walks its keys in sorted order, so the text is ordered by name and not as the cookies
    // were first given.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        text += it.key() + QLatin1Char('=') + it.value() + QLatin1String("; ");
    // Spaces go before semicolons, because the semicolon scan would stop at the space that ends
    // the last "; ".
    int end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    end = trailingRun(text, end, QLatin1Char(';'));
    text.truncate(end);
    return text;
}

QJsonValue jsonValueAt(const QJsonObject &object, const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    QJsonValue value;
    QJsonObject current = object;
    for (const QString &part : parts) {
        value = current.value(part);
        // toObject gives an empty object for anything that is not one, so after a missing key each
        // further step yields undefined instead of failing.
        current = value.toObject();
    }
    return value;
}

QJsonValue jsonValueAt(const QJsonValue &value, const QString &path)
{
    return jsonValueAt(value.toObject(), path);
}

QString byteText(qint64 bytes)
{
    static const char *const units[] = {"KB", "MB", "GB", "TB"};
    // Negative counts end here too, whatever their size, and are shown in bytes.
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    double value = double(bytes) / 1024.0;
    int unit = 0;
    // Stops at TB, so larger sizes only grow in number. The unit is chosen before rounding: 1536
    // bytes give "1.5 KB", while 1048575 give "1024.0 KB".
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

QString speedText(qint64 bytesPerSecond)
{
    return byteText(bytesPerSecond) + QStringLiteral("/s");
}
