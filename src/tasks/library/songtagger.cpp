#include "songtagger.h"

#include "articleinfo.h"

#include <QFile>
#include <QSaveFile>

#include <commentsframe.h>
#include <id3v2framefactory.h>
#include <id3v2tag.h>
#include <mp4file.h>
#include <mp4item.h>
#include <mp4tag.h>
#include <mpegfile.h>
#include <tbytevector.h>
#include <tbytevectorstream.h>
#include <textidentificationframe.h>

namespace {

enum class Container { None, Mpeg, Mp4 };

// The whole file is tagged in memory: a song is a few megabytes, and far
// below this. Bigger files are not songs and are left alone.
constexpr qint64 kMaxFileBytes = qint64(1) << 30;

Container containerOf(const QString &ext)
{
    const QString kind = ext.toLower();
    if (kind == QLatin1String("mp3"))
        return Container::Mpeg;
    if (kind == QLatin1String("m4a"))
        return Container::Mp4;
    return Container::None;
}

SongTagger::Result fail(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
    return SongTagger::Failed;
}

TagLib::String tagString(QString text)
{
    // A NUL would end the text early (ID3v2 separates the values of a list
    // with it).
    text.remove(QChar(0));
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

// What the audio looks like to a player; tagging must not change it.
struct AudioShape {
    int lengthMs = 0;
    int bitrate = 0;
    int sampleRate = 0;
    int channels = 0;

    explicit AudioShape(const TagLib::AudioProperties *properties)
    {
        if (!properties)
            return;
        lengthMs = properties->lengthInMilliseconds();
        bitrate = properties->bitrate();
        sampleRate = properties->sampleRate();
        channels = properties->channels();
    }
    bool operator==(const AudioShape &other) const
    {
        return lengthMs == other.lengthMs && bitrate == other.bitrate && sampleRate == other.sampleRate
            && channels == other.channels;
    }
};

void setTextFrame(TagLib::ID3v2::Tag *tag, const char *id, const QString &text)
{
    if (text.isEmpty())
        return;
    tag->removeFrames(id);
    auto *frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
    frame->setText(tagString(text));
    tag->addFrame(frame);
}

void setCommentFrame(TagLib::ID3v2::Tag *tag, const QString &text)
{
    if (text.isEmpty())
        return;
    // Comments with a description belong to other programs (players keep
    // their own data in them); the plain comment is the one replaced.
    const TagLib::ID3v2::FrameList comments = tag->frameListMap()["COMM"];
    for (TagLib::ID3v2::Frame *frame : comments) {
        const auto *comment = dynamic_cast<TagLib::ID3v2::CommentsFrame *>(frame);
        if (!comment || comment->description().isEmpty())
            tag->removeFrame(frame);
    }
    auto *frame = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
    frame->setText(tagString(text));
    tag->addFrame(frame);
}

void setMp4Text(TagLib::MP4::Tag *tag, const char *key, const QString &text)
{
    if (!text.isEmpty())
        tag->setItem(key, TagLib::MP4::Item(TagLib::StringList(tagString(text))));
}

} // namespace

SongTagger SongTagger::forSong(const ArticleInfo &song)
{
    SongTagger tagger;
    tagger.Title = song.Title;
    tagger.Artist = song.Singer;
    tagger.Album = song.Album;
    tagger.Comment = song.CatalogTitle;
    tagger.Track = song.Index >= 0 ? song.Index + 1 : 0;
    // A count below the track is not the count of this song's catalog.
    tagger.TrackCount = song.TrackCount >= tagger.Track ? song.TrackCount : 0;
    return tagger;
}

SongTagger::Result SongTagger::write(const QString &path, const QString &ext, QString *reason) const
{
    const Container container = containerOf(ext);
    if (container == Container::None)
        return Untouched;

    // The file is read whole, tagged in memory and written back through
    // QSaveFile, which writes a new file beside it and puts it in the old
    // one's place only once it is complete. Whatever fails on the way (a file
    // TagLib cannot make sense of, a full disk), the file keeps its bytes:
    // TagLib never works on the file itself. QFile and QSaveFile encode the
    // path for the file system, so any name works (Chinese ones included).
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(reason, QStringLiteral("无法读取文件：%1").arg(file.errorString()));
    const qint64 size = file.size();
    if (size > kMaxFileBytes)
        return fail(reason, QStringLiteral("文件太大，%1字节。").arg(size));
    TagLib::ByteVector bytes(static_cast<unsigned int>(size), '\0');
    if (size > 0 && file.read(bytes.data(), size) != size)
        return fail(reason, QStringLiteral("无法读取文件：%1").arg(file.errorString()));
    file.close();
    // A file marked read-only stays as it is, also for a user the system
    // would let write it anyway (root).
    if (!(file.permissions() & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther)))
        return fail(reason, QStringLiteral("文件是只读的。"));

    TagLib::ByteVectorStream stream(bytes);
    // The stream holds the only reference now: TagLib's changes need no
    // second copy of the file.
    bytes = TagLib::ByteVector();
    if (container == Container::Mpeg) {
        TagLib::MPEG::File mpeg(&stream, TagLib::ID3v2::FrameFactory::instance());
        // TagLib takes any bytes for MPEG; without one audio frame it is
        // not an MP3 file.
        const AudioShape before(mpeg.audioProperties());
        if (!mpeg.isValid() || before.sampleRate <= 0)
            return fail(reason, QStringLiteral("文件中没有MP3音频帧。"));
        TagLib::ID3v2::Tag *tag = mpeg.ID3v2Tag(true);
        setTextFrame(tag, "TIT2", Title);
        setTextFrame(tag, "TPE1", Artist);
        setTextFrame(tag, "TALB", Album);
        if (Track > 0) {
            setTextFrame(tag, "TRCK",
                         TrackCount > 0 ? QStringLiteral("%1/%2").arg(Track).arg(TrackCount) : QString::number(Track));
        }
        setCommentFrame(tag, Comment);
        // Only the ID3v2 tag is written: an ID3v1 or APE tag at the end stays
        // as it was, and nothing is copied between the tags.
        if (!mpeg.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4,
                       TagLib::File::DoNotDuplicate)) {
            return fail(reason, QStringLiteral("无法写入ID3v2标签。"));
        }
        TagLib::ByteVectorStream check(*stream.data());
        TagLib::MPEG::File tagged(&check, TagLib::ID3v2::FrameFactory::instance());
        if (!tagged.isValid() || !(AudioShape(tagged.audioProperties()) == before))
            return fail(reason, QStringLiteral("写入标签后音频不一致。"));
    } else {
        TagLib::MP4::File mp4(&stream);
        if (!mp4.isValid() || !mp4.tag())
            return fail(reason, QStringLiteral("不是有效的MP4文件。"));
        const AudioShape before(mp4.audioProperties());
        TagLib::MP4::Tag *tag = mp4.tag();
        setMp4Text(tag, "\251nam", Title);
        setMp4Text(tag, "\251ART", Artist);
        setMp4Text(tag, "\251alb", Album);
        if (Track > 0)
            tag->setItem("trkn", TagLib::MP4::Item(Track, qMax(TrackCount, 0)));
        setMp4Text(tag, "\251cmt", Comment);
        if (!mp4.save())
            return fail(reason, QStringLiteral("无法写入MP4标签。"));
        TagLib::ByteVectorStream check(*stream.data());
        TagLib::MP4::File tagged(&check);
        if (!tagged.isValid() || !(AudioShape(tagged.audioProperties()) == before))
            return fail(reason, QStringLiteral("写入标签后音频不一致。"));
    }

    const TagLib::ByteVector *result = stream.data();
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return fail(reason, QStringLiteral("无法写入文件：%1").arg(out.errorString()));
    if (out.write(result->data(), qint64(result->size())) != qint64(result->size()) || !out.commit())
        return fail(reason, QStringLiteral("无法写入文件：%1").arg(out.errorString()));
    return Written;
}
