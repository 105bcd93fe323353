#include "game/dev_files.h"
#include "game/feedback.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// A loopback listener on an ephemeral port; serve answers one request with 200.
struct LoopbackServer {
    int fd = -1;
    int port = 0;
    std::string request;

    bool Listen() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) return false;
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        return true;
    }
    void ServeOne() {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) return;
        int c = accept(fd, nullptr, nullptr);
        if (c < 0) return;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd q = {c, POLLIN, 0};
            if (poll(&q, 1, 5000) != 1) break;
            ssize_t n = read(c, buf, sizeof buf);
            if (n <= 0) break;
            request.append(buf, size_t(n));
        }
        const char reply[] = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
        ssize_t w = write(c, reply, sizeof reply - 1);
        (void)w;
        close(c);
    }
    ~LoopbackServer() {
        if (fd >= 0) close(fd);
    }
};

int WaitUntilDone(int slot) {
    for (int i = 0; i < 1000 && FeedbackSlotStatus(slot) == kFeedbackBusy; ++i) usleep(10000);
    return FeedbackSlotStatus(slot);
}

std::vector<std::string> QueryKeys(const std::string& query) {
    std::vector<std::string> keys;
    size_t pos = 0;
    while (pos < query.size()) {
        size_t amp = query.find('&', pos);
        if (amp == std::string::npos) amp = query.size();
        std::string pair = query.substr(pos, amp - pos);
        keys.push_back(pair.substr(0, pair.find('=')));
        pos = amp + 1;
    }
    return keys;
}

const std::vector<std::string> kKeys = {"uid", "posx", "posy", "posz", "savex", "savey", "savez", "ver"};

}  // namespace

TEST(Feedback, QueryHoldsExactlyTheEightKeysWithValuesEncoded) {
    const float pos[3] = {1.5f, -2.0f, 300.25f};
    const float save[3] = {0.0f, 4.0f, -0.5f};
    std::string q = BuildFeedbackQuery(42, pos, save, "v1 2&x=y/\xc3\xa9");
    EXPECT_EQ(QueryKeys(q), kKeys);
    EXPECT_EQ(q, "uid=42&posx=1.50&posy=-2.00&posz=300.25&savex=0.00&savey=4.00&savez=-0.50&ver=v1%202%26x%3Dy%2F%C3%A9");
}

TEST(Feedback, ReportReachesTheEndpointOffTheCallingThread) {
    LoopbackServer server;
    ASSERT_TRUE(server.Listen());
    std::thread serve([&] { server.ServeOne(); });
    ASSERT_EQ(SetFeedbackEndpoint(("http://127.0.0.1:" + std::to_string(server.port) + "/studio").c_str()), 1);
    SetFeedbackTimeoutMs(5000);
    const float pos[3] = {1, 2, 3};
    const float save[3] = {4, 5, 6};
    int slot = SendFeedbackReport(7, pos, save);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(WaitUntilDone(slot), kFeedbackSent);
    serve.join();
    EXPECT_EQ(FeedbackSlotHttpStatus(slot), 200);

    std::string line = server.request.substr(0, server.request.find("\r\n"));
    const std::string prefix = "GET /studio/Feedback2.php?";
    ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
    std::string query = line.substr(prefix.size(), line.rfind(' ') - prefix.size());
    EXPECT_EQ(QueryKeys(query), kKeys);
    EXPECT_EQ(query, BuildFeedbackQuery(7, pos, save, GetDataVersionText()));
    ReleaseFinishedFeedbackSlots();
    EXPECT_EQ(FeedbackSlotStatus(slot), kFeedbackFree);
    SetFeedbackEndpoint("");
}

TEST(Feedback, SilentEndpointTimesOutWithoutBlockingTheCaller) {
    LoopbackServer server;  // listens but never answers
    ASSERT_TRUE(server.Listen());
    ASSERT_EQ(SetFeedbackEndpoint(("http://127.0.0.1:" + std::to_string(server.port)).c_str()), 1);
    SetFeedbackTimeoutMs(200);
    const float v[3] = {0, 0, 0};
    int slot = SendFeedbackReport(1, v, v);
    ASSERT_GE(slot, 0);
    // The server cannot have answered: the send is still running after the call returned.
    EXPECT_EQ(FeedbackSlotStatus(slot), kFeedbackBusy);
    EXPECT_EQ(WaitUntilDone(slot), kFeedbackFailed);
    ReleaseFinishedFeedbackSlots();
    SetFeedbackTimeoutMs(kFeedbackDefaultTimeoutMs);
    SetFeedbackEndpoint("");
}

TEST(Feedback, NoEndpointOrABadOneSendsNothing) {
    const float v[3] = {0, 0, 0};
    SetFeedbackEndpoint("");
    EXPECT_EQ(SendFeedbackReport(1, v, v), -1);
    for (const char* bad : {"ftp://host/", "http://", "http:///x", "http://host/x?a=b", "http://host/a b",
                            "http://host/#frag", "file:///etc/passwd"}) {
        EXPECT_EQ(SetFeedbackEndpoint(bad), 0) << bad;
        EXPECT_EQ(GetFeedbackEndpoint(), "") << bad;
        EXPECT_EQ(SendFeedbackReport(1, v, v), -1) << bad;
    }
    EXPECT_EQ(SendFeedbackReport(1, nullptr, v), -1);
}
