// Cookie strings as the site's pages set them: parsed into a map, written
// back and parsed again.

#include "fuzzcheck.h"
#include "utils.h"

#include <cstdint>

// Arbitrary bytes become a cookie map, whose entries are checked one by one before cookieStringOf
// joins them and the result is parsed again to an equal map.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QStrMap cookies = parseCookieString(text);
    for (auto it = cookies.cbegin(); it != cookies.cend(); ++it) {
        FUZZ_CHECK(!it.key().isEmpty() && !it.value().isEmpty(), "names and values are not empty");
        FUZZ_CHECK(it.key() == it.key().simplified() && it.value() == it.value().simplified(), "simplified");
        // Only a name is barred from holding an equals sign: a value of b=c passes these checks,
        // while a name of a=b fails.
        FUZZ_CHECK(!it.key().contains(QLatin1Char('=')) && !it.key().contains(QLatin1Char(';')), "a name has no = or ;");
        FUZZ_CHECK(!it.value().contains(QLatin1Char(';')), "a value has no ;");
    }
    const QString written = cookieStringOf(cookies);
    FUZZ_CHECK(parseCookieString(written) == cookies, "a written cookie string reads back the same");
    FUZZ_CHECK(cookies.isEmpty() == written.isEmpty(), "only no cookies write as nothing");
    return 0;
}
