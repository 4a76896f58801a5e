// The channels behind a real server on loopback, reached with curl and a real WebSocket client.
#include "config/app_context.h"
#include "config/error_report.h"
#include "config/instance_config.h"
#include "params/old_samples.h"
#include "params/p_int.h"
#include "params/p_string.h"
#include "params/param_tree.h"
#include "transport/stream_key.h"
#include "web/actions/web_action_host.h"
#include "web/channels/web_channels.h"
#include "web/server/http_server.h"
#include "web/server/route_request.h"
#include "web/server/web_channel_handlers.h"
#include "web/server/web_server_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <random>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class ChannelHost : public WebServerHost {
public:
    explicit ChannelHost(ParamTree& tree) : tree_(tree) {}
    ParamTree* attachedParamTree() override { return &tree_; }
    bool settingsLoaded() override { return true; }
    bool saveSettings() override { return true; }
    std::string logFolder() override { return "/nonexistent"; }
    std::string whitelistText() override { return "127.0.0.0/8"; }
    void applyStoredChanges(int) override { ++applies; }
    void logWarning(const std::string&) override {}
    std::atomic<int> applies{0};

private:
    ParamTree& tree_;
};

class ChannelRoutes : public WebChannelHandlers {
public:
    explicit ChannelRoutes(WebChannels& channels) : channels_(channels) {}
    void sessionStarted(int firstSlot) override { channels_.sessionStarted(firstSlot); }
    void writeObjectsJs(RouteRequest&, int, int) override {}
    void serveUpdate(RouteRequest& request, int slot) override { channels_.serveUpdate(request, slot); }
    void serveJson(RouteRequest& request, int slot) override { channels_.serveJson(request, slot); }
    void sendIndexPage(RouteRequest&, int, int) override {}
    void sendSettingsOverview(RouteRequest&, int, int, int) override {}
    const EmbeddedFileTable& webAppFiles() const override { return files_; }
    const EmbeddedFileTable& legacyFiles() const override { return files_; }
    const EmbeddedFileTable& diskFileCopies() const override { return files_; }

private:
    WebChannels& channels_;
    EmbeddedFileTable files_{};
};

std::string run(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
    ::pclose(pipe);
    return out;
}

class ChannelLoopback : public ::testing::Test {
protected:
    ChannelLoopback() = default;
    // longPolls false: update and JSON requests never wait for new samples.
    // actionHost: the encoder the button presses work on; none without it.
    explicit ChannelLoopback(bool longPolls, WebActionHost* actionHost = nullptr)
        : longPolls_(longPolls), actionHost_(actionHost)
    {
    }

    void SetUp() override
    {
        server_ = std::make_unique<HttpServer>(host_, HttpServer::kAnyFreePort, &routes_);
        port_ = server_->waitForListeningPort(std::chrono::seconds(60));
        ASSERT_NE(port_, 0);
        // The requests a test lines up behind the server mutex or a
        // derivation wait for it however long the line takes to form on a
        // loaded machine; the wait is only a guard.
        server_->requestMutex().setFirstTakeWait(std::chrono::minutes(1));
    }
    void TearDown() override { server_->stop(); }

    std::string curl(const std::string& path)
    {
        const std::string origin = "http://127.0.0.1:" + std::to_string(port_);
        return "curl -s -i --max-time 60 -X POST -H 'Origin: " + origin + "' '" + origin + path + "'";
    }
    static std::string body(const std::string& reply) { return reply.substr(reply.find("\r\n\r\n") + 4); }
    // Sends a request for path from a local address and returns its socket,
    // whose reply is read later (readReply).
    int sendFrom(const char* address, const std::string& path) const
    {
        const int s = connectFrom(address);
        const std::string origin = "127.0.0.1:" + std::to_string(port_);
        const std::string request = "POST " + path + " HTTP/1.0\r\nHost: " + origin + "\r\nOrigin: http://" + origin + "\r\n\r\n";
        EXPECT_EQ(::send(s, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        return s;
    }
    // A connection to the server from a local address.
    int connectFrom(const char* address) const
    {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(port_));
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        EXPECT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
        return s;
    }
    // The whole reply; a minute without a byte only guards against a server that hangs.
    static std::string readReply(int s)
    {
        timeval guard{60, 0};
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
        std::string reply;
        char chunk[4096];
        for (ssize_t n; (n = ::recv(s, chunk, sizeof chunk, 0)) > 0;) reply.append(chunk, static_cast<std::size_t>(n));
        ::close(s);
        return reply;
    }
    // True when the connection ends in a reset, with nothing received.
    static bool resetWithoutReply(int s)
    {
        timeval guard{60, 0};
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
        std::string reply;
        char chunk[4096];
        ssize_t n = 0;
        while ((n = ::recv(s, chunk, sizeof chunk, 0)) > 0) reply.append(chunk, static_cast<std::size_t>(n));
        const bool reset = n < 0 && errno == ECONNRESET;
        ::close(s);
        return reset && reply.empty();
    }
    // The minute is only a guard against a server that never lines them up.
    void awaitWaitingRequests(std::size_t count)
    {
        EXPECT_TRUE(server_->requestMutex().awaitWaitingRequests(count, std::chrono::minutes(1)));
    }

    AppContext owner_;
    ParamTree tree_{&owner_, {}};
    const bool longPolls_ = true;
    WebActionHost* const actionHost_ = nullptr;
    OldSamples waveHistory_{true};
    OldSamples mpxHistory_{false};
    WebChannels channels_{{longPolls_ ? &waveHistory_ : nullptr, &mpxHistory_, actionHost_, {}}};
    ChannelHost host_{tree_};
    ChannelRoutes routes_{channels_};
    int port_ = 0;
    std::unique_ptr<HttpServer> server_;
};

TEST_F(ChannelLoopback, UpdateOverHttp)
{
    const std::string reply = run(curl("/update-1/524,0,0,0,0/10051,0,0,0,0/"));
    EXPECT_EQ(reply.rfind("HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n", 0), 0u) << reply;
    const std::string words = body(reply);
    ASSERT_EQ(words.size(), 2u * (10 + 7));
    EXPECT_EQ(static_cast<uint8_t>(words[0]), 16);
    EXPECT_EQ(static_cast<uint8_t>(words[18]), 0x0F) << "9999 low byte";
    EXPECT_EQ(static_cast<uint8_t>(words[19]), 0x27);

    const std::string gone = run(curl("/update12345/524,0,0,0,1/"));
    EXPECT_EQ(gone.rfind("HTTP/1.0 409 SESSION ERROR", 0), 0u) << gone;
}

// The words of a reply body, little-endian.
std::vector<uint16_t> wordsOf(const std::string& bytes)
{
    std::vector<uint16_t> words;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        words.push_back(static_cast<uint16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
    return words;
}

// The texts of the text records of an update reply: each word holds two
// characters, the first in its high byte.
std::vector<std::string> recordTexts(const std::vector<uint16_t>& words)
{
    constexpr std::size_t kTextAt = 8;
    std::vector<std::string> texts;
    for (std::size_t at = 0; at + 3 < words.size(); at += 4 + words[at + 1]) {
        std::string text;
        // A reply cut short ends its last record where its words end.
        const std::size_t end = std::min<std::size_t>(at + 4 + words[at + 1], words.size() + 1);
        for (std::size_t i = at + kTextAt; i + 1 < end; ++i) {
            for (const int shift : {8, 0}) {
                const char c = static_cast<char>(words[i] >> shift);
                if (c != '\0') text += c;
            }
        }
        texts.push_back(text);
    }
    return texts;
}

// The replies to three requests that waited for the server mutex in the
// order they came: two update requests of three groups each from one
// address, then a change of the same parameter from another.
struct ThreeWaiting {
    std::vector<std::string> first;
    std::vector<std::string> second;
    std::string other;
};

class ChannelLoopbackWithoutWaits : public ChannelLoopback {
protected:
    ChannelLoopbackWithoutWaits() : ChannelLoopback(false) {}

    // The update replies' texts and the change's whole reply.
    ThreeWaiting serveThreeWaiting(std::chrono::nanoseconds turnTime)
    {
        EXPECT_TRUE(tree_.find<PInt>(525)->setValue(1111));
        server_->requestMutex().setTurnTime(turnTime);
        const std::string threePorts = "/update-1/525,0,0,0,1/525,0,0,0,1/525,0,0,0,1/";
        int first = -1;
        int second = -1;
        int other = -1;
        {
            // Held here, the mutex keeps the three requests waiting in the order they came.
            std::lock_guard hold(server_->requestMutex());
            first = sendFrom("127.0.0.2", threePorts);
            awaitWaitingRequests(1);
            second = sendFrom("127.0.0.2", threePorts);
            awaitWaitingRequests(2);
            other = sendFrom("127.0.0.3", "/json-1/%7B%22525%22:%7B%22new_value%22:%222222%22%7D%7D");
            awaitWaitingRequests(3);
        }
        ThreeWaiting served;
        served.other = readReply(other);
        served.first = recordTexts(wordsOf(body(readReply(first))));
        served.second = recordTexts(wordsOf(body(readReply(second))));
        return served;
    }
};

// The server mutex goes round the addresses: once a long reply has had its
// turn's time, a request from another address is served between two of its
// groups, and before the later requests of the first address, whatever their
// order.
TEST_F(ChannelLoopbackWithoutWaits, AnotherAddressIsServedBetweenTheGroupsOfALongReply)
{
    const ThreeWaiting served = serveThreeWaiting(std::chrono::nanoseconds(0));
    EXPECT_NE(served.other.find("\"value\": \"2222\""), std::string::npos);
    EXPECT_EQ(served.first, (std::vector<std::string>{"1111", "2222", "2222"}))
        << "the other address's change came between the first and the second group";
    EXPECT_EQ(served.second, (std::vector<std::string>{"2222", "2222", "2222"}))
        << "the other address came before the first address's second request";
}

// A reply that let the server mutex go between two groups, and takes it back
// after the stop began, is built no further: the stop does not wait out every
// long reply under way, each for another round of every address. Its
// connection is reset, and what its first group wrote is applied.
TEST_F(ChannelLoopbackWithoutWaits, AReplyThatTakesTheMutexBackAfterTheStopBeganIsReset)
{
    ServerMutex& mutex = server_->requestMutex();
    mutex.setTurnTime(std::chrono::nanoseconds(0));
    int s = -1;
    std::thread stopping;
    std::thread otherAddress;
    {
        const std::lock_guard hold(mutex);
        // The first group types "ab" into the password field.
        s = sendFrom("127.0.0.2", "/update-1/11284,0,0,0,1,0,97,98/525,0,0,0,1/");
        awaitWaitingRequests(1);
        // Served after the reply's first group, which yields to it; the stop
        // begins while it holds the mutex.
        otherAddress = std::thread([this, &mutex, &stopping] {
            mutex.lock(0xFFFFFFFF);
            stopping = std::thread([this] { server_->stop(); });
            while (!server_->stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            mutex.unlock();
        });
        awaitWaitingRequests(2);
    }
    otherAddress.join();
    stopping.join();
    EXPECT_TRUE(resetWithoutReply(s)) << "an orderly close would make the reply look whole";
    char out[1100];
    EXPECT_STREQ(tree_.find<PString>(11284)->valueText(out), "ab");
    EXPECT_EQ(host_.applies.load(), 1) << "the first group's write was not applied";
}

// A reply that ends within its turn's time is served whole: a page's update
// of many short groups does not wait a round of every address per group.
TEST_F(ChannelLoopbackWithoutWaits, AReplyWithinItsTurnIsServedWhole)
{
    const ThreeWaiting served = serveThreeWaiting(std::chrono::hours(1));
    EXPECT_EQ(served.first, (std::vector<std::string>{"1111", "1111", "1111"}));
    EXPECT_NE(served.other.find("\"value\": \"2222\""), std::string::npos);
    EXPECT_EQ(served.second, (std::vector<std::string>{"2222", "2222", "2222"}))
        << "the other address still came before the first address's second request";
}

// The encoder behind the key buttons; a typed key is taken when it has 32
// characters.
class KeyEncoder : public WebActionHost {
public:
    TarvocomInstanceConfig* instanceConfig() override { return &config_; }
    bool checkStreamKey(const char* key) override { return std::strlen(key) == 32; }
    void applyRuntimeSettings() override {}
    std::span<AppliedDestination> appliedDestinations() override { return applied_; }
    std::string pendingKey() { return config_.stream.pendingKeyText.get(); }

protected:
    TarvocomInstanceConfig config_;

private:
    std::array<AppliedDestination, 100> applied_{};
};

// Each derivation waits at a gate until the test lets it go.
class GatedEncoder : public KeyEncoder {
public:
    std::string deriveStreamKey(const std::string& password) override
    {
        {
            std::unique_lock lock(mutex_);
            const int number = arrived_++;
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_ > number; });
        }
        return deriveAuthenticationKey(password, &config_);
    }

    // Waits until n derivations have come to the gate; false after a minute.
    bool awaitArrived(int n)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return arrived_ >= n; });
    }
    // Derivations that have come to the gate so far.
    int arrived()
    {
        const std::lock_guard lock(mutex_);
        return arrived_;
    }
    void releaseOne()
    {
        const std::lock_guard lock(mutex_);
        ++released_;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    int released_ = 0;
};

// The key buttons pressed through the channels, and the key they leave in use.
class KeyActionLoopback : public ChannelLoopback {
protected:
    explicit KeyActionLoopback(KeyEncoder& encoder) : ChannelLoopback(false, &encoder), keyEncoder_(encoder) {}

    // Types the password and presses "Password to hash" in one request.
    int pressFrom(const char* address, const std::string& password)
    {
        return sendFrom(address, passwordPress(password));
    }
    static std::string passwordPress(const std::string& password)
    {
        return "/json-1/%7B" + typeAndPress(11284, password) + "%7D";
    }
    // The JSON channel's items that type text into a key field and press its button.
    static std::string typeAndPress(int32_t field, const std::string& text)
    {
        return "%22" + std::to_string(field) + "%22:%7B%22new_value%22:%22" + text + "%22%7D,%22" +
               std::to_string(field + 1) + "%22:%7B%7D";
    }
    // Types the key and presses "Activate hash" through the JSON channel.
    static std::string jsonActivation(const std::string& key) { return "/json-1/%7B" + typeAndPress(11286, key) + "%7D"; }
    // The same through the update channel, as the page's press number press.
    static std::string updateActivation(const std::string& key, int press)
    {
        std::string path = "/update-1/11286,0,0,0,0,0";
        for (const char c : key) path += "," + std::to_string(static_cast<unsigned char>(c));
        return path + "/11287,0,0,0,1," + std::to_string(press) + "/";
    }
    // Read with the server mutex held, as the workers read them.
    std::string text(int32_t id)
    {
        const std::lock_guard hold(server_->requestMutex());
        char out[1100];
        return tree_.find<PString>(id)->valueText(out);
    }
    // Whether the request on socket s was answered in full with 200.
    static bool served(int s) { return readReply(s).starts_with("HTTP/1.0 200 OK"); }
    static void expectServed(std::initializer_list<int> sockets)
    {
        for (const int& s : sockets) EXPECT_TRUE(served(s)) << "request " << (&s - sockets.begin()) + 1;
    }
    // The key in the tree and the one handed to the encoder.
    void expectKeyInUse(const std::string& key)
    {
        EXPECT_EQ(text(5350), key);
        EXPECT_EQ(keyEncoder_.pendingKey(), key);
    }

    // A WebSocket from address, past its handshake: it waits for its first
    // frame in the listener's table, holding no worker.
    int openWebSocket(const std::string& address)
    {
        const std::string origin = "127.0.0.1:" + std::to_string(port_);
        const int s = connectFrom(address.c_str());
        const std::string head = "GET / HTTP/1.1\r\nHost: " + origin + "\r\nOrigin: http://" + origin +
                                 "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        EXPECT_EQ(::send(s, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
        std::string reply;
        char c = 0;
        while (!reply.ends_with("\r\n\r\n") && ::recv(s, &c, 1, 0) == 1) reply += c;
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 101")) << reply;
        return s;
    }
    // Sends path as a masked text frame (a zero mask) and returns s.
    static int sendFrame(int s, const std::string& path)
    {
        std::string frame = "\x81";
        if (path.size() < 126) {
            frame += static_cast<char>(0x80 | path.size());
        } else {
            frame += static_cast<char>(0x80 | 126);
            frame += static_cast<char>(path.size() >> 8);
            frame += static_cast<char>(path.size() & 0xFF);
        }
        frame.append(4, '\0');
        frame += path;
        EXPECT_EQ(::send(s, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
        return s;
    }
    // Only a guard against a server that never gets there.
    static constexpr std::chrono::minutes kGuard{1};

private:
    KeyEncoder& keyEncoder_;
};

class KeyDerivationLoopback : public KeyActionLoopback {
protected:
    KeyDerivationLoopback() : KeyActionLoopback(encoder_) {}
    void TearDown() override
    {
        for (int i = 0; i < 4; ++i) encoder_.releaseOne();
        KeyActionLoopback::TearDown();
    }
    static std::string keyOf(const std::string& password)
    {
        TarvocomInstanceConfig config;
        return deriveAuthenticationKey(password, &config);
    }
    WorkLine& derivations() { return server_->keyDerivations(); }

    GatedEncoder encoder_;
};

// The derivation holds up no other request: another address is served while
// it runs.
TEST_F(KeyDerivationLoopback, AnotherAddressIsServedDuringADerivation)
{
    const int press = pressFrom("127.0.0.2", "alpha");
    ASSERT_TRUE(encoder_.awaitArrived(1)) << "no derivation ran with the server mutex free";
    const std::string other = readReply(sendFrom("127.0.0.3", "/json-1/%7B%7D"));
    EXPECT_TRUE(other.starts_with("HTTP/1.0 200 OK")) << other;
    encoder_.releaseOne();
    EXPECT_TRUE(served(press));
    EXPECT_EQ(text(5350), keyOf("alpha"));
    EXPECT_EQ(text(11284), "");
}

// Two tabs press one after the other: the second derivation waits for the
// first (one derivation's memory at a time), and its turn comes only once
// the first key is stored, so the keys are stored in the order of the
// presses; the first does not empty the password the second tab typed
// meanwhile. The first key waits to be stored behind the mutex the test holds.
TEST_F(KeyDerivationLoopback, DerivationsRunOneAtATimeInTheOrderOfThePresses)
{
    const int first = pressFrom("127.0.0.2", "alpha");
    ASSERT_TRUE(encoder_.awaitArrived(1));
    const int second = pressFrom("127.0.0.3", "bravo");
    ASSERT_TRUE(derivations().awaitWaitingJobs(1, kGuard)) << "the second derivation did not wait for the first";
    {
        const std::lock_guard hold(server_->requestMutex());
        encoder_.releaseOne();
        EXPECT_TRUE(server_->requestMutex().awaitWaitingRequests(1, kGuard)) << "the first key is not waiting to be stored";
        EXPECT_EQ(derivations().waitingJobs(), 1u) << "the second turn came before the first key was stored";
    }
    ASSERT_TRUE(encoder_.awaitArrived(2));
    EXPECT_EQ(text(5350), keyOf("alpha"));
    EXPECT_EQ(text(11284), "bravo") << "the first press emptied the password typed for the second";
    encoder_.releaseOne();
    expectServed({first, second});
    expectKeyInUse(keyOf("bravo"));
    EXPECT_EQ(text(11284), "");
}

// Presses of one address hold one waiting worker at most: a later press
// takes the place of the one waiting, whose reply comes at once and which
// derives nothing, while the press another address has waiting keeps its
// place; the last press's key is the one in use.
TEST_F(KeyDerivationLoopback, ALaterPressOfAnAddressTakesThePlaceOfTheOneWaiting)
{
    const int first = pressFrom("127.0.0.2", "alpha");
    ASSERT_TRUE(encoder_.awaitArrived(1));
    const int other = pressFrom("127.0.0.3", "delta");
    ASSERT_TRUE(derivations().awaitWaitingJobs(1, kGuard));
    const int second = pressFrom("127.0.0.2", "bravo");
    ASSERT_TRUE(derivations().awaitWaitingJobs(2, kGuard)) << "the press of another address lost its place";
    const int third = pressFrom("127.0.0.2", "charlie");
    EXPECT_TRUE(served(second)) << "the press waiting for its turn held its worker";
    EXPECT_EQ(derivations().waitingJobs(), 2u);
    encoder_.releaseOne();
    ASSERT_TRUE(encoder_.awaitArrived(2));
    EXPECT_EQ(text(5350), keyOf("alpha"));
    encoder_.releaseOne();
    ASSERT_TRUE(encoder_.awaitArrived(3));
    EXPECT_EQ(text(5350), keyOf("delta"));
    encoder_.releaseOne();
    expectServed({first, other, third});
    EXPECT_EQ(encoder_.arrived(), 3) << "the press whose place was taken derived a key";
    expectKeyInUse(keyOf("charlie"));
    EXPECT_EQ(text(11284), "");
}

// An address's presses count in the order their requests arrived, not in the
// order they reach the line. A request presses twice while another address's
// key is derived: a later request of its address takes its first press's
// place, so its second press reaches the line after the later one and
// derives nothing either; the later press's key is the one in use. The
// request of two presses is answered with neither derived, so only then,
// with the later press in the line, do the derivations go on.
TEST_F(KeyDerivationLoopback, APressThatReachesTheLineAfterALaterOneOfItsAddressDerivesNothing)
{
    const int running = pressFrom("127.0.0.3", "delta");
    ASSERT_TRUE(encoder_.awaitArrived(1));
    const int twoPresses =
        sendFrom("127.0.0.2", "/json-1/%7B" + typeAndPress(11284, "alpha") + "," + typeAndPress(11284, "charlie") + "%7D");
    ASSERT_TRUE(derivations().awaitWaitingJobs(1, kGuard));
    const int later = pressFrom("127.0.0.2", "bravo");
    EXPECT_TRUE(served(twoPresses)) << "a press of the earlier request waits for a derivation";
    EXPECT_EQ(derivations().waitingJobs(), 1u);
    encoder_.releaseOne();
    encoder_.releaseOne();
    expectServed({running, later});
    EXPECT_EQ(encoder_.arrived(), 2) << "a press that came to the line after a later one derived a key";
    expectKeyInUse(keyOf("bravo"));
}

// Key actions take effect in the order they arrived: a key typed in and
// activated while an earlier press's key is derived stays in use, whichever
// address and channel it comes through (another computer's JSON channel,
// another tab of the pressing computer on the update channel). A typed key
// that is refused changes nothing, so the derived key is put in use then.
TEST_F(KeyDerivationLoopback, AKeyActivatedDuringADerivationStaysInUse)
{
    const std::string typed = "00112233445566778899aabbccddeeff";
    const std::string typedByTheTab = "ffeeddccbbaa99887766554433221100";
    const struct {
        const char* address;
        std::string activation;
        std::string inUse;
    } cases[] = {
        {"127.0.0.3", jsonActivation(typed), typed},
        {"127.0.0.2", updateActivation(typedByTheTab, 1), typedByTheTab},
        {"127.0.0.3", jsonActivation("0123456789abcdef"), keyOf("alpha")},
    };
    int derivations = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.activation);
        const int press = pressFrom("127.0.0.2", "alpha");
        ASSERT_TRUE(encoder_.awaitArrived(++derivations));
        EXPECT_TRUE(served(sendFrom(c.address, c.activation)));
        encoder_.releaseOne();
        EXPECT_TRUE(served(press));
        expectKeyInUse(c.inUse);
    }
}

// A key activated while one press's key is derived and another press waits
// its turn: neither press stores its key, and the one that waited derives
// none (its key could not be stored).
TEST_F(KeyDerivationLoopback, PressesThatArrivedBeforeAnActivatedKeyStoreNothing)
{
    const std::string typed = "00112233445566778899aabbccddeeff";
    const int first = pressFrom("127.0.0.2", "alpha");
    ASSERT_TRUE(encoder_.awaitArrived(1));
    const int second = pressFrom("127.0.0.3", "bravo");
    ASSERT_TRUE(derivations().awaitWaitingJobs(1, kGuard));
    EXPECT_TRUE(served(sendFrom("127.0.0.4", jsonActivation(typed))));
    encoder_.releaseOne();
    encoder_.releaseOne();
    expectServed({first, second});
    EXPECT_EQ(encoder_.arrived(), 1) << "the press waiting its turn derived a key that could not be stored";
    expectKeyInUse(typed);
}

// The stop waits for no press in hand: one whose derivation ends after the
// stop began stores no key, and one still waiting its turn never derives;
// both connections are reset, and the password each typed is applied (the
// encoder never runs other settings than the tree holds).
TEST_F(KeyDerivationLoopback, TheStopDropsThePressesInHand)
{
    const std::string keyBefore = text(5350);
    const int first = pressFrom("127.0.0.2", "alpha");
    ASSERT_TRUE(encoder_.awaitArrived(1));
    const int second = pressFrom("127.0.0.3", "bravo");
    ASSERT_TRUE(derivations().awaitWaitingJobs(1, kGuard));
    std::thread stopping([this] { server_->stop(); });
    // The press waiting its turn leaves the line only when the stop drops it.
    EXPECT_TRUE(derivations().awaitWaitingJobs(0, kGuard));
    encoder_.releaseOne();
    stopping.join();
    EXPECT_TRUE(resetWithoutReply(first));
    EXPECT_TRUE(resetWithoutReply(second));
    EXPECT_EQ(text(5350), keyBefore);
    EXPECT_EQ(host_.applies.load(), 2) << "a dropped reply's writes were not applied";
}

// Derives a key at once, the password padded to a key's length: a crowd of
// presses takes little time.
class InstantEncoder : public KeyEncoder {
public:
    std::string deriveStreamKey(const std::string& password) override { return keyOf(password); }
    static std::string keyOf(const std::string& password) { return (password + std::string(32, '-')).substr(0, 32); }
};

// A key action: a press of "Password to hash" or a typed key activated, sent
// over HTTP or as the first frame of a WebSocket silent since its handshake.
struct KeyAction {
    std::string address;
    bool press = false;
    // The password, or the typed key (refused unless it has 32 characters).
    std::string text;
    bool overWebSocket = false;

    // The key it puts in use, or none (a refused typed key).
    std::string key() const
    {
        if (press) return InstantEncoder::keyOf(text);
        return text.size() == 32 ? text : std::string();
    }
};

// Key actions that wait for a worker while every worker is held: the workers
// take them round-robin by address, not in the order they arrived, yet the
// one that arrived last, refused keys aside, puts its key in use. Each action
// is sent only once the one before it was numbered, so the order they were
// sent in is the order they arrived in.
class KeyActionsBehindBusyWorkers : public KeyActionLoopback {
protected:
    KeyActionsBehindBusyWorkers() : KeyActionLoopback(encoder_) {}

    // A request that holds a worker while the test holds the server mutex:
    // presses from as many addresses as given, or else empty JSON requests
    // from one for each worker.
    struct Crowd {
        int pressing = 0;
        std::string address(int i) const { return "127.0.2." + std::to_string(i + 1); }
        std::string path(int i) const
        {
            return pressing > 0 ? passwordPress("crowd" + std::to_string(i)) : std::string("/json-1/%7B%7D");
        }
        int size() const { return std::max(pressing, HttpServer::kWorkers); }
    };

    // Sends the crowd, then the actions one by one, all while the test holds
    // the server mutex; reads every reply once it is let go.
    void sendBehindBusyWorkers(const Crowd& crowd, const std::vector<KeyAction>& actions)
    {
        // The handshakes need a worker each: they are made before the crowd holds them.
        std::vector<int> webSockets;
        for (const KeyAction& action : actions)
            webSockets.push_back(action.overWebSocket ? openWebSocket(action.address) : -1);
        std::vector<int> crowdSockets;
        std::vector<int> actionSockets;
        {
            ServerMutex& mutex = server_->requestMutex();
            const std::lock_guard hold(mutex);
            const uint64_t before = mutex.arrivals();
            for (int i = 0; i < crowd.size(); ++i) crowdSockets.push_back(sendFrom(crowd.address(i).c_str(), crowd.path(i)));
            awaitWaitingRequests(HttpServer::kWorkers);
            awaitArrivals(before + static_cast<uint64_t>(crowd.size()));
            for (std::size_t i = 0; i < actions.size(); ++i) {
                const std::string path = actions[i].press ? passwordPress(actions[i].text) : jsonActivation(actions[i].text);
                actionSockets.push_back(webSockets[i] >= 0 ? sendFrame(webSockets[i], path)
                                                           : sendFrom(actions[i].address.c_str(), path));
                awaitArrivals(before + static_cast<uint64_t>(crowd.size()) + i + 1);
            }
        }
        for (const int s : crowdSockets) EXPECT_TRUE(served(s)) << "a request of the crowd";
        for (std::size_t i = 0; i < actions.size(); ++i) {
            const bool answered = webSockets[i] >= 0 ? framedReply(actionSockets[i]) : served(actionSockets[i]);
            EXPECT_TRUE(answered) << "action " << i + 1;
        }
    }
    // The key of the last action that puts one in use; keyBefore when none does.
    static std::string latestKey(const std::vector<KeyAction>& actions, const std::string& keyBefore)
    {
        for (auto action = actions.rbegin(); action != actions.rend(); ++action)
            if (!action->key().empty()) return action->key();
        return keyBefore;
    }

private:
    // Waits until the server has numbered n requests in all.
    void awaitArrivals(uint64_t n)
    {
        const auto end = std::chrono::steady_clock::now() + kGuard;
        while (server_->requestMutex().arrivals() < n && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GE(server_->requestMutex().arrivals(), n) << "a head waiting for a worker was not numbered";
    }
    // Whether a text frame answered the request on the WebSocket s, which is closed then.
    static bool framedReply(int s)
    {
        timeval guard{60, 0};
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
        unsigned char first = 0;
        const bool text = ::recv(s, &first, 1, 0) == 1 && first == 0x81;
        ::close(s);
        return text;
    }

    InstantEncoder encoder_;
};

const std::string kTypedKey = "00112233445566778899aabbccddeeff";
const std::string kOtherTypedKey = "ffeeddccbbaa99887766554433221100";

// Sixty addresses press while B activates a typed key and then A presses: the
// workers take A's press before B's key (A's address comes first after the
// crowd's), yet A's press arrived later, so its key is the one in use. Beside
// it, each pair of key actions whose later one the workers take first or
// second, over HTTP or a WebSocket's first frame: the later action's key is
// in use, unless it is a typed key that is refused.
TEST_F(KeyActionsBehindBusyWorkers, TheKeyActionThatArrivedLastIsInUseWhateverOrderTheWorkersTakeThem)
{
    // Taken after the crowd's addresses: A, then B (the round wraps round).
    const std::string takenFirst = "127.0.3.1";
    const std::string takenSecond = "127.0.0.2";
    const struct {
        const char* name;
        KeyAction earlier;
        KeyAction later;
    } cases[] = {
        {"a typed key, then a press", {takenSecond, false, kTypedKey}, {takenFirst, true, "alpha"}},
        {"a press, then a typed key", {takenSecond, true, "alpha"}, {takenFirst, false, kTypedKey}},
        {"two presses", {takenSecond, true, "alpha"}, {takenFirst, true, "bravo"}},
        {"two typed keys", {takenSecond, false, kTypedKey}, {takenFirst, false, kOtherTypedKey}},
        {"a typed key, then a press taken in order", {takenFirst, false, kTypedKey}, {takenSecond, true, "charlie"}},
        {"a press, then a refused key", {takenSecond, true, "delta"}, {takenFirst, false, "0123456789abcdef"}},
        {"a typed key in a frame, then a press", {takenSecond, false, kOtherTypedKey, true}, {takenFirst, true, "echo"}},
        {"a press, then a typed key in a frame", {takenSecond, true, "foxtrot"}, {takenFirst, false, kTypedKey, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<KeyAction> actions{c.earlier, c.later};
        sendBehindBusyWorkers({60}, actions);
        expectKeyInUse(latestKey(actions, ""));
    }
}

// Any key actions, in any order of arrival and of address: whatever order
// the workers take them in, the key in use is that of the last one that
// arrived, refused keys aside.
TEST_F(KeyActionsBehindBusyWorkers, RandomKeyActionsLeaveTheLastArrivedKeyInUse)
{
    std::mt19937 random(70);
    std::string keyInUse = text(5350);
    for (int round = 0; round < 12; ++round) {
        std::vector<KeyAction> actions(4 + random() % 4);
        int webSockets = 0;
        for (std::size_t i = 0; i < actions.size(); ++i) {
            KeyAction& action = actions[i];
            action.address = "127.0.0." + std::to_string(2 + random() % 4);
            action.press = random() % 2 == 0;
            const std::string name = std::to_string(round) + "x" + std::to_string(i);
            // A typed key of 16 characters is refused.
            if (action.press) action.text = "p" + name;
            else action.text = (name + std::string(32, 'f')).substr(0, random() % 4 == 0 ? 16 : 32);
            // Two at most: a WebSocket of the round before may still hold
            // its frame slot.
            action.overWebSocket = random() % 3 == 0 && ++webSockets <= 2;
        }
        SCOPED_TRACE("round " + std::to_string(round));
        sendBehindBusyWorkers({}, actions);
        keyInUse = latestKey(actions, keyInUse);
        expectKeyInUse(keyInUse);
        if (HasFailure()) return;
    }
}

// Every value of a request is written before any of its presses acts, in
// both channels, over HTTP and a WebSocket, whatever order its widgets come
// in: a key button acts on the text sent with it, not on the field's text
// before, and a destination's "+" or "-" sent with a change of its own row
// moves that row with the change and leaves the next row as it was.
class PressesAfterValues : public KeyActionLoopback {
protected:
    PressesAfterValues() : KeyActionLoopback(encoder_) {}

    // Sends path as the remote control does, and waits for its answer.
    void send(const std::string& path, bool overWebSocket)
    {
        if (!overWebSocket) {
            EXPECT_TRUE(served(sendFrom("127.0.0.1", path))) << path;
            return;
        }
        const int s = sendFrame(openWebSocket("127.0.0.1"), path);
        timeval guard{60, 0};
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
        unsigned char first = 0;
        EXPECT_EQ(::recv(s, &first, 1, 0), 1) << "no answer to " << path;
        ::close(s);
    }
    // A text typed into a field, as the update channel's group or the JSON channel's item.
    static std::string typedItem(bool json, int32_t field, const std::string& text)
    {
        if (json) return "%22" + std::to_string(field) + "%22:%7B%22new_value%22:%22" + text + "%22%7D";
        std::string typed = std::to_string(field) + ",0,0,0,0,0";
        for (const char c : text) typed += "," + std::to_string(static_cast<unsigned char>(c));
        return typed;
    }
    // A press of a button; in the update channel with a press number of its own.
    std::string pressItem(bool json, int32_t button)
    {
        if (json) return "%22" + std::to_string(button) + "%22:%7B%7D";
        return std::to_string(button) + ",0,0,0,1," + std::to_string(++pressNumber_);
    }
    // A request of the items in their order.
    static std::string request(bool json, const std::vector<std::string>& items)
    {
        std::string path = json ? "/json-1/%7B" : "/update-1/";
        for (std::size_t i = 0; i < items.size(); ++i) path += (json && i > 0 ? "," : "") + items[i] + (json ? "" : "/");
        return json ? path + "%7D" : path;
    }
    // The four ways a request comes: either channel, over HTTP or a WebSocket.
    template <class Row>
    void forEveryWay(Row&& row)
    {
        for (const bool json : {false, true})
            for (const bool overWebSocket : {false, true}) row(json, overWebSocket);
    }
    int64_t port(int32_t id)
    {
        const std::lock_guard hold(server_->requestMutex());
        return tree_.find<PInt>(id)->value();
    }

    InstantEncoder encoder_;

private:
    int32_t pressNumber_ = 0;
};

TEST_F(PressesAfterValues, AKeyButtonActsOnTheTextSentWithItWhateverTheOrder)
{
    struct Button {
        int32_t field;
        std::string before;
        std::string sent;
        std::string key;
    };
    const Button buttons[] = {
        {11286, kOtherTypedKey, kTypedKey, kTypedKey},                               // "Activate hash"
        {11284, "older-words", "newer-words", InstantEncoder::keyOf("newer-words")}, // "Password to hash"
    };
    forEveryWay([&](bool json, bool overWebSocket) {
        for (const bool buttonFirst : {true, false}) {
            for (const Button& b : buttons) {
                send(request(json, {typedItem(json, b.field, b.before)}), overWebSocket);
                const std::string typed = typedItem(json, b.field, b.sent);
                const std::string pressed = pressItem(json, b.field + 1);
                const std::string path = request(json, buttonFirst ? std::vector{pressed, typed} : std::vector{typed, pressed});
                send(path, overWebSocket);
                EXPECT_EQ(text(5350), b.key) << path << (overWebSocket ? " on a WebSocket" : "");
            }
        }
    });
}

// A destination's "-" sent before a port typed into its own row removes the
// row with its change, and the row that moves up keeps its port; its "+"
// sent before an address typed into its row moves the row down with it.
TEST_F(PressesAfterValues, ADestinationsRowButtonMovesTheRowWithTheChangeSentWithIt)
{
    constexpr int32_t kAddress3 = 4317 + 3;
    constexpr int32_t kPort3 = 4417 + 3;
    // Through the JSON channel, where a port is typed as a text.
    constexpr bool json = true;
    for (const bool overWebSocket : {false, true}) {
        send(request(json, {typedItem(json, kPort3, "4003"), typedItem(json, kPort3 + 1, "4004")}), overWebSocket);
        send(request(json, {pressItem(json, 11915 + 3), typedItem(json, kPort3, "5000")}), overWebSocket);
        EXPECT_EQ(port(kPort3), 4004) << "the next row, moved up";

        send(request(json, {typedItem(json, kAddress3, "10.0.0.3")}), overWebSocket);
        send(request(json, {pressItem(json, 11815 + 3), typedItem(json, kAddress3, "10.0.0.9")}), overWebSocket);
        EXPECT_EQ(text(kAddress3), "") << "the row the \"+\" made";
        EXPECT_EQ(text(kAddress3 + 1), "10.0.0.9") << "the typed row, moved down";
    }
}


// The README's advice to a script, followed as written with curl: every
// press a number drawn with shuf, the same number only when a request is
// sent again. A request with two presses sent three times is done once; two
// scripts on one computer at once, and one script run twice at once after
// the other, have every press done.
TEST_F(PressesAfterValues, ScriptsFollowingTheReadmeHaveEveryPressDoneOnce)
{
    const std::string origin = "http://127.0.0.1:" + std::to_string(port_);
    // A run of a script inserting destinations, its request sent times times.
    const auto script = [&origin](int presses, int times) {
        std::string draw;
        std::string path = "/update-1/";
        for (int p = 0; p < presses; ++p) {
            draw += "n" + std::to_string(p) + "=$(shuf -i 1-2147483647 -n 1); ";
            path += std::to_string(11815 + p) + ",0,0,0,1,$n" + std::to_string(p) + "/";
        }
        std::string line = "(" + draw;
        for (int t = 0; t < times; ++t)
            line += "curl -s -o /dev/null --max-time 60 -H 'Origin: " + origin + "' \"" + origin + path + "\"; ";
        return line + ")";
    };
    const int64_t before = port(6998);
    run(script(2, 3));
    EXPECT_EQ(port(6998), before + 2) << "a request with two presses sent three times";
    run(script(1, 1) + " & " + script(1, 1) + " & wait");
    EXPECT_EQ(port(6998), before + 4) << "two scripts on one computer at once";
    run(script(1, 1) + "; " + script(1, 1));
    EXPECT_EQ(port(6998), before + 6) << "a script run twice at once";
}

// A JSON request's answer, and an update request's, shows the state after
// its presses: the number of destinations with the one it inserted.
TEST_F(PressesAfterValues, TheAnswerShowsTheStateAfterTheRequestsPresses)
{
    const std::string json = body(run(curl("/json-1/%7B%2211815%22:%7B%7D,%226998%22:%7B%7D%7D")));
    const std::string count = "\"value\": \"" + std::to_string(port(6998)) + "\"";
    EXPECT_NE(json.find("\"6998\": { \"enabled\": \"1\", \"active\": \"1\", " + count), std::string::npos) << json;
    const int64_t before = port(6998);
    const auto words = wordsOf(body(run(curl("/update-1/11815,0,0,0,1,77/6998,0,0,0,1/"))));
    const std::vector<std::string> texts = recordTexts(words);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(texts[1].ends_with(std::to_string(before + 1))) << "the value text of the count after the insert";
}

TEST_F(ChannelLoopback, ShortGroupCarriesThePreviousSizes)
{
    const auto words = wordsOf(body(run(curl("/update-1/11078,0,7,9,1/11078/"))));
    ASSERT_EQ(words.size(), 24u);
    EXPECT_EQ(std::vector<uint16_t>(words.begin() + 12, words.begin() + 18),
              (std::vector<uint16_t>{14, 8, 11078, 0, 7, 9}))
        << "the second group's record echoes the sizes the first group sent";
}

TEST_F(ChannelLoopback, UnknownWidgetGoesToTheErrorRecordAndTheRestIsServed)
{
    const int32_t before = ErrorReport::count();
    const auto words = wordsOf(body(run(curl("/update-1/77777,0,0,0,1/524,0,0,0,1/-3,0,0,0,1/"))));
    ASSERT_EQ(words.size(), 10u) << "no record and no end word for the unknown ids";
    EXPECT_EQ(words[2], 524);
    EXPECT_EQ(ErrorReport::count(), before + 2);
    EXPECT_EQ(ErrorReport::kind(), ErrorReport::UnknownWidget);
    EXPECT_EQ(ErrorReport::text(), "HttpServer: Got unknown widget ID: -3");
}

TEST_F(ChannelLoopback, JsonOverHttpChangesAValue)
{
    const std::string reply = run(curl("/json-1/%7B%22525%22:%7B%22new_value%22:%228090%22%7D%7D"));
    EXPECT_EQ(body(reply), "{ \"525\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"8090\", \"text\": \"Port|8090\" } }\n")
        << reply;
    EXPECT_EQ(tree_.find<PInt>(525)->value(), 8090);
    EXPECT_EQ(host_.applies.load(), 1) << "the settings are applied after the reply";
    EXPECT_TRUE(server_->settingsDirty());
}

// Every "/instance<N>/" prefix reaches the one parameter tree: a change
// acknowledged through any of them is saved.
TEST_F(ChannelLoopback, AChangeThroughAnyInstancePrefixIsMarkedForTheSave)
{
    int value = 8000;
    for (const std::string prefix : {"/instance0", "/instance2", "/instance99"}) {
        ASSERT_FALSE(server_->takeSettingsDirty());
        const std::string reply = run(curl(prefix + "/json-1/%7B%22525%22:%7B%22new_value%22:%22" +
                                           std::to_string(++value) + "%22%7D%7D"));
        EXPECT_NE(reply.find("\"value\": \"" + std::to_string(value) + "\""), std::string::npos) << reply;
        EXPECT_TRUE(server_->takeSettingsDirty()) << prefix;
    }
}

TEST_F(ChannelLoopback, UpdateOverWebSocket)
{
    const std::string script =
        "import asyncio, websockets\n"
        "async def main():\n"
        "    async with websockets.connect('ws://127.0.0.1:" + std::to_string(port_) +
        "/', origin='http://127.0.0.1:" + std::to_string(port_) + "', max_size=None, compression=None) as ws:\n"
        "        await ws.send('/update-1/')\n"
        "        print((await ws.recv()).hex())\n"
        "        await ws.send('/update-1/10051,0,0,0,1/')\n"
        "        print((await ws.recv()).hex())\n"
        "        await ws.send('/json-1/{}')\n"
        "        print(repr(await ws.recv()))\n"
        "asyncio.run(main())\n";
    const std::string out = run("/usr/bin/python3 -c \"" + script + "\" 2>&1");
    EXPECT_EQ(out, "0000\n"
                   "0000" "1900" "0300" "4327" "0000" "0100" "0100" "0f27\n"
                   "'{  }\\n'\n")
        << out;
}

// A new session that takes an ended session's slots starts afresh: its first
// typing of a key is taken even when the ended session typed the same text.
TEST_F(ChannelLoopback, ANewSessionsFirstTypedKeyRepeatsNothingOfTheSessionItReplaced)
{
    const auto newSession = [this] {
        const std::string page = run(curl("/st"));
        const std::size_t at = page.find("left/?");
        return at == std::string::npos ? std::string("none") : page.substr(at + 6, page.find('"', at) - at - 6);
    };
    const auto typedKey = [this] {
        char out[1100];
        return std::string(tree_.find<PString>(11286)->valueText(out));
    };
    const std::string typing = "11286,0,0,0,0,0,97,98,99/"; // "abc"
    const std::string first = newSession();
    run(curl("/update" + first + "/" + typing));
    ASSERT_EQ(typedKey(), "abc");
    ASSERT_TRUE(tree_.find<PString>(11286)->setValue("")); // taken into use by a press
    // Twelve more sessions in use, then one more takes the first one's place.
    for (int i = 1; i < 13; ++i) run(curl("/update" + newSession() + "/"));
    const std::string next = newSession();
    EXPECT_TRUE(run(curl("/update" + first + "/")).starts_with("HTTP/1.0 409")) << "the first session has ended";
    run(curl("/update" + next + "/" + typing));
    EXPECT_EQ(typedKey(), "abc");
}

// A standard client takes every JSON reply as a valid UTF-8 text and as JSON,
// whatever bytes the request or a stored text held.
TEST_F(ChannelLoopback, JsonRepliesReachAStandardClientAsValidJson)
{
    ASSERT_TRUE(tree_.find<PString>(4317)->setValue("a\"b\\c \xff"));
    const std::string script = "import asyncio, json, websockets\n"
                               "async def main():\n"
                               "    async with websockets.connect('ws://127.0.0.1:" +
                               std::to_string(port_) +
                               "/', origin='http://127.0.0.1:" + std::to_string(port_) + "', compression=None) as ws:\n"
                               "        for request in ['/json-1/%7B%225%22:%7B%22z%FF%22:%221%22%7D%7D',\n"
                               "                        '/json-1/{\"4317\":{}}']:\n"
                               "            await ws.send(request)\n"
                               "            reply = await ws.recv()\n"
                               "            d = json.loads(reply.split('\\n')[0])\n"
                               "            print(type(reply).__name__, ascii(d.get('UNKNOWN_KEY_RECEIVED')),\n"
                               "                  ascii(d.get('4317', {}).get('value')))\n"
                               "asyncio.run(main())\n";
    const std::string out = run("/usr/bin/python3 - 2>&1 <<'EOF'\n" + script + "EOF\n");
    EXPECT_EQ(out, "str 'z\\xff' None\n"
                   "str None 'a\"b\\\\c \\xff'\n")
        << out;
}

} // namespace
