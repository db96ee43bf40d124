// Sockets, contexts and certificates against real ZeroMQ peers on loopback ports of their own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "router_peer.h"
#include "transport/zmq_certificate.h"
#include "transport/zmq_error.h"
#include "transport/zmq_socket.h"

namespace fs = std::filesystem;

namespace {

// A DEALER of ours connected to a raw ROUTER peer; the peer learns our identity from a first message.
struct DealerAndPeer {
    // The dealer is built from the context, so the context must be declared before it. Members are
    // destroyed in reverse order: the dealer closes first, then its context, and the peer goes
    // last.
    TRouterPeer peer;
    TZContext context;
    TZSocket dealer{context, TZSocketType::Dealer};
    DealerAndPeer() { dealer.Connect(peer.Endpoint()); }
};

// Takes the frames in wire order and pushes them backwards, because a push adds at the front: for
// {"x", "yz"} it pushes "yz" and then "x", which leaves "x" first.
std::unique_ptr<TZMessage> Message(std::initializer_list<std::string> wire) {
    auto m = std::make_unique<TZMessage>();
    for (auto it = std::rbegin(wire); it != std::rend(wire); ++it) m->PushString(*it);
    return m;
}

class TempDir {
  public:
    TempDir() {
        // mkdtemp writes the chosen name over the six X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/transport_test_XXXXXX";
        FPath = mkdtemp(pattern);
    }
    ~TempDir() {
        // The error_code overload reports a failed cleanup without throwing, which matters in a
        // destructor.
        std::error_code ec;
        fs::remove_all(FPath, ec);
    }
    std::string File(const std::string& name) const { return (fs::path(FPath) / name).string(); }

  private:
    std::string FPath;
};

}  // namespace

TEST(ZSocketWire, OneFrameGoesOutWithItsHashAndAChangedHashIsRefused) {
    DealerAndPeer p;
    auto m = Message({"abc"});
    ASSERT_TRUE(p.dealer.Send(m));
    // Send takes the message by reference and leaves the caller's pointer null.
    EXPECT_EQ(m, nullptr);
    auto parts = p.peer.Receive();
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 3u);  // identity added by the ROUTER, then the two parts on the wire
    EXPECT_EQ((*parts)[1], "abc");
    EXPECT_EQ((*parts)[2], Le32(TMurmurHash2A::Hash("abc", 3)));
    // A ROUTER addresses its peers by identity, so the raw peer can only write back once it has
    // this value from a received message.
    const std::string identity = (*parts)[0];

    // A good hash is accepted, a changed byte of it refused.
    for (bool corrupt : {false, true}) {
        std::string hash = Le32(TMurmurHash2A::Hash("abc", 3));
        // Flipping one bit keeps the part at 4 bytes, so the refusal comes from the value and not
        // from the length check exercised further down.
        if (corrupt) hash[2] ^= 0x01;
        p.peer.SendRaw({identity, "abc", hash});
        // A bad message still makes the socket readable. It is refused only in Receive, which
        // consumes it and returns null, so the next message can be read normally.
        ASSERT_EQ(p.dealer.Poll(TZSocketPoll::Input, 3000), TZSocketPollResult::Available);
        auto received = p.dealer.Receive();
        if (corrupt) {
            EXPECT_EQ(received, nullptr);
        } else {
            ASSERT_NE(received, nullptr);
            // The hash part has been checked and removed by now, leaving only the payload frame.
            EXPECT_EQ(received->FrameCount(), 1);
            EXPECT_EQ(received->PopString(), "abc");
        }
    }
    // A last part that is not 4 bytes long is refused too.
    p.peer.SendRaw({identity, "abc", "12345"});
    ASSERT_EQ(p.dealer.Poll(TZSocketPoll::Input, 3000), TZSocketPollResult::Available);
    EXPECT_EQ(p.dealer.Receive(), nullptr);
}

TEST(ZSocketWire, RouterIdentityStaysOutsideTheHashOnBothSides) {
    TZContext context;
    TZSocket router(context, TZSocketType::Router);
    int port = router.Bind("tcp://127.0.0.1:*");
    ASSERT_GT(port, 0);
    void* ctx = zmq_ctx_new();  // a raw DEALER peer
    void* d = zmq_socket(ctx, ZMQ_DEALER);
    ASSERT_EQ(zmq_connect(d, ("tcp://127.0.0.1:" + std::to_string(port)).c_str()), 0);
    TWireParts out = {"x", "yz"};
    // The hash covers "x" and "yz" alone. The identity is added by the receiving ROUTER, so the
    // sender could not have included it.
    std::string hash = Le32(HashParts(out, 0, 2));
    zmq_send(d, "x", 1, ZMQ_SNDMORE);
    zmq_send(d, "yz", 2, ZMQ_SNDMORE);
    zmq_send(d, hash.data(), 4, 0);

    ASSERT_EQ(router.Poll(TZSocketPoll::Input, 3000), TZSocketPollResult::Available);
    auto received = router.Receive();
    ASSERT_NE(received, nullptr);
    // Three frames are the identity, "x" and "yz"; the hash is not handed to the caller.
    ASSERT_EQ(received->FrameCount(), 3);
    auto identity = received->Pop();
    EXPECT_EQ(received->PopString(), "x");
    EXPECT_EQ(received->PopString(), "yz");

    auto reply = std::make_unique<TZMessage>();
    reply->PushString("z");
    // The identity is pushed after the body so that it ends up in front, where a ROUTER looks for
    // the address of the recipient.
    reply->Push(identity);
    ASSERT_TRUE(router.Send(reply));
    char buf[16];
    // The ROUTER strips the identity when sending, so the raw DEALER sees just two parts: the
    // one-byte body and then its hash.
    int n = zmq_recv(d, buf, sizeof buf, 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(buf[0], 'z');
    n = zmq_recv(d, buf, sizeof buf, 0);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(std::string(buf, 4), Le32(TMurmurHash2A::Hash("z", 1)));
    // With no linger, unsent messages cannot hold up the shutdown. The socket has to be closed
    // before zmq_ctx_term, which blocks while the context still has open sockets.
    int linger = 0;
    zmq_setsockopt(d, ZMQ_LINGER, &linger, sizeof linger);
    zmq_close(d);
    zmq_ctx_term(ctx);
}

TEST(ZSocketWire, EmptyMessageIsNotSent) {
    DealerAndPeer p;
    auto m = std::make_unique<TZMessage>();
    // The message is consumed even though nothing is sent, so a caller cannot retry with the same
    // pointer.
    EXPECT_FALSE(p.dealer.Send(m));
    EXPECT_EQ(m, nullptr);
    EXPECT_FALSE(p.peer.Receive(100));
}

TEST(ZSocketBind, WildcardTakesTheFirstFreePortFromTheDynamicRange) {
    TZContext context;
    TZSocket a(context, TZSocketType::Router);
    TZSocket b(context, TZSocketType::Router);
    int first = a.Bind("tcp://127.0.0.1:*");
    int second = b.Bind("tcp://127.0.0.1:*");
    for (int port : {first, second}) {
        EXPECT_GE(port, 49152);
        EXPECT_LE(port, 65535);
    }
    EXPECT_NE(second, first);  // the first one is taken now (other processes may free lower ones meanwhile)

    TZSocket c(context, TZSocketType::Router);
    struct Case {
        std::string endpoint;
        int expected;
    };
    // Bind returns -1 on failure and 0 for a bound endpoint without a port, so 0 must not be read
    // as an error. All cases share one socket: the last one also shows that failed binds leave it
    // usable.
    std::vector<Case> cases = {
        {"tcp://127.0.0.1:" + std::to_string(first), -1},  // taken
        {"tcp://127.0.0.1:notaport", -1},
        {"bogus://x", -1},
        {"inproc://socket-test", 0},  // bound; no port number in it
    };
    for (const Case& t : cases) EXPECT_EQ(c.Bind(t.endpoint), t.expected) << t.endpoint;
}

TEST(ZSocketBind, ConcreteEndpointReturnsItsPortAndClosedSocketsRefuse) {
    TZContext context;
    TZSocket probe(context, TZSocketType::Router);
    int port = probe.Bind("tcp://127.0.0.1:*");
    ASSERT_GT(port, 0);
    std::string endpoint = "tcp://127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(probe.Unbind(endpoint));
    // Once freed, the socket answers calls such as Disconnect with false instead of throwing.
    probe.Free(context);
    EXPECT_FALSE(probe.IsOpen());
    EXPECT_FALSE(probe.Disconnect(endpoint));

    TZSocket s(context, TZSocketType::Router);
    int bound = -1;
    // Each failed attempt gives -1 and is tried again; the first other result ends the wait and
    // stays in bound for the check below.
    ASSERT_TRUE(WaitUntil([&] { return (bound = s.Bind(endpoint)) != -1; }));  // the port is released soon
    EXPECT_EQ(bound, port);
}

TEST(ZContext, ShadowSharesTheContextForInprocSockets) {
    TZContext context;
    auto shadow = context.Shadow();
    ASSERT_NE(shadow, nullptr);
    EXPECT_TRUE(shadow->IsShadow());
    TZSocket push(context, TZSocketType::Push);
    ASSERT_EQ(push.Bind("inproc://shadow-test"), 0);
    // An inproc endpoint is visible only within one context, so this pair can exchange a message
    // only if the shadow really wraps the original.
    TZSocket pull(*shadow, TZSocketType::Pull);
    ASSERT_TRUE(pull.Connect("inproc://shadow-test"));
    auto m = Message({"over inproc"});
    ASSERT_TRUE(push.Send(m));
    ASSERT_EQ(pull.Poll(TZSocketPoll::Input, 3000), TZSocketPollResult::Available);
    auto received = pull.Receive();
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->PopString(), "over inproc");
    // The pull socket was made on the shadow, so it is closed through the shadow and before the
    // shadow is destroyed.
    pull.Free(*shadow);
    shadow.reset();  // the original context still works and terminates on destruction
}

TEST(ZCertificate, SaveWritesBothFilesAndLoadReadsThemBack) {
    TempDir dir;
    TZCertificate original;
    // CURVE keys are 32 bytes, and Z85 text uses five characters for every four bytes: 32 / 4 * 5
    // = 40.
    ASSERT_EQ(original.PublicTxt().size(), 40u);
    ASSERT_NE(original.PublicTxt(), std::string(40, '0'));
    std::string file = dir.File("cert");
    original.Save(file);

    struct stat st {};
    ASSERT_EQ(stat((file + "_secret").c_str(), &st), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream pub(file);
    std::string publicText((std::istreambuf_iterator<char>(pub)), {});
    EXPECT_EQ(publicText.find("secret-key"), std::string::npos);
    EXPECT_NE(publicText.find(original.PublicTxt()), std::string::npos);

    TZCertificate loaded(file);  // reads the secret file
    EXPECT_EQ(loaded.PublicTxt(), original.PublicTxt());
    EXPECT_EQ(loaded.SecretTxt(), original.SecretTxt());
    EXPECT_EQ(loaded.PublicKey(), original.PublicKey());
    EXPECT_EQ(loaded.SecretKey(), original.SecretKey());

    // Without the secret file, loading falls back to the public one, which yields a certificate
    // with only half of the pair.
    fs::remove(file + "_secret");
    TZCertificate publicOnly(file);
    EXPECT_EQ(publicOnly.PublicTxt(), original.PublicTxt());
    EXPECT_EQ(publicOnly.SecretTxt(), std::string(40, '0'));
    EXPECT_EQ(publicOnly.SecretKey(), TZCurveKey{});
    // A socket never runs with an all-zero secret key.
    EXPECT_FALSE(publicOnly.HasSecretKey());
    EXPECT_TRUE(loaded.HasSecretKey());
    TZContext context;
    TZSocket server(context, TZSocketType::Router);
    EXPECT_THROW(publicOnly.Apply(server), EZMQError);
}

TEST(ZCertificate, FilesWithoutAUsablePublicKeyAreRefused) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string content;  // empty: no file at all
    };
    std::vector<Case> cases = {
        {"39 characters", R"({"curve":{"public-key":")" + std::string(39, 'a') + R"("}})"},
        {"no file", ""},
        {"not JSON", "{curve:"},
        {"curve not an object", R"({"curve":"x"})"},
        {"key not a string", R"({"curve":{"public-key":42}})"},
    };
    for (const Case& c : cases) {
        // The index comes from the element's address, so c must stay a reference into the vector;
        // a copy would give a meaningless difference.
        std::string file = dir.File(std::string("c_") + std::to_string(&c - cases.data()));
        // The temporary stream is closed at the end of the statement, so the content is on disk
        // before the certificate is read.
        if (!c.content.empty()) std::ofstream(file) << c.content;
        try {
            TZCertificate cert(file);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const EZMQError& e) {
            // Every cause gives the same text, so callers cannot tell a missing file from a
            // malformed one.
            EXPECT_EQ(std::string(e.what()), "Unable to load certificate from file " + file + ".") << c.name;
        }
    }
}

TEST(ZCertificate, AppliedKeysCarryAnEncryptedExchange) {
    TZContext context;
    TZCertificate serverCert;
    TZSocket server(context, TZSocketType::Router);
    // libzmq applies security options to later binds and connects, so the keys and the server role
    // are set before Bind.
    serverCert.Apply(server);
    ASSERT_TRUE(server.SetIsCurveServer(true));
    int port = server.Bind("tcp://127.0.0.1:*");
    ASSERT_GT(port, 0);

    TZCertificate clientCert;
    TZSocket client(context, TZSocketType::Dealer);
    clientCert.Apply(client);
    // The client needs the server's public key in addition to its own pair, and needs it before
    // Connect.
    ASSERT_TRUE(client.SetCurveServerKey(serverCert.PublicTxt()));
    ASSERT_TRUE(client.Connect("tcp://127.0.0.1:" + std::to_string(port)));
    auto m = Message({"secret"});
    ASSERT_TRUE(client.Send(m));
    ASSERT_EQ(server.Poll(TZSocketPoll::Input, 3000), TZSocketPollResult::Available);
    auto received = server.Receive();
    ASSERT_NE(received, nullptr);
    received->Pop();
    EXPECT_EQ(received->PopString(), "secret");
    // A key of the wrong length raises an exception rather than returning false.
    EXPECT_THROW(client.SetCurveServerKey(std::string(39, 'a')), EZMQAssertion);
}
