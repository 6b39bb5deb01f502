#include "platform/linux/firmware/Url.h"

#include <gtest/gtest.h>

#include "platform/linux/firmware/FirmwareError.h"

namespace lumo::tests {

namespace {

std::string placeOf(const std::string& url) {
    try {
        const Location location = locate(url);
        return (location.local ? "file " : "remote ") + location.place;
    } catch (const FirmwareError& error) {
        EXPECT_EQ(error.result(), OpenResult::NotFound) << url;
        return std::string("refused: ") + error.what();
    }
}

} // namespace

TEST(UrlTest, SortsLocations) {
    const struct {
        const char* url;
        const char* place;
    } cases[] = {
        {"/tmp/a b.bin", "file /tmp/a b.bin"},
        {"/tmp/a://b", "file /tmp/a://b"},
        {"file:///tmp/a%20b%25.bin", "file /tmp/a b%.bin"},
        {"file://localhost/tmp/a.bin", "file /tmp/a.bin"},
        {"FILE:///tmp/a.bin", "file /tmp/a.bin"},
        {"HTTPS://host:8443/a.bin?x=1", "remote HTTPS://host:8443/a.bin?x=1"},
        {"", "refused: no package location is known"},
        {"ftp://host/a", "refused: packages come from http, https and file URLs, not from ftp://host/a"},
        {"file:///tmp/a%00b", "refused: not a file of this machine: file:///tmp/a%00b"},
        {"http://host/a b", "refused: not a URL: http://host/a b"},
    };

    for (const auto& entry : cases) {
        EXPECT_EQ(placeOf(entry.url), entry.place);
    }
    EXPECT_NE(placeOf("file:///tmp/a?b").find("neither query nor fragment"), std::string::npos);
}

TEST(UrlTest, ResolvesReferencesAsBrowsersDo) {
    const struct {
        const char* base;
        const char* reference;
        const char* url;
    } cases[] = {
        {"http://h/lumo/BOX/default.json", "../p.bin", "http://h/lumo/p.bin"},
        {"http://h/lumo/BOX/default.json", "//cdn/p.bin", "http://cdn/p.bin"},
        {"http://h/lumo/BOX/default.json", "https://cdn/p.bin", "https://cdn/p.bin"},
        {"file:///srv/BOX/default.json", "p.bin", "file:///srv/BOX/p.bin"},
        {"http://h/default.json", "file:///etc/passwd", ""},
        {"http://h/default.json", "javascript:alert(1)", ""},
        {"http://h/default.json", "a\nb", ""},
        {"http://h/default.json", "p\xc3\xa4.bin", ""},
        {"http://h/p\xc3\xa4/default.json", "p.bin", ""},
        {"not a url", "p.bin", ""},
    };

    for (const auto& entry : cases) {
        EXPECT_EQ(resolveUrl(entry.base, entry.reference), entry.url) << entry.reference;
    }
}

TEST(UrlTest, ShowsNoPasswords) {
    const struct {
        const char* url;
        const char* shown;
    } cases[] = {
        {"http://host/a@b:c", "http://host/a@b:c"},
        {"http://user:secret@host:80/a", "http://user:***@host:80/a"},
        {"http://user:sec@ret:x@host/a?b", "http://user:***@host/a?b"},
        {"http://user:sec/ret@host/a", "http://user:***@host/a"},
        {"/home/user:secret@host", "/home/user:secret@host"},
    };

    for (const auto& entry : cases) {
        EXPECT_EQ(shownUrl(entry.url), entry.shown);
    }
    EXPECT_LT(shownUrl("http://host/" + std::string(100000, 'a')).size(), 600u);
}

} // namespace lumo::tests
