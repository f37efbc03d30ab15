// Selector engine timings on generated pages of growing size. Each query
// should cost time in proportion to the page; compare the per-element
// figures across the sizes.

#include "cdocument.h"
#include "cselection.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

BENCHMARK_MAIN();
