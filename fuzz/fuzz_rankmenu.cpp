// The rank list page: its menu read into a rank menu, and the two quoting
// passes compared with their first, in-place form on texts short enough for
// that one's quadratic time.

#include "fuzzcheck.h"
#include "quotingreference.h"
#include "rankmenu.h"
#include "siteresponses.h"

#include <QSet>

#include <cstdint>

// Takes the input as page text and tests it in two independent ways. The menu read from it must be
// simplified, free of repeated ids and consistent with its group list, or empty when the page is
// refused; the quoting passes must then give the same text as the reference versions.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size));

    RankMenu menu;
    const int result = parseRankMenuPage(menu, text);
    FUZZ_CHECK(result == 0 || result == -1, "the result is 0 or -1");
    FUZZ_CHECK(result == 0 || (menu.items.isEmpty() && menu.groups.isEmpty()), "a refused page adds nothing");
    QSet<QString> ids;
    for (const RankMenuItem &item : menu.items) {
        FUZZ_CHECK(!ids.contains(item.sourceid), "each rank list once");
        ids.insert(item.sourceid);
        FUZZ_CHECK(item.sourceid != QLatin1String("g"), "the id g is stored as 93");
        FUZZ_CHECK(item.name == item.name.simplified() && item.group == item.group.simplified()
                       && item.sourceid == item.sourceid.simplified(),
                   "items are simplified");
        FUZZ_CHECK(item.group.isEmpty() || menu.groups.contains(item.group), "an item's group is listed");
    }
    for (const QString &group : menu.groups)
        FUZZ_CHECK(group == group.simplified(), "group names are simplified");

    // Counted in UTF-16 units of the decoded text, not in input bytes; longer texts still get the
    // menu checks above.
    if (text.size() <= 8192) {
        const QString keys = quoteObjectKeys(text);
        FUZZ_CHECK(keys == QuotingReference::quoteKeys(text), "key pass as in place");
        // The value pass is compared twice: here on text whose keys are already quoted, below on
        // the raw input.
        FUZZ_CHECK(quoteObjectValues(keys) == QuotingReference::quoteValues(keys), "value pass as in place");
        FUZZ_CHECK(quoteObjectValues(text) == QuotingReference::quoteValues(text), "value pass as in place");
    }
    return 0;
}
