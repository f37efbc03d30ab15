// Reading list answers into catalog records and merging catalogs: the work a
// catalog task does page after page for lists of thousands of songs.

#include "cataloginfo.h"
#include "siteresponses.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

constexpr int kPageSize = 300;

QJsonObject generatedSong(int rid)
{
    return QJsonObject{
        {"rid", rid},
        {"name", QStringLiteral("  Song  number %1 ").arg(rid)},
        {"artist", QStringLiteral("Singer %1").arg(rid % 37)},
        {"album", QStringLiteral("Album %1").arg(rid % 11)},
        {"isListenFee", rid % 5 == 0},
        {"pic", QStringLiteral("http://127.0.0.1/pic/%1.jpg").arg(rid)},
        {"duration", 200 + rid % 60},
    };
}

// An album-style answer holding kPageSize songs with rids from firstRid on.
QByteArray generatedAnswer(int firstRid)
{
    QJsonArray songs;
    for (int i = 0; i < kPageSize; ++i)
        songs.append(generatedSong(firstRid + i));
    const QJsonObject data{
        {"id", "4242"},
        {"name", " Generated  list "},
        {"total", 100000},
        {"musicList", songs},
    };
    return QJsonDocument(QJsonObject{{"code", 200}, {"data", data}}).toJson(QJsonDocument::Compact);
}

CatalogInfo generatedCatalog(int count, int firstRid)
{
    CatalogInfo catalog;
    catalog.Url = QStringLiteral("http://127.0.0.1/playlist_detail/4242");
    catalog.articles.reserve(count);
    for (int i = 0; i < count; ++i) {
        ArticleInfo song;
        song.Id = QString::number(firstRid + i);
        song.Title = QStringLiteral("Song %1").arg(firstRid + i);
        song.Singer = QStringLiteral("Singer %1").arg(i % 37);
        catalog.articles.append(song);
    }
    return catalog;
}

// One 300-song answer into a new catalog record.
void BM_ParseListAnswer(benchmark::State &state)
{
    const QByteArray body = generatedAnswer(1);
    for (auto _ : state) {
        CatalogInfo catalog;
        parseAlbumResponse(catalog, body);
        benchmark::DoNotOptimize(catalog.articles.size());
    }
    state.SetItemsProcessed(state.iterations() * kPageSize);
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_ParseListAnswer)->Unit(benchmark::kMicrosecond);

// A full list of state.range(0) songs read page after page, each page half
// new and half known (the site repeats songs across pages).
void BM_ParsePagesIntoCatalog(benchmark::State &state)
{
    const int total = int(state.range(0));
    QVector<QByteArray> pages;
    for (int first = 1; first <= total; first += kPageSize / 2)
        pages.append(generatedAnswer(first));
    for (auto _ : state) {
        CatalogInfo catalog;
        for (const QByteArray &page : pages)
            parseAlbumResponse(catalog, page);
        benchmark::DoNotOptimize(catalog.articles.size());
    }
    state.SetItemsProcessed(state.iterations() * pages.size() * kPageSize);
    state.SetComplexityN(total);
}
BENCHMARK(BM_ParsePagesIntoCatalog)
    ->RangeMultiplier(4)->Range(600, 9600)->Complexity()->Unit(benchmark::kMillisecond);

// A 300-song catalog, half of it already known, merged into a catalog of
// state.range(0) songs.
void BM_MergeIntoLargeCatalog(benchmark::State &state)
{
    const int size = int(state.range(0));
    const CatalogInfo large = generatedCatalog(size, 1);
    const CatalogInfo page = generatedCatalog(kPageSize, size - kPageSize / 2 + 1);
    for (auto _ : state) {
        // The copy of the large record is not part of the merge.
        state.PauseTiming();
        CatalogInfo target = large;
        target.articles.detach();
        state.ResumeTiming();
        target.mergeFrom(page);
        benchmark::DoNotOptimize(target.articles.size());
        state.PauseTiming();
        target = CatalogInfo();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPageSize);
    state.SetComplexityN(size);
}
BENCHMARK(BM_MergeIntoLargeCatalog)
    ->RangeMultiplier(4)->Range(1000, 64000)->Complexity()->Unit(benchmark::kMicrosecond);

// A whole catalog of state.range(0) songs merged into an empty record and
// then into itself again, as a catalog task does with its view's result.
void BM_MergeWholeCatalog(benchmark::State &state)
{
    const int size = int(state.range(0));
    const CatalogInfo source = generatedCatalog(size, 1);
    for (auto _ : state) {
        CatalogInfo target;
        target.mergeFrom(source);
        target.mergeFrom(source);
        benchmark::DoNotOptimize(target.articles.size());
    }
    state.SetItemsProcessed(state.iterations() * 2 * size);
    state.SetComplexityN(size);
}
BENCHMARK(BM_MergeWholeCatalog)
    ->RangeMultiplier(4)->Range(1000, 64000)->Complexity()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
