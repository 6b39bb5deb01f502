#include "platform/linux/firmware/Url.h"

#include <gtest/gtest.h>

#include "platform/linux/firmware/FirmwareError.h"

namespace lumo::tests {

TEST(UrlTest, SortsLocations) {
    EXPECT_EQ(locate("/tmp/a://b").place, "/tmp/a://b");
    EXPECT_EQ(locate("FILE://localhost/tmp/a%20b%25.bin").place, "/tmp/a b%.bin");
    EXPECT_FALSE(locate("HTTPS://host:8443/a.bin?x=1").local);
    for (const char* url : {"", "ftp://host/a", "file:///tmp/a%00b", "file:///tmp/a?b", "http://host/a b"}) {
        EXPECT_THROW(locate(url), FirmwareError) << url;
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
