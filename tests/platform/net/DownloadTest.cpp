#include "tests/platform/net/DeadPort.h"
#include "tests/platform/net/NetTest.h"

namespace lumo::tests {

namespace {

using support::answer;
using support::fileReply;
using support::rangeStart;
using support::rawReply;
using support::redirectTo;
using support::Reply;
using support::Request;
using support::wholeFileReply;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

constexpr std::size_t cutAt = 100'000;

// A server that goes on correctly, but never sends more than so many bytes of what it promised.
support::HostileServer::Handler cutting(const std::string& bytes, std::size_t pieces,
                                        const std::string& validators) {
    return [=](const Request& request, std::size_t) {
        return fileReply(request, bytes, validators).cut(pieces);
    };
}

// A reply to a resuming client that says what it pleases about the bytes.
Reply partReply(const std::string& bytes, const std::string& range, const std::string& validators = "") {
    return answer(206, bytes, validators + "Content-Range: bytes " + range + "\r\n");
}

class DownloadTest : public NetTest {
protected:
    const std::string package = packageOf(300'000).build();
    const std::string url = "/pool/p.bin";
    const std::string whole = std::to_string(package.size());

    Opened download(support::HostileServer::Handler handler) {
        serve(std::move(handler));
        return open(server->url(url));
    }

    Opened download(const Reply& reply) {
        return download([reply](const Request&, std::size_t) { return reply; });
    }

    // First cuts the transfer, then does as the handler likes, always.
    Opened resume(std::function<Reply(const Request&)> handler) {
        return download([this, handler](const Request& request, std::size_t) {
            return rangeStart(request) == 0 ? wholeFileReply(package).cut(cutAt) : handler(request);
        });
    }

    void expectTheWholePackage(const Opened& opened) {
        ASSERT_EQ(opened.result, 0) << opened.error;
        std::string bytes(package.size(), '\0');
        opened.package->file().read(0, std::as_writable_bytes(std::span(bytes)));
        EXPECT_EQ(bytes, package);
    }
};

} // namespace

TEST_F(DownloadTest, AsksAsThisDeviceAndFollowsRedirects) {
    serve([this](const Request& request, std::size_t) {
        return request.path == url ? redirectTo("other/p.bin") : fileReply(request, package);
    });
    expectTheWholePackage(open(server->url(url)));
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/pool/other/p.bin");
    for (const Request& request : requests) {
        EXPECT_THAT(request.header("user-agent"), EndsWith(" BOX"));
        EXPECT_EQ(request.header("lumo-model"), "BOX");
        EXPECT_EQ(request.header("mac-address").size(), 17u);
        EXPECT_EQ(request.header("range"), "");
    }
}

TEST_F(DownloadTest, GoesOnWhereItWasCutWithoutFetchingAnythingTwice) {
    const struct {
        const char* validators;
        const char* ifRange;
    } cases[] = {
        {"ETag: \"one\"\r\nLast-Modified: Wed, 20 Nov 2024 09:08:01 GMT\r\n", "\"one\""},
        {"Last-Modified: Wed, 20 Nov 2024 09:08:01 GMT\r\n", "Wed, 20 Nov 2024 09:08:01 GMT"},
    };

    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.validators);
        const Opened opened = download(cutting(package, cutAt, entry.validators));
        expectTheWholePackage(opened);
        EXPECT_THAT(opened.pauses, ElementsAre()); // each attempt brought something
        const auto requests = server->requests();
        ASSERT_EQ(requests.size(), 4u);
        EXPECT_EQ(requests[1].header("range"), "bytes=100000-");
        EXPECT_EQ(requests[1].header("if-range"), entry.ifRange);
        EXPECT_EQ(requests[3].header("range"), "bytes=300000-");
        EXPECT_EQ(server->bytesSent(), package.size());
        EXPECT_THAT(log.messages(),
                    testing::Contains(HasSubstr(", at byte 100000 of " + whole + "; going on there")));
    }
}

TEST_F(DownloadTest, RecoversFromServersThatGoOnInTheirOwnWay) {
    const std::string other = packageOf(200'000, "3.0").build();
    const std::string date = "Last-Modified: Wed, 20 Nov 2024 09:08:01 GMT\r\n";

    const struct {
        const char* name;
        support::HostileServer::Handler handler;
        std::size_t requests;
        const std::string& bytes;
    } cases[] = {
        {"reset in the middle",
         [&](const Request& request, std::size_t number) {
             return fileReply(request, package)
                 .cut(number == 0 ? cutAt : package.size(),
                      number == 0 ? Reply::End::Reset : Reply::End::Close);
         },
         2, package},
        {"only a weak ETag",
         [&](const Request&, std::size_t number) {
             return wholeFileReply(package, "ETag: W/\"1\"\r\n").cut(number == 0 ? cutAt : package.size());
         },
         2, package},
        {"another file meanwhile",
         [&](const Request& request, std::size_t number) {
             return number == 0 ? wholeFileReply(package).cut(cutAt)
                                : fileReply(request, other, "ETag: \"two\"\r\n");
         },
         2, other},
        {"another file meanwhile, and If-Range ignored",
         [&](const Request& request, std::size_t number) {
             const std::size_t start = rangeStart(request);
             return number == 0  ? wholeFileReply(package, date).cut(cutAt)
                    : start == 0 ? wholeFileReply(other)
                                 : partReply(other.substr(start), std::to_string(start) + "-/*",
                                             "Last-Modified: Thu, 21 Nov 2024 09:08:01 GMT\r\n");
         },
         3, other},
        {"shorter ranges than asked for",
         [&](const Request& request, std::size_t number) {
             const std::size_t start = rangeStart(request);
             const std::string part = package.substr(start, 70'000);
             return number == 0 ? wholeFileReply(package).cut(cutAt)
                                : partReply(part, std::to_string(start) + "-" +
                                                      std::to_string(start + part.size() - 1) + "/" + whole);
         },
         4, package},
        {"chunks, and no length before the second answer",
         [&](const Request& request, std::size_t number) {
             return number == 0 ? answer(200, "20000\r\n" + package.substr(0, 0x20000),
                                         "Transfer-Encoding: chunked\r\nETag: \"one\"\r\n")
                                : fileReply(request, package);
         },
         2, package},
        {"no length",
         [&](const Request&, std::size_t) {
             return Reply{"HTTP/1.0 200 OK\r\n\r\n", package, Reply::End::Close, false};
         },
         1, package},
    };

    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const Opened opened = download(entry.handler);
        EXPECT_EQ(opened.result, 0) << opened.error;
        EXPECT_EQ(server->requests().size(), entry.requests);
        if (opened.package) {
            EXPECT_EQ(opened.package->file().size(), entry.bytes.size());
        }
    }
}

TEST_F(DownloadTest, SaysOfEachBadAnswerWhatIsWrong) {
    const DeadPort dead;
    const std::string stranger = packageOf(300'000).key(PrivateKey::generate()).build();
    const std::string twice = std::to_string(2 * package.size());

    const struct {
        const char* name;
        Reply reply;
        int result;
        std::vector<std::string> says;
        std::size_t requests = 1;
    } cases[] = {
        {"missing", answer(404, std::string(100'000, 'x')), 1, {"HTTP status 404"}},
        {"a part nobody asked for", partReply("abc", "0-2/3"), 7, {"HTTP status 206"}},
        {"a redirect loop", redirectTo("/pool/p.bin"), 7, {"redirects"}, 11},
        {"a redirect to a file", redirectTo("file:///etc/passwd"), 7, {"file:///etc/passwd", "\"file\""}},
        {"a redirect to a dead server", redirectTo(dead.url()), 2, {"redirected to " + dead.url()}},
        {"garbage", rawReply("SSH-2.0-OpenSSH_9.2p1\r\n"), 7, {"HTTP/0.9"}},
        {"a huge header", answer(200, "", "X: " + std::string(200'000, 'x') + "\r\n"), 7, {"header"}},
        {"no end of headers",
         Reply{"HTTP/1.1 200 OK\r\n", "X: " + std::string(5000, 'y') + "\r\n", Reply::End::Close, true},
         7,
         {"header"},
         5},
        {"an endless redirect",
         [] {
             Reply reply{"", std::string(100'000, 'x')};
             reply.head = "HTTP/1.1 302 So\r\nLocation: /\r\nContent-Length: 1099511627776\r\n\r\n";
             reply.endless = true;
             return reply;
         }(),
         7,
         {"1048576 bytes behind it"}},
        {"far too much promised",
         answer(200, "x", "Content-Length: 1099511627777\r\n"),
         3,
         {"1099511627777 bytes announced"}},
        {"more promised than a package of this size has",
         answer(200, package, "Content-Length: " + twice + "\r\n"),
         5,
         {twice, whole}},
        {"no length, and cut",
         Reply{"HTTP/1.0 200 OK\r\n\r\n", package.substr(0, cutAt)},
         5,
         {"breaks off at byte 100000 of " + whole}},
        {"no length, and more than the package",
         Reply{"HTTP/1.0 200 OK\r\n\r\n", package + "x"},
         5,
         {"behind its end at " + whole}},
        {"a stranger's signature", wholeFileReply(stranger), 6, {"not by any of the 1 accepted keys"}},
        {"for another device",
         wholeFileReply(support::PackageBuilder().device("TV").key(key).block("a", "a").build()),
         4,
         {"for TV, and this device is BOX"}},
        {"no answer at all, ever", rawReply(""), 7, {"given up"}, 5},
        {"always cut at the same byte, and not able to go on",
         wholeFileReply(package).cut(cutAt),
         5,
         {"at byte 100000 of " + whole + "; given up"},
         6},
    };

    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const Opened opened = download(entry.reply);
        EXPECT_EQ(opened.result, entry.result) << opened.error;
        EXPECT_THAT(opened.error, HasSubstr(server->url(url)));
        for (const std::string& part : entry.says) {
            EXPECT_THAT(opened.error, HasSubstr(part));
        }
        EXPECT_EQ(server->requests().size(), entry.requests);
    }
}

TEST_F(DownloadTest, GivesUpOnServersThatNeverGoOnRight) {
    const std::string rest = package.substr(cutAt);

    const struct {
        const char* name;
        std::function<Reply(const Request&)> reply;
        int result;
        const char* says;
        std::size_t requests;
    } cases[] = {
        {"from another byte", [&](auto&) { return partReply(rest, "99999-300000/" + whole); }, 5,
         "does not go on, at byte 100000", 10},
        {"without saying from where", [&](auto&) { return answer(206, rest); }, 5,
         "does not go on, at byte 100000", 10},
        {"with a byte more each time",
         [&, more = std::size_t(0)](auto&) mutable { return wholeFileReply(package).cut(cutAt + ++more); }, 5,
         "given up", 6},
        {"overloaded for good", [](auto&) { return answer(503); }, 7, "HTTP status 503, at byte 100000", 6},
        {"gone", [](auto&) { return answer(404); }, 1, "HTTP status 404", 2},
    };

    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const Opened opened = resume(entry.reply);
        EXPECT_EQ(opened.result, entry.result) << opened.error;
        EXPECT_THAT(opened.error, HasSubstr(server->url(url)));
        EXPECT_THAT(opened.error, HasSubstr(entry.says));
        EXPECT_EQ(server->requests().size(), entry.requests);
        EXPECT_LE(server->bytesSent(), 12 * package.size());
    }
}

TEST_F(DownloadTest, AStallOrALostServerIsAnUnreachableOne) {
    timeoutSeconds = 1;
    const Opened stalled = download(wholeFileReply(package).cut(cutAt, Reply::End::Stall));
    EXPECT_EQ(stalled.result, 2);
    EXPECT_THAT(stalled.error, HasSubstr("nothing came for 1 s, at byte 100000 of " + whole));

    timeoutSeconds = 60;
    onProgress = [this](const Step& step) {
        if (step.done > 0) {
            server.reset();
        }
    };
    serve([this](const Request& request, std::size_t) {
        return fileReply(request, package).cut(cutAt, Reply::End::Stall);
    });
    const Opened lost = open(server->url(url));
    EXPECT_EQ(lost.result, 2);
    EXPECT_THAT(lost.error, testing::ContainsRegex("connect to server, at byte [0-9]+ of [0-9]+; given up"));
    EXPECT_THAT(lost.pauses, ElementsAre(1, 2, 4, 8));
}

TEST_F(DownloadTest, EndsAStrangersTransferAtOnce) {
    constexpr std::uint64_t size = 64 << 20;
    const std::string head = packageOf(100).key(PrivateKey::generate()).build();
    serve([&](const Request&, std::size_t) {
        Reply reply = answer(200, head + std::string(1 << 20, '\0'),
                             "Content-Length: " + std::to_string(size) + "\r\n");
        reply.endless = true;
        return reply;
    });
    EXPECT_EQ(open(server->url(url)).result, 6);
    EXPECT_LT(server->bytesSent(), size / 2);
}

TEST_F(DownloadTest, TellsNobodyThePasswordOfTheServer) {
    serve([&](const Request& request, std::size_t number) {
        return number == 0 ? fileReply(request, package).cut(cutAt) : answer(403);
    });
    const Opened opened = open("http://user:secret@" + server->url(url).substr(7));
    EXPECT_EQ(opened.result, 7);
    EXPECT_EQ(server->requests()[0].header("authorization"), "Basic dXNlcjpzZWNyZXQ=");
    EXPECT_THAT(opened.error, HasSubstr("http://user:***@127.0.0.1"));
    EXPECT_THAT(log.messages(), testing::Each(Not(HasSubstr("secret"))));
}

} // namespace lumo::tests
