// Selector engine timings on generated pages of growing size. Each query
// should cost time in proportion to the page; compare the per-element
// figures across the sizes.
//
// At the end, the queries a task makes on a catalog page, each timed with
// the engine as it was before queries remembered the answers of their
// searches and with the current one, in one process (see
// bench/CMakeLists.txt): medians, ratios against the target (at most the
// time before), and how many memos each query built. Then the pages where
// remembering is needed (deep nesting, long lists, big texts), at two sizes:
// twice the page should cost about twice the time.

#include "cdocument.h"
#include "cmatchscope.h"
#include "cselection.h"

#ifdef MELODROP_SELECTOR_BEFORE
#include "selectorbefore.h"
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// A catalog-like page of about `elements` elements (about 50 bytes each, so 20,000 make about 1 MB):
// blocks of twenty list items, each with a link, and a few titles.
std::string makePage(int elements)
{
    std::string html = "<!DOCTYPE html><html><head><title>Catalog</title></head><body>\n";
    html += "<div class=\"head\"><h1 class=\"name_out\">Singer name</h1></div>\n";
    int count = 4; // html, head, title, body
    int block = 0;
    while (count < elements) {
        html += "<div class=\"block\" id=\"b" + std::to_string(block) + "\"><ul>\n";
        count += 2;
        for (int i = 0; i < 20 && count < elements; ++i) {
            const std::string n = std::to_string(block * 20 + i);
            html += "<li class=\"item\" data-index=\"" + n + "\"><a href=\"/song/" + n + "\" title=\"Song " + n
                    + "\">Song title number " + n + "</a></li>\n";
            count += 2;
        }
        html += "</ul></div>\n";
        if (block % 50 == 49) {
            html += "<span class=\"x name_out\">more</span>\n";
            ++count;
        }
        ++block;
    }
    html += "</body></html>\n";
    return html;
}

void setCounters(benchmark::State &state, const std::string &html)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(html.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.counters["page_bytes"] = static_cast<double>(html.size());
}

void BM_ParseHtml(benchmark::State &state)
{
    const std::string html = makePage(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CDocument document;
        document.parseHtml(html);
        benchmark::DoNotOptimize(document.output());
    }
    setCounters(state, html);
}

void runQuery(benchmark::State &state, const char *selector)
{
    const std::string html = makePage(static_cast<int>(state.range(0)));
    CDocument document;
    document.parseHtml(html);
    size_t found = 0;
    for (auto _ : state) {
        const CSelection selection = document.select(selector);
        found = selection.count();
        benchmark::DoNotOptimize(found);
    }
    setCounters(state, html);
    state.counters["matches"] = static_cast<double>(found);
}

void BM_SelectClass(benchmark::State &state)
{
    runQuery(state, ".name_out");
}

void BM_SelectDescendant(benchmark::State &state)
{
    runQuery(state, "div li a");
}

// A query from every list item at once: many roots, so the result needs the
// duplicate check.
void BM_SelectFromManyRoots(benchmark::State &state)
{
    const std::string html = makePage(static_cast<int>(state.range(0)));
    CDocument document;
    document.parseHtml(html);
    const CSelection items = document.select("li");
    size_t found = 0;
    for (auto _ : state) {
        const CSelection selection = items.select("a");
        found = selection.count();
        benchmark::DoNotOptimize(found);
    }
    setCounters(state, html);
    state.counters["matches"] = static_cast<double>(found);
}

// For comparison: the plain "append unless already there" way of building a
// result, which the engine avoids; it grows with the square of the matches.
void BM_NaiveAppendUnlessPresent(benchmark::State &state)
{
    const std::string html = makePage(static_cast<int>(state.range(0)));
    CDocument document;
    document.parseHtml(html);
    const std::vector<GumboNode *> matches = document.select("div li a").nodes();
    size_t found = 0;
    for (auto _ : state) {
        std::vector<GumboNode *> result;
        for (GumboNode *node : matches) {
            if (std::find(result.begin(), result.end(), node) == result.end())
                result.push_back(node);
        }
        found = result.size();
        benchmark::DoNotOptimize(found);
    }
    setCounters(state, html);
    state.counters["matches"] = static_cast<double>(found);
}

void BM_FirstTitleText(benchmark::State &state)
{
    const std::string html = makePage(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CDocument document;
        document.parseHtml(html);
        const CSelection titles = document.select(".name_out");
        std::string text = titles.count() > 0 ? titles.getNode(0).allText() : std::string();
        benchmark::DoNotOptimize(text);
    }
    setCounters(state, html);
}

} // namespace

BENCHMARK(BM_ParseHtml)->Arg(20000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectClass)->Arg(20000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectDescendant)->Arg(20000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectFromManyRoots)->Arg(20000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveAppendUnlessPresent)->Arg(20000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstTitleText)->Arg(20000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);

namespace {

// A singer catalog page: `singers` blocks, each a head with the singer's
// name and a list of `songs` items (number, link, length, download link),
// inside a few layout blocks. 300 singers of 20 songs make about 1 MB.
std::string makeSingerPage(int singers, int songs)
{
    std::string html = "<!DOCTYPE html><html><head><title>Singers</title></head><body>\n"
                       "<div id=\"top\"><h1 class=\"name_out\">Catalog</h1></div>\n"
                       "<div id=\"main\"><div class=\"content\">\n";
    for (int k = 0; k < singers; ++k) {
        const std::string singer = std::to_string(k);
        html += "<div class=\"singer\" id=\"singer" + singer + "\">\n<div class=\"singer_head\"><h2 class=\"name_out\">Singer "
                + singer + "</h2><p class=\"intro\">All the songs of singer " + singer + "</p></div>\n<ul class=\"songs\">\n";
        for (int i = 0; i < songs; ++i) {
            const std::string id = std::to_string(k * songs + i);
            html += "<li class=\"song\" data-id=\"" + id + "\"><span class=\"num\">" + std::to_string(i + 1)
                    + "</span><a href=\"/song/" + id + "\" title=\"Song " + id + "\">Song title number " + id
                    + "</a><span class=\"time\">0" + std::to_string(2 + i % 5) + ":" + std::to_string(10 + i * 7 % 50)
                    + "</span><a class=\"down\" href=\"/down/" + id + "\">get</a></li>\n";
        }
        html += "</ul></div>\n";
    }
    html += "</div></div></body></html>\n";
    return html;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double millisecondsOf(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

constexpr int kRuns = 15;

// The queries of the comparison: descendant chains, positions, classes,
// ids, attributes, the other combinators, and a few that search below or
// in texts.
const char *const kComparedQueries[] = {
    "div ul li a",
    "li:nth-child(2n+1) > a",
    ".name_out",
    "h2.name_out",
    "#singer150",
    "div#main .singer_head",
    "a[href^=\"/song/\"]",
    "[data-id]",
    "ul.songs > li.song",
    "h2 + p",
    "div.singer_head ~ ul",
    "li a, h2",
    "div.singer li:last-child a.down",
    "li:first-child span.time",
    "li:has(a.down)",
    "a:contains(\"number 4321\")",
    "span:containsown(\"02:\")",
};

#ifdef MELODROP_SELECTOR_BEFORE
void compareWithBefore()
{
    const std::string html = makeSingerPage(300, 20);
    before::CDocument earlier;
    earlier.parseHtml(html);
    CDocument current;
    current.parseHtml(html);

    std::printf("\nCatalog page of %zu bytes, %zu elements, %zu list items; medians of %d runs, engine of %.7s "
                "(before) and now (after); target: after at most the time before (ratio at most 1.00)\n",
                html.size(), current.select("*").count(), current.select("li").count(), kRuns,
                MELODROP_SELECTOR_BEFORE);
    std::printf("%-34s %8s %10s %10s %7s %6s %s\n", "query", "matches", "before ms", "after ms", "ratio", "memos",
                "target");
    int over = 0;
    for (const char *query : kComparedQueries) {
        try {
            earlier.select(query);
            current.select(query);
        } catch (const std::string &error) {
            std::printf("%-34s refused: %s\n", query, error.c_str());
            continue;
        }
        std::vector<double> beforeMs;
        std::vector<double> afterMs;
        size_t beforeCount = earlier.select(query).count();
        size_t afterCount = current.select(query).count();
        size_t memos = 0;
        for (int run = 0; run < kRuns; ++run) {
            // Each timed run follows an untimed one of the same engine, so
            // that both find their page in the cache as a program querying
            // its page again would; the engines take turns going first.
            const auto timeBefore = [&] {
                earlier.select(query);
                beforeMs.push_back(millisecondsOf([&] { beforeCount = earlier.select(query).count(); }));
            };
            const auto timeAfter = [&] {
                current.select(query);
                const size_t built = CMatchScope::memosBuilt();
                afterMs.push_back(millisecondsOf([&] { afterCount = current.select(query).count(); }));
                memos += CMatchScope::memosBuilt() - built;
            };
            if (run % 2) {
                timeBefore();
                timeAfter();
            } else {
                timeAfter();
                timeBefore();
            }
        }
        const double b = median(beforeMs);
        const double a = median(afterMs);
        const bool met = a <= b;
        over += !met;
        std::printf("%-34s %8zu %10.3f %10.3f %7.2f %6zu %s\n", query, afterCount, b, a, a / b, memos / kRuns,
                    beforeCount != afterCount ? "DIFFERENT MATCHES" : met ? "met" : "OVER");
    }
    std::printf("%d of %zu queries over their time before\n", over, std::size(kComparedQueries));
}
#endif

// Pages where the direct walks would cost the square of the page: each
// built at two sizes, the current engine only.
struct WorstCase
{
    const char *name;
    const char *query;
    std::function<std::string(int)> page;
    int size;
};

std::string repeated(const std::string &piece, int times, const std::string &end = std::string())
{
    std::string html;
    html.reserve(piece.size() * size_t(times) + end.size());
    for (int i = 0; i < times; ++i)
        html += piece;
    return html + end;
}

void reportWorstCases()
{
    const WorstCase cases[] = {
        {"deep page, descendant", "body x", [](int n) { return repeated("<x>", n); }, 50000},
        {"deep page, nested :has", ":has(:has(*))", [](int n) { return repeated("<x>", n); }, 50000},
        {"deep page, :contains", ":contains(needle)", [](int n) { return repeated("<x>a", n, "<x>Needle"); }, 50000},
        {"deep page, :has in a chain", "x:has(b) > x", [](int n) { return repeated("<x>", n, "<b>"); }, 50000},
        {"long list, position", "li:nth-child(2n+1)", [](int n) { return "<ul>" + repeated("<li>a", n); }, 100000},
        {"long list, sibling chain", "li ~ li ~ li", [](int n) { return "<ul>" + repeated("<li>a", n); }, 100000},
        {"long list, :not chain", ":not(span ~ *) ~ li", [](int n) { return "<ul><span></span>" + repeated("<li>a", n); },
         100000},
    };
    std::printf("\nPages that need remembered answers (current engine; medians of 3 runs at n and 2n)\n");
    std::printf("%-28s %-22s %8s %10s %10s %7s\n", "page", "query", "n", "n ms", "2n ms", "growth");
    for (const WorstCase &worst : cases) {
        double ms[2] = {0, 0};
        for (int round = 0; round < 2; ++round) {
            CDocument document;
            document.parseHtml(worst.page(worst.size << round));
            std::vector<double> runs;
            for (int run = 0; run < 3; ++run)
                runs.push_back(millisecondsOf([&] { benchmark::DoNotOptimize(document.select(worst.query).count()); }));
            ms[round] = median(runs);
        }
        std::printf("%-28s %-22s %8d %10.2f %10.2f %7.2f\n", worst.name, worst.query, worst.size, ms[0], ms[1],
                    ms[1] / ms[0]);
    }
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
#ifdef MELODROP_SELECTOR_BEFORE
    compareWithBefore();
#else
    std::printf("\nNo engine of before to compare with (see bench/CMakeLists.txt).\n");
#endif
    reportWorstCases();
    return 0;
}
