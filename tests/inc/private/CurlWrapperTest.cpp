#include "inc/private/CurlWrapper.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <stdexcept>

#include "platform/STBFirmwareUpdater.h"
#include "platform/STBUtils.h"
#include "src/system/LumoStbVersion.h"
#include "tests/platform/net/DeadPort.h"
#include "tests/support/HostileServer.h"
#include "tests/support/TempDir.h"

namespace {

using testing::HasSubstr;

using Status = CurlWrapper::OpenResult::Status;

// Hands each call to a function.
struct Consumer final : CurlWrapper::WriterEventListener {
    explicit Consumer(std::function<long(const std::string&)> answer) : take(std::move(answer)) {}

    long onData(const std::string& data) override { return take(data); }

    std::function<long(const std::string&)> take;
};

// A server that answers "/<code>" with that code, "/moved" with a redirect to /200, "/stall" in part, and
// anything else with its path.
struct CurlWrapperTest : testing::Test {
    static support::Reply reply(const support::Request& request) {
        if (request.path == "/moved") {
            return support::answer(302, "", "Location: /200\r\n");
        }
        if (request.path == "/stall") {
            return support::answer(200, "some of it").cut(4, support::Reply::End::Stall);
        }
        const int code = request.path.size() == 4 ? std::stoi(request.path.substr(1)) : 200;
        return support::answer(code, request.path);
    }

    std::string url(const std::string& path) const { return server.url(path); }

    // Of the last request; empty when it has none.
    std::string header(const std::string& name) const { return server.requests().back().header(name); }

    const support::HostileServer server{[](const auto& request, auto) { return reply(request); }};
    CurlWrapper wrapper{nullptr, nullptr};
};

TEST_F(CurlWrapperTest, TellsHowATransferEnded) {
    const support::TempDir folder;
    support::writeFile(folder.file("a.png"), "picture");
    const lumo::tests::DeadPort dead;

    const struct {
        std::string asked, effective;
        Status status;
        long responseCode;
        std::string data, problem;
    } cases[] = {
        {url("/206"), url("/206"), Status::Ok, 206, "/206", ""},
        {url("/moved"), url("/200"), Status::Ok, 200, "/200", ""},
        {url("/201"), url("/201"), Status::BadResponseCode, 201, "/201", "CurlWrapper: Response code is 201"},
        {folder.file("a.png"), "file://" + folder.file("a.png"), Status::Ok, 0, "picture", ""},
        {folder.file("none"), "file://" + folder.file("none"), Status::NoSuchFile, 0, "",
         "Couldn't open file " + folder.file("none")},
        {dead.url(), dead.url(), Status::Unreachable, 0, "", "Failed to connect"},
    };

    for (const auto& expected : cases) {
        const auto result = wrapper.open(expected.asked, nullptr);
        EXPECT_EQ(result.status, expected.status) << expected.asked;
        EXPECT_EQ(result.responseCode, expected.responseCode) << expected.asked;
        EXPECT_EQ(result.effectiveUrl, expected.effective);
        EXPECT_EQ(result.redirected, expected.asked == url("/moved"));
        EXPECT_EQ(result.data, expected.data);
        EXPECT_THAT(result.errorText, HasSubstr(expected.problem));
        EXPECT_EQ(result.errorText.empty(), result.ok());
    }
}

TEST_F(CurlWrapperTest, LeavesNothingOfATransferToTheNext) {
    for (const std::string& body : {std::string("a\0b", 3), std::string()}) {
        CurlWrapper::OpenOptions options;
        options.timeout = 60;
        options.keepAlive = 10;
        options.http.headers.emplace().add("X-Once", "1");
        options.http.cookie = "crumb=1";
        options.http.postData = body;
        options.http.acceptEncoding = "gzip";
        EXPECT_TRUE(wrapper.open(url("/200"), &options).ok());
        EXPECT_EQ(header("content-length"), std::to_string(body.size())) << "a POST";
        EXPECT_EQ(header("x-once") + header("cookie") + header("accept-encoding"), "1crumb=1gzip");
        EXPECT_TRUE(wrapper.open(url("/200"), nullptr).ok());
        EXPECT_EQ(header("x-once") + header("cookie") + header("accept-encoding") + header("content-length"),
                  "");
    }
}

TEST_F(CurlWrapperTest, TellsTheServerWhichDeviceAsks) {
    AppCurlWrapper app(nullptr, nullptr);
    const std::string device = STBFirmwareUpdater::getCurrentDeviceId();
    ASSERT_TRUE(app.open(url("/200"), nullptr).ok());
    EXPECT_EQ(header("user-agent"), "Lumo/" + LumoStbVersion::getVersion() + " " + device);
    EXPECT_EQ(header("lumo-model"), device);
    EXPECT_EQ(header("mac-address"), STBUtils::getMainMacAddress().toString());
    EXPECT_EQ(header("accept-language"), "") << "no language is loaded";

    CurlWrapper::OpenOptions options;
    CurlWrapper::HttpHeaders& headers = options.http.headers.emplace();
    EXPECT_TRUE(headers.add("user-AGENT", "own"));
    EXPECT_FALSE(headers.add("User-Agent", "another"));
    EXPECT_FALSE(headers.add("X-Evil", "1\r\nX-More: 2"));
    ASSERT_TRUE(app.open(url("/200"), &options).ok());
    EXPECT_EQ(header("user-agent"), "own");
    EXPECT_FALSE(headers.has("Lumo-Model")) << "the caller's own are left alone";
}

TEST_F(CurlWrapperTest, KeepsWhatTheConsumerDoesNotTakeYet) {
    std::string body;
    for (int i = 0; i < 20000; ++i) {
        body += std::to_string(i) + '\n';
    }
    std::string lines;
    Consumer consumer([&](const std::string& data) {
        const auto end = data.find('\n');
        lines += end == std::string::npos ? "" : data.substr(0, end + 1);
        return static_cast<long>(end + 1); // 0 when there is none
    });
    const support::HostileServer plain(
        [&](const auto&, auto) { return support::answer(200, body + "rest"); });
    const auto result = CurlWrapper(nullptr, &consumer).open(plain.url("/"), nullptr);
    EXPECT_EQ(lines, body);
    EXPECT_EQ(result.data, "rest");
}

TEST_F(CurlWrapperTest, EndsWhenAListenerWantsIt) {
    long answer = -1;
    Consumer consumer([&](const std::string&) { return answer; });
    CurlWrapper consumed(nullptr, &consumer);
    const auto result = consumed.open(url("/200"), nullptr);
    EXPECT_EQ(result.status, Status::TransferFailed);
    EXPECT_EQ(result.errorText, "CurlWrapper: Error while processing data by user function");
    answer = 5;
    EXPECT_THROW(consumed.open(url("/200"), nullptr), std::logic_error);
    answer = 4;
    EXPECT_TRUE(consumed.open(url("/200"), nullptr).ok());

    struct Impatient final : CurlWrapper::ProgressEventListener {
        int onProgress(double total, double now, double, double) override { return total == 4 && now == 4; }
    } impatient;

    EXPECT_EQ(CurlWrapper(&impatient, nullptr).open(url("/200"), nullptr).curlCode,
              CURLE_ABORTED_BY_CALLBACK);
}

TEST_F(CurlWrapperTest, DoesNotWaitOrCollectForEver) {
    CurlWrapper::OpenOptions total;
    total.timeout = 1;
    CurlWrapper::OpenOptions slow;
    slow.lowSpeedTime = 1;
    for (const auto* options : {&total, &slow}) {
        EXPECT_EQ(wrapper.open(url("/stall"), options).curlCode, CURLE_OPERATION_TIMEDOUT);
    }
    const support::TempDir folder;
    support::writeFile(folder.file("large"), "");
    std::filesystem::resize_file(folder.file("large"), 65 << 20);
    EXPECT_EQ(wrapper.open(folder.file("large"), nullptr).errorText, "CurlWrapper: Too much data");
}

TEST(ShownUrlTest, HasNoPassword) {
    EXPECT_EQ(CurlWrapper::shownUrl("http://me:secret@host/a@b:c"), "http://me:***@host/a@b:c");
    EXPECT_EQ(CurlWrapper::shownUrl("http://me:sec/ret@host/"), "http://me:***@host/");
    EXPECT_EQ(CurlWrapper::shownUrl("http://host:80/a@b"), "http://host:80/a@b");
    EXPECT_EQ(CurlWrapper::shownUrl("/a:b@c"), "/a:b@c");
}

} // namespace
