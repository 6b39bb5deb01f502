#include "inc/private/CurlWrapper.h"

#include <gmock/gmock.h>
#include <httplib.h>

#include <stdexcept>
#include <thread>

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

// A server that answers "/<code>" with that code, "/moved" with a redirect to /200, "/bomb" with more than
// there is memory for, anything else with its path, and keeps the last request.
class CurlWrapperTest : public testing::Test {
protected:
    CurlWrapperTest() {
        const auto answer = [this](const httplib::Request& request, httplib::Response& response) {
            last = request;
            response.set_content(request.path == "/bomb" ? std::string(65 << 20, 'x') : request.path,
                                 "text/plain");
            if (request.path == "/moved") {
                response.set_redirect("/200");
            } else if (request.path.size() == 4) {
                response.status = std::stoi(request.path.substr(1));
            }
        };
        _server.set_keep_alive_max_count(1); // or stop() would wait for idle connections
        _server.Get(".*", answer).Post(".*", answer);
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        while (!_server.is_running()) { // stop() would do nothing before
            std::this_thread::yield();
        }
    }

    ~CurlWrapperTest() override {
        _server.stop();
        _thread.join();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(_port) + path;
    }

    httplib::Request last; // written before it is answered
    CurlWrapper wrapper{nullptr, nullptr};

private:
    httplib::Server _server;
    int _port = 0;
    std::thread _thread;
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
        EXPECT_EQ(wrapper.open(url("/post"), &options).data, "/post") << "decoded";
        EXPECT_EQ(last.method + last.body, "POST" + body);
        EXPECT_EQ(last.get_header_value("X-Once") + last.get_header_value("Cookie") +
                      last.get_header_value("Accept-Encoding"),
                  "1crumb=1gzip");
        EXPECT_EQ(wrapper.open(url("/fetch"), nullptr).data, "/fetch");
        EXPECT_EQ(last.method, "GET");
        for (const char* header : {"X-Once", "Cookie", "Accept-Encoding", "Content-Type", "Content-Length"}) {
            EXPECT_FALSE(last.has_header(header)) << header;
        }
    }
}

TEST_F(CurlWrapperTest, TellsTheServerWhichDeviceAsks) {
    AppCurlWrapper app(nullptr, nullptr);
    const std::string device = STBFirmwareUpdater::getCurrentDeviceId();
    ASSERT_TRUE(app.open(url("/200"), nullptr).ok());
    EXPECT_EQ(last.get_header_value("User-Agent"), "Lumo/" + LumoStbVersion::getVersion() + " " + device);
    EXPECT_EQ(last.get_header_value("Lumo-Model"), device);
    EXPECT_EQ(last.get_header_value("Mac-Address"), STBUtils::getMainMacAddress().toString());
    EXPECT_FALSE(last.has_header("Accept-Language")) << "no language is loaded";

    CurlWrapper::OpenOptions options;
    CurlWrapper::HttpHeaders& headers = options.http.headers.emplace();
    EXPECT_TRUE(headers.add("user-AGENT", "own"));
    EXPECT_FALSE(headers.add("User-Agent", "another"));
    EXPECT_FALSE(headers.add("X-Evil", "1\r\nX-More: 2"));
    ASSERT_TRUE(app.open(url("/200"), &options).ok());
    EXPECT_EQ(last.get_header_value_count("User-Agent"), 1U);
    EXPECT_EQ(last.get_header_value("User-Agent"), "own");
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
    const support::HostileServer stalling([](const auto&, auto) {
        return support::answer(200, "some of it").cut(4, support::Reply::End::Stall);
    });
    CurlWrapper::OpenOptions total;
    total.timeout = 1;
    CurlWrapper::OpenOptions slow;
    slow.lowSpeedTime = 1;
    for (const auto* options : {&total, &slow}) {
        EXPECT_EQ(wrapper.open(stalling.url("/"), options).curlCode, CURLE_OPERATION_TIMEDOUT);
    }
    CurlWrapper::OpenOptions compressed;
    compressed.http.acceptEncoding = "gzip";
    EXPECT_EQ(wrapper.open(url("/bomb"), &compressed).errorText, "CurlWrapper: Too much data");
}

TEST(ShownUrlTest, HasNoPassword) {
    EXPECT_EQ(CurlWrapper::shownUrl("http://me:secret@host/a@b:c"), "http://me:***@host/a@b:c");
    EXPECT_EQ(CurlWrapper::shownUrl("http://me:sec/ret@host/"), "http://me:***@host/");
    EXPECT_EQ(CurlWrapper::shownUrl("http://host:80/a@b"), "http://host:80/a@b");
    EXPECT_EQ(CurlWrapper::shownUrl("/a:b@c"), "/a:b@c");
}

} // namespace
