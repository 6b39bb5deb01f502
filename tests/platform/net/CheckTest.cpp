#include <sys/stat.h>

#include "platform/STBFirmwareUpdater.h"
#include "platform/linux/firmware/Channel.h"
#include "platform/linux/firmware/InstallRecord.h"
#include "tests/platform/net/DeadPort.h"
#include "tests/platform/net/NetTest.h"

namespace lumo::tests {

namespace {

using support::answer;
using support::redirectTo;
using State = InstallRecord::State;

std::string channelFile(const std::string& version, const std::string& url = "p.bin",
                        const std::string& size = "5000000000") {
    return R"({"version": ")" + version + R"(", "url": ")" + url + R"(", "size": )" + size +
           R"(, "sha256": ")" + std::string(64, 'a') + R"(", "notes": "ignored"})";
}

// The channel's URL, or what is wrong with it.
std::string parsed(const std::string& json) {
    try {
        return parseChannel(json, "http://h/lumo/BOX/default.json").url;
    } catch (const std::runtime_error& error) {
        return error.what();
    }
}

class CheckTest : public NetTest {
protected:
    STBFirmwareUpdater::CheckForUpdatesResult check(const std::string& type = "") {
        return STBFirmwareUpdater::checkForUpdates(type, "", timeoutSeconds);
    }

    static std::string urlFor(const std::string& type) {
        return STBFirmwareUpdater::getFirmwareLocationInfo(type, "").url;
    }
};

} // namespace

TEST(ChannelTest, NamesTheFieldThatIsWrong) {
    const std::pair<std::string, const char*> cases[] = {
        {channelFile("1.0"), "http://h/lumo/BOX/p.bin"},
        {"", "parse error"},
        {"[]", "must hold an object"},
        {channelFile("1 0"), "version \"1 0\" is not valid"},
        {channelFile("1\\u001b[2J"), "control character"},
        {R"({"version": 1})", "version must be there, and a string"},
        {channelFile("1.0", "file:///etc/passwd"), "url \"file:///etc/passwd\" does not lead"},
        {channelFile("1.0", "ftp://u:secret@h/p"), "url \"ftp://u:***@h/p\" does not lead"},
        {channelFile("1.0", ""), "url \"\" does not lead"},
        {channelFile("1.0", "p.bin", "-1"), "size must be"},
        {channelFile("1.0", "p.bin", "1099511627777"), "size must be"},
        {R"({"version": "1", "url": "p", "size": 1, "sha256": "AB"})", "sha256 must be"},
        {R"({"version": "1", "version": "2"})", "twice"},
    };
    for (const auto& [json, says] : cases) {
        EXPECT_THAT(parsed(json), HasSubstr(says)) << json;
    }
}

TEST_F(CheckTest, ComparesTheOfferWithWhatIsInstalled) {
    serve([](const Request&, std::size_t) { return answer(200, channelFile("1.10")); });

    const struct {
        State state;
        const char* version;
        int status;
        const char* local;
    } cases[] = {
        {State::None, "", 1, "none"},
        {State::Complete, "1.9", 1, "1.9"},
        {State::Complete, "1.10", 0, "1.10"},
        {State::Begun, "1.10", 1, "incomplete"},
        {State::AfterScripts, "1.10", 1, "1.10"},
    };

    for (const auto& entry : cases) {
        writeInstallRecord(config.stateDir, {entry.state, entry.version, ""});
        const auto result = check();
        EXPECT_EQ(result.status, entry.status) << entry.local;
        EXPECT_EQ(result.localVersion, entry.local);
        EXPECT_EQ(result.serverVersion, "1.10");
        EXPECT_EQ(result.packageSizeHigh, 1u);
        EXPECT_EQ(result.packageSizeLow, 5000000000u - (std::uint64_t(1) << 32));
        EXPECT_EQ(result.details.at("url"), server->url("/lumo/BOX/p.bin"));
    }
}

TEST_F(CheckTest, SaysWhyThereIsNoOffer) {
    const DeadPort dead;

    const struct {
        Reply reply;
        int status;
        const char* says;
        int timeout = 60;
    } cases[] = {
        {answer(404, "nothing"), 2, "HTTP status 404: no firmware there for this device"},
        {redirectTo(dead.url()), 3, "redirected to http://127.0.0.1"},
        {Reply{"", "HTTP/1.1 200", Reply::End::Stall}, 3, "nothing came for 1 s", 1},
        {answer(503), 4, "HTTP status 503"},
        {redirectTo("/"), 4, "redirects"},
        {support::rawReply("\x16\x03\x01"), 4, "HTTP/0.9"},
        {answer(200, channelFile("1.0")).cut(20), 4, "bytes remaining"},
        {answer(200, "<html>"), 4, "parse error"},
        {answer(200, std::string(65537, ' ')), 4, "more than 65536 bytes"},
    };

    for (const auto& entry : cases) {
        serve([&](const Request&, std::size_t) { return entry.reply; });
        timeoutSeconds = entry.timeout;
        EXPECT_EQ(check().status, entry.status) << entry.says;
        EXPECT_THAT(log.takeProblem(), HasSubstr(entry.says));
    }
    config.server = dead.url();
    log.use(config);
    EXPECT_EQ(check().status, 3);
    EXPECT_THAT(log.takeProblem(), HasSubstr(config.server + "/BOX/default.json: Failed to connect"));
    EXPECT_EQ(check("../../secret").status, 4);
    EXPECT_THAT(log.takeProblem(), HasSubstr("\"../../secret\" is not a valid update type"));
}

TEST_F(CheckTest, ShowsThePasswordOfTheServerToTheServerOnly) {
    const std::string package = packageOf(100).build();
    serve([&](const Request& request, std::size_t) {
        return request.path == "/lumo/BOX/locked.json" ? redirectTo("/pool/locked.json")
               : request.path.ends_with(".json")       ? answer(200, channelFile("1.0"))
                                                       : answer(200, package);
    });
    config.server.insert(config.server.find("://") + 3, "user:secret@");
    log.use(config);
    EXPECT_EQ(STBFirmwareFile(urlFor("locked"), nullptr).open(60), 4);
    EXPECT_THAT(log.takeProblem(), HasSubstr("http://user:***@127.0.0.1"));
    for (const Request& request : server->requests()) {
        EXPECT_EQ(request.header("authorization"), "Basic dXNlcjpzZWNyZXQ=") << request.path;
    }
    EXPECT_THAT(log.messages(), testing::Each(testing::Not(HasSubstr("secret"))));
}

TEST_F(CheckTest, ReadsAServerThatIsAFolderAndRemembersWhereItLed) {
    const std::filesystem::path channels = folder.path() / "srv" / "BOX";
    std::filesystem::create_directories(channels);
    config.server = "file://" + folder.file("srv");
    log.use(config);
    writeFile(channels / "default.json", channelFile("3.0"));
    ASSERT_EQ(mkfifo((channels / "pipe.json").c_str(), 0600), 0);
    EXPECT_EQ(check().status, 1);
    std::filesystem::remove(channels / "default.json");
    EXPECT_EQ(urlFor(""), "file://" + (channels / "p.bin").string());
    EXPECT_EQ(check("missing").status, 2);
    EXPECT_EQ(check("pipe").status, 4);
    EXPECT_EQ(urlFor("other"), "");
    EXPECT_EQ(log.takeProblems().size(), 3u);
}

TEST_F(CheckTest, WantsTheTypeThatLedToThePackage) {
    const std::string package = packageOf(100).build();
    serve([&](const Request& request, std::size_t) {
        return answer(200, request.path == "/lumo/BOX/beta.json" ? channelFile("1.0") : package);
    });
    EXPECT_EQ(STBFirmwareFile(urlFor("beta"), nullptr).open(60), 4);
    EXPECT_THAT(log.takeProblem(), HasSubstr("is of type default, and type beta was asked for"));
    EXPECT_EQ(STBFirmwareFile(server->url("/elsewhere.bin"), nullptr).open(60), 0);
}

} // namespace lumo::tests
