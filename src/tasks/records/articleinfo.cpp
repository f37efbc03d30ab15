#include "articleinfo.h"

#include "jsonnumbers.h"
#include "textsimplify.h"
#include "utils.h"

#include <QDir>
#include <QUrl>

namespace {

const QString kCatalogUrl = QStringLiteral("CatalogUrl");
const QString kCatalogTitle = QStringLiteral("CatalogTitle");
const QString kIndex = QStringLiteral("Index");
const QString kTrackCount = QStringLiteral("TrackCount");
const QString kId = QStringLiteral("Id");
const QString kUrl = QStringLiteral("Url");
const QString kTitle = QStringLiteral("Title");
const QString kSinger = QStringLiteral("Singer");
const QString kAlbum = QStringLiteral("Album");
const QString kNotListen = QStringLiteral("NotListen");
const QString kAudioUrl = QStringLiteral("AudioUrl");
const QString kAudioExt = QStringLiteral("AudioExt");

const QString kDefaultExt = QStringLiteral("mp3");

// File systems allow 255 bytes per name (Linux counts UTF-8 bytes, Windows
// UTF-16 units, never more than the UTF-8 bytes). A song file is first
// downloaded as "<name>.temp", which the browser writes as
// "<name>.temp.crdownload" until it is complete.
constexpr int kMaxNameBytes = 255;
constexpr int kTempSuffixBytes = 16; // ".temp" and ".crdownload"
constexpr int kMaxExtBytes = 16;

// The longest start of text that takes at most maxBytes in UTF-8, cut
// between whole characters.
QString fitUtf8(const QString &text, int maxBytes)
{
    int bytes = 0;
    int i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        int units = 1;
        int size;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            units = 2;
            size = 4;
        } else {
            size = c.unicode() < 0x80 ? 1 : (c.unicode() < 0x800 ? 2 : 3);
        }
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        i += units;
    }
    return text.left(i);
}

} // namespace

QString fileSystemName(const QString &text, int maxBytes)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() != QChar::Other_Control)
            kept.append(c);
    }
    QString name = cleanFileName(kept.trimmed());
    if (name.toUtf8().size() > maxBytes)
        name = cleanFileName(fitUtf8(name, maxBytes).trimmed());
    return name.trimmed();
}

namespace {

void takeIfNotEmpty(QString &own, const QString &other)
{
    if (!other.isEmpty())
        own = other;
}

} // namespace

void ArticleInfo::load(const QJsonObject &object)
{
    CatalogUrl = object.value(kCatalogUrl).toString();
    CatalogTitle = object.value(kCatalogTitle).toString();
    Index = jsonInt32(object.value(kIndex));
    TrackCount = jsonInt32(object.value(kTrackCount));
    Id = object.value(kId).toString();
    Url = object.value(kUrl).toString();
    Title = object.value(kTitle).toString();
    Singer = object.value(kSinger).toString();
    Album = object.value(kAlbum).toString();
    NotListen = object.value(kNotListen).toBool(false);
    AudioUrl = object.value(kAudioUrl).toString();
    AudioExt = object.value(kAudioExt).toString();
}

void ArticleInfo::save(QJsonObject &object) const
{
    object.insert(kCatalogUrl, CatalogUrl);
    object.insert(kCatalogTitle, CatalogTitle);
    object.insert(kIndex, Index);
    object.insert(kTrackCount, TrackCount);
    object.insert(kId, Id);
    object.insert(kUrl, Url);
    object.insert(kTitle, Title);
    object.insert(kSinger, Singer);
    object.insert(kAlbum, Album);
    object.insert(kNotListen, NotListen);
    object.insert(kAudioUrl, AudioUrl);
    object.insert(kAudioExt, AudioExt);
}

void ArticleInfo::assign(const ArticleInfo &other)
{
    *this = other;
}

void ArticleInfo::mergeFrom(const ArticleInfo &other)
{
    takeIfNotEmpty(CatalogUrl, other.CatalogUrl);
    takeIfNotEmpty(CatalogTitle, other.CatalogTitle);
    if (other.Index > 0)
        Index = other.Index;
    // 0 is "unknown" (a record from before the count was kept, or one not
    // numbered by its catalog): it does not wipe a known count.
    if (other.TrackCount > 0)
        TrackCount = other.TrackCount;
    takeIfNotEmpty(Id, other.Id);
    takeIfNotEmpty(Url, other.Url);
    takeIfNotEmpty(Title, other.Title);
    takeIfNotEmpty(Singer, other.Singer);
    takeIfNotEmpty(Album, other.Album);
    NotListen = other.NotListen;
    takeIfNotEmpty(AudioUrl, other.AudioUrl);
    takeIfNotEmpty(AudioExt, other.AudioExt);
}

void ArticleInfo::simplify()
{
    simplifyText(CatalogUrl);
    simplifyText(CatalogTitle);
    simplifyText(Id);
    simplifyText(Url);
    simplifyText(Title);
    simplifyText(Singer);
    simplifyText(Album);
    simplifyText(AudioUrl);
    simplifyText(AudioExt);
}

void ArticleInfo::setAudioUrl(const QString &url)
{
    AudioUrl = url;
    const QString fileName = QUrl(url, QUrl::TolerantMode).fileName(QUrl::FullyDecoded);
    AudioExt = fileSuffixOf(fileName).simplified();
    if (AudioExt.isEmpty())
        AudioExt = kDefaultExt;
}

QString ArticleInfo::relativeFilePath() const
{
    // Everything here comes from the site (or from the task cache): keep
    // separators, drive marks and control characters out of it and keep each
    // name within the file system's limit, so that it always names a file
    // inside the save folder.
    QString ext = fileSystemName(AudioExt, kMaxExtBytes);
    if (ext.isEmpty())
        ext = kDefaultExt;
    const QString singer = Singer.simplified();
    const QString folder = fileSystemName(singer, kMaxNameBytes);
    // Room for the dot, the extension and the download's suffixes.
    const int nameBytes = kMaxNameBytes - 1 - ext.toUtf8().size() - kTempSuffixBytes;
    // Known by its id alone (a song page whose names are not known): named
    // after the id, not "-<id>", which command-line tools read as an option.
    if (singer.isEmpty() && Title.simplified().isEmpty()) {
        const QString idName = fileSystemName(Id, nameBytes);
        if (!idName.isEmpty())
            return QStringLiteral("%1.%2").arg(idName, ext);
    }
    const QString fileName = fileSystemName(singer + QLatin1Char('-') + Title.simplified(), nameBytes);
    if (folder.isEmpty())
        return QStringLiteral("%1.%2").arg(fileName, ext);
    // The separator joinPath uses, so that folder and file name stay apart on
    // every platform (a backslash on Windows).
    return QStringLiteral("%1%2%3.%4").arg(folder, QString(pathJoinSeparator()), fileName, ext);
}

QString ArticleInfo::audioFilePath(const QString &saveFolder) const
{
    return QDir::toNativeSeparators(joinPath(saveFolder, relativeFilePath()));
}

bool ArticleInfo::operator==(const ArticleInfo &other) const
{
    return CatalogUrl == other.CatalogUrl && CatalogTitle == other.CatalogTitle
        && Index == other.Index && TrackCount == other.TrackCount
        && Id == other.Id && Url == other.Url
        && Title == other.Title && Singer == other.Singer && Album == other.Album
        && NotListen == other.NotListen && AudioUrl == other.AudioUrl
        && AudioExt == other.AudioExt;
}
