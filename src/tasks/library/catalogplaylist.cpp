#include "catalogplaylist.h"

#include "articleinfo.h"
#include "utils.h"

#include <QDir>
#include <QSaveFile>

namespace {

const QString kExtension = QStringLiteral(".m3u8");
const QString kFallbackName = QStringLiteral("播放列表");

// 255 bytes per name, less the extension, the largest " (9999)" and the
// ".XXXXXX" of the temporary file QSaveFile writes beside the playlist.
constexpr int kMaxBaseBytes = 255 - 5 - 7 - 7;

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x000A: // line feed
    case 0x000B: // vertical tab
    case 0x000C: // form feed
    case 0x000D: // carriage return
    case 0x0085: // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        return false;
    }
}

// Site text on one line: every line break (CR LF counted as one) becomes a
// space, so that a title never starts a line of its own, which a player
// would take for a file.
QString oneLine(const QString &text)
{
    QString line;
    line.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!isLineBreak(c)) {
            line.append(c);
            continue;
        }
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        line.append(QLatin1Char(' '));
    }
    return line;
}

QString label(const CatalogPlaylist::Entry &entry)
{
    const QString singer = oneLine(entry.singer);
    const QString title = oneLine(entry.title);
    if (singer.isEmpty())
        return title;
    if (title.isEmpty())
        return singer;
    return singer + QStringLiteral(" - ") + title;
}

// A line starting with "#" is a comment to players: such a path (a singer
// called "#1") goes through "./".
QString pathLine(const QString &path)
{
    const QString line = QDir::fromNativeSeparators(path);
    return line.startsWith(QLatin1Char('#')) ? QStringLiteral("./") + line : line;
}

} // namespace

QByteArray CatalogPlaylist::text() const
{
    QString text = QStringLiteral("#EXTM3U\n");
    for (const Entry &entry : entries) {
        // Site text never goes through arg(): a "%1" in a title stays as it is.
        text += QStringLiteral("#EXTINF:") + QString::number(qMax(entry.seconds, -1)) + QLatin1Char(',') + label(entry)
            + QLatin1Char('\n');
        text += pathLine(entry.path) + QLatin1Char('\n');
    }
    return text.toUtf8();
}

bool CatalogPlaylist::write(const QString &filePath, QString *error) const
{
    QSaveFile file(filePath);
    const QByteArray bytes = text();
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (!written && error)
        *error = file.errorString();
    return written;
}

QString CatalogPlaylist::baseName(const QString &title, const QString &id)
{
    for (const QString &text : {title, id}) {
        const QString name = fileSystemName(text.simplified(), kMaxBaseBytes);
        if (!name.isEmpty())
            return name;
    }
    return kFallbackName;
}

QString CatalogPlaylist::fileName(const QString &base, int number)
{
    if (number <= 1)
        return base + kExtension;
    return QStringLiteral("%1 (%2)%3").arg(base, QString::number(number), kExtension);
}
