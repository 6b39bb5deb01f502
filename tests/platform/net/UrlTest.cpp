#include "platform/linux/firmware/Url.h"

#include <gtest/gtest.h>

#include "platform/linux/firmware/FirmwareError.h"

namespace lumo::tests {

TEST(UrlTest, SortsLocations) {
    const std::pair<const char*, const char*> cases[] = {
        {"/tmp/a://b", "file /tmp/a://b"},
        {"FILE://localhost/tmp/a%20b%25.bin", "file /tmp/a b%.bin"},
        {"HTTPS://host:8443/a.bin?x=1", "remote HTTPS://host:8443/a.bin?x=1"},
        {"", "refused"},
        {"ftp://host/a", "refused"},
        {"file:///tmp/a%00b", "refused"},
        {"file:///tmp/a?b", "refused"},
        {"http://host/a b", "refused"},
    };
    for (const auto& [url, place] : cases) {
        try {
            const Location location = locate(url);
            EXPECT_EQ((location.local ? "file " : "remote ") + location.place, place);
        } catch (const FirmwareError& error) {
            EXPECT_EQ(error.result(), OpenResult::NotFound) << url;
            EXPECT_STREQ(place, "refused") << error.what();
        }
    }
}

TEST(UrlTest, ResolvesReferencesAsBrowsersDo) {
    const char* const cases[][3] = {
        {"http://h/lumo/BOX/default.json", "../p.bin", "http://h/lumo/p.bin"},
        {"http://h/lumo/BOX/default.json", "//cdn/p.bin", "http://cdn/p.bin"},
        {"file:///srv/BOX/default.json", "p.bin", "file:///srv/BOX/p.bin"},
        {"http://h/default.json", "file:///etc/passwd", ""},
        {"http://h/default.json", "javascript:alert(1)", ""},
        {"http://h/default.json", "a\nb", ""},
        {"http://h/p\xc3\xa4/default.json", "p.bin", ""},
        {"not a url", "p.bin", ""},
    };
    for (const auto& [base, reference, url] : cases) {
        EXPECT_EQ(resolveUrl(base, reference), url) << reference;
    }
}

TEST(UrlTest, ShowsNoPasswords) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://host/a@b:c", "http://host/a@b:c"},
        {"http://user:sec@ret:x@host/a?b", "http://user:***@host/a?b"},
        {"http://user:sec/ret@host/a", "http://user:***@host/a"},
        {"/home/user:secret@host", "/home/user:secret@host"},
    };
    for (const auto& [url, shown] : cases) {
        EXPECT_EQ(shownUrl(url), shown);
    }
    EXPECT_LT(shownUrl("http://host/" + std::string(100000, 'a')).size(), 600u);
}

} // namespace lumo::tests
