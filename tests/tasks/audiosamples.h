#pragma once
// Small real song files for the tagging tests, and what the tests read back
// from tagged ones: the audio payload (what tagging must never change) and
// the tags, through TagLib.

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>
#include <QtEndian>

#include <id3v2frame.h>
#include <id3v2header.h>
#include <id3v2tag.h>
#include <mp4file.h>
#include <mp4tag.h>
#include <mpegfile.h>
#include <mpegproperties.h>
#include <textidentificationframe.h>

namespace AudioSamples {

inline QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

inline QByteArray be16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// Filler that differs per seed and holds no byte of 0x80 or above, so no
// MPEG frame sync (0xFF) can appear in it.
inline QByteArray filler(int length, int seed)
{
    QByteArray bytes(length, '\0');
    for (int i = 0; i < length; ++i)
        bytes[i] = char((seed * 13 + i * 7) & 0x7F);
    return bytes;
}

// MPEG-1 Layer III frames, 32 kbit/s, 48 kHz, mono: 96 bytes each (a 4-byte
// header, 17 bytes of side information that make the frame silent, the
// rest main data).
inline QByteArray mpegAudio(int frames, int seed)
{
    QByteArray bytes;
    for (int f = 0; f < frames; ++f) {
        bytes += QByteArray::fromHex("FFFB14C0");
        bytes += QByteArray(17, '\0');
        bytes += filler(96 - 4 - 17, seed + f);
    }
    return bytes;
}

inline QByteArray box(const char *type, const QByteArray &payload)
{
    return be32(quint32(8 + payload.size())) + QByteArray(type, 4) + payload;
}

// A minimal M4A file: ftyp, moov with one AAC sound track (samples of
// sampleSize bytes, all in one chunk), then mdat with the samples.
inline QByteArray m4aAudio(int samples, int seed, int sampleSize = 64)
{
    const quint32 timescale = 44100;
    const quint32 duration = quint32(samples) * 1024;
    const QByteArray matrix = be32(0x10000) + be32(0) + be32(0) + be32(0) + be32(0x10000) + be32(0) + be32(0)
        + be32(0) + be32(0x40000000);
    const QByteArray ftyp = box("ftyp", QByteArray("M4A ") + be32(0) + "M4A mp42isom");
    const QByteArray mvhd = box("mvhd", be32(0) + be32(0) + be32(0) + be32(timescale) + be32(duration) + be32(0x10000)
                                            + be16(0x100) + QByteArray(10, '\0') + matrix + QByteArray(24, '\0')
                                            + be32(2));
    const QByteArray tkhd = box("tkhd", be32(7) + be32(0) + be32(0) + be32(1) + be32(0) + be32(duration)
                                            + QByteArray(8, '\0') + be16(0) + be16(0) + be16(0x100) + be16(0) + matrix
                                            + be32(0) + be32(0));
    const QByteArray mdhd = box("mdhd", be32(0) + be32(0) + be32(0) + be32(timescale) + be32(duration)
                                            + be16(0x55C4) + be16(0));
    const QByteArray hdlr = box("hdlr", be32(0) + be32(0) + "soun" + QByteArray(12, '\0') + QByteArray("SoundHandler", 13));
    const QByteArray smhd = box("smhd", be32(0) + be16(0) + be16(0));
    const QByteArray dinf = box("dinf", box("dref", be32(0) + be32(1) + box("url ", be32(1))));
    // ES descriptor: AAC LC, 44.1 kHz, stereo, 128 kbit/s.
    const QByteArray decoderSpecific = QByteArray::fromHex("0502") + QByteArray::fromHex("1210");
    const QByteArray decoderConfig = QByteArray::fromHex("04") + char(13 + decoderSpecific.size())
        + QByteArray::fromHex("4015") + QByteArray(3, '\0') + be32(128000) + be32(128000) + decoderSpecific;
    const QByteArray slConfig = QByteArray::fromHex("060102");
    const QByteArray esDescriptor = QByteArray::fromHex("03") + char(3 + decoderConfig.size() + slConfig.size())
        + be16(1) + QByteArray(1, '\0') + decoderConfig + slConfig;
    const QByteArray esds = box("esds", be32(0) + esDescriptor);
    const QByteArray mp4a = box("mp4a", QByteArray(6, '\0') + be16(1) + QByteArray(8, '\0') + be16(2) + be16(16)
                                            + be16(0) + be16(0) + be32(timescale << 16) + esds);
    const QByteArray stsd = box("stsd", be32(0) + be32(1) + mp4a);
    const QByteArray stts = box("stts", be32(0) + be32(1) + be32(quint32(samples)) + be32(1024));
    const QByteArray stsc = box("stsc", be32(0) + be32(1) + be32(1) + be32(quint32(samples)) + be32(1));
    const QByteArray stsz = box("stsz", be32(0) + be32(quint32(sampleSize)) + be32(quint32(samples)));
    // The chunk offset is known once the size of everything before mdat is.
    const auto moovWith = [&](quint32 chunkOffset) {
        const QByteArray stco = box("stco", be32(0) + be32(1) + be32(chunkOffset));
        const QByteArray stbl = box("stbl", stsd + stts + stsc + stsz + stco);
        const QByteArray minf = box("minf", smhd + dinf + stbl);
        const QByteArray mdia = box("mdia", mdhd + hdlr + minf);
        return box("moov", mvhd + box("trak", tkhd + mdia));
    };
    const QByteArray moov = moovWith(0);
    const quint32 mediaOffset = quint32(ftyp.size() + moov.size() + 8);
    return ftyp + moovWith(mediaOffset) + box("mdat", filler(samples * sampleSize, seed));
}

// The bytes after the ID3v2 tag at the start (all of them when there is
// none).
inline QByteArray mp3Payload(const QByteArray &file)
{
    if (!file.startsWith("ID3") || file.size() < 10)
        return file;
    int size = 0;
    for (int i = 6; i < 10; ++i)
        size = (size << 7) | (quint8(file.at(i)) & 0x7F);
    const bool footer = quint8(file.at(5)) & 0x10;
    return file.mid(10 + size + (footer ? 10 : 0));
}

// The content of the top-level mdat box; empty when there is none.
inline QByteArray m4aMediaData(const QByteArray &file)
{
    qint64 at = 0;
    while (at + 8 <= file.size()) {
        qint64 size = qFromBigEndian<quint32>(file.constData() + at);
        qint64 header = 8;
        if (size == 1 && at + 16 <= file.size()) {
            size = qint64(qFromBigEndian<quint64>(file.constData() + at + 8));
            header = 16;
        } else if (size == 0) {
            size = file.size() - at;
        }
        if (size < header || at + size > file.size())
            return QByteArray();
        if (file.mid(int(at) + 4, 4) == "mdat")
            return file.mid(int(at + header), int(size - header));
        at += size;
    }
    return QByteArray();
}

inline QString qs(const TagLib::String &text)
{
    return QString::fromStdString(text.to8Bit(true));
}

// The tags TagLib reads from a song file: "title", "artist", "album",
// "comment", "track" ("n" or "n/total"), only those the file has. MP3 files
// also give "id3v2" (the major version) and "latin1" (the text frames that
// are not in UTF-8, comma separated). "invalid" when TagLib cannot read the
// file.
inline QMap<QString, QString> readTags(const QString &path, const QString &ext)
{
    QMap<QString, QString> tags;
    const QByteArray name = QFile::encodeName(path);
    if (ext.compare(QLatin1String("mp3"), Qt::CaseInsensitive) == 0) {
        TagLib::MPEG::File file(name.constData());
        if (!file.isValid()) {
            tags.insert(QStringLiteral("invalid"), path);
            return tags;
        }
        if (!file.hasID3v2Tag())
            return tags;
        TagLib::ID3v2::Tag *tag = file.ID3v2Tag();
        tags.insert(QStringLiteral("id3v2"), QString::number(tag->header()->majorVersion()));
        const QMap<QString, const char *> ids = {
            {QStringLiteral("title"), "TIT2"}, {QStringLiteral("artist"), "TPE1"},
            {QStringLiteral("album"), "TALB"}, {QStringLiteral("track"), "TRCK"}};
        QStringList latin1;
        for (auto it = ids.cbegin(); it != ids.cend(); ++it) {
            const TagLib::ID3v2::FrameList frames = tag->frameListMap()[it.value()];
            if (frames.isEmpty())
                continue;
            QStringList texts;
            for (TagLib::ID3v2::Frame *frame : frames) {
                texts << qs(frame->toString());
                const auto *text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame *>(frame);
                if (!text || text->textEncoding() != TagLib::String::UTF8)
                    latin1 << QString::fromLatin1(it.value());
            }
            // More than one frame of a kind shows as "a|b".
            tags.insert(it.key(), texts.join(QLatin1Char('|')));
        }
        if (!tag->comment().isEmpty())
            tags.insert(QStringLiteral("comment"), qs(tag->comment()));
        if (!latin1.isEmpty())
            tags.insert(QStringLiteral("latin1"), latin1.join(QLatin1Char(',')));
        return tags;
    }
    TagLib::MP4::File file(name.constData());
    if (!file.isValid() || !file.tag()) {
        tags.insert(QStringLiteral("invalid"), path);
        return tags;
    }
    TagLib::MP4::Tag *tag = file.tag();
    const QMap<QString, const char *> keys = {{QStringLiteral("title"), "\251nam"},
                                              {QStringLiteral("artist"), "\251ART"},
                                              {QStringLiteral("album"), "\251alb"},
                                              {QStringLiteral("comment"), "\251cmt"}};
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        if (tag->contains(it.value()))
            tags.insert(it.key(), qs(tag->item(it.value()).toStringList().toString("|")));
    }
    if (tag->contains("trkn")) {
        const TagLib::MP4::Item::IntPair track = tag->item("trkn").toIntPair();
        tags.insert(QStringLiteral("track"),
                    track.second > 0 ? QStringLiteral("%1/%2").arg(track.first).arg(track.second)
                                     : QString::number(track.first));
    }
    return tags;
}

} // namespace AudioSamples
