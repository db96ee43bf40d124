/*
 * Checks a bus that picks listeners by the C++ type of the message and calls them before
 * SendMessage returns. Listeners get the sender's pointer and a reference to the sender's own
 * message, so they can change it. Several tests alter the list of listeners while a send is under
 * way, from inside a listener or from another thread. The fixture's calls vector records who ran
 * and in what order.
 */
#include "core/message_bus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

struct TextMessage {
    std::string text;
};
struct OtherMessage {
    int value = 0;
};

// Each test has a bus of its own; the default manager is the same class.
class MessageBusTest : public ::testing::Test {
  protected:
    TMessageManager bus;
    std::vector<std::string> calls;
};

TEST_F(MessageBusTest, DeliversToSubscribersOfExactlyThatTypeInOrder) {
    bus.SubscribeToMessage<TextMessage>([&](TObject*, TextMessage& m) { calls.push_back("a:" + m.text); });
    bus.SubscribeToMessage<OtherMessage>(
        [&](TObject*, OtherMessage& m) { calls.push_back(std::to_string(m.value)); });
    bus.SubscribeToMessage<TextMessage>([&](TObject*, TextMessage& m) {
        calls.push_back("b:" + m.text);
        m.text = "changed";  // listeners work on the sender's message
    });
    TextMessage msg{"hi"};
    bus.SendMessage<TextMessage>(nullptr, msg);
    EXPECT_EQ(calls, (std::vector<std::string>{"a:hi", "b:hi"}));
    EXPECT_EQ(msg.text, "changed");
    EXPECT_EQ(bus.SubscriberCount<TextMessage>(), 2u);
    EXPECT_EQ(bus.SubscriberCount<OtherMessage>(), 1u);
    // A type without subscribers counts as 0 and is no error.
    EXPECT_EQ(bus.SubscriberCount<int>(), 0u);
}

TEST_F(MessageBusTest, SenderIsPassedThrough) {
    // A marker that is not null and is never dereferenced. Finding null afterwards proves that the
    // listener ran and received the sender.
    TObject* seen = reinterpret_cast<TObject*>(1);
    bus.SubscribeToMessage<OtherMessage>([&](TObject* sender, OtherMessage&) { seen = sender; });
    OtherMessage m;
    bus.SendMessage(nullptr, m);
    EXPECT_EQ(seen, nullptr);
}

TEST_F(MessageBusTest, ListenerMayUnsubscribeItselfOrALaterOne) {
    // The listener captures these by reference, because the ids are known only after the
    // subscribing calls return.
    TMessageManager::TListenerId self = 0, later = 0;
    self = bus.SubscribeToMessage<TextMessage>([&](TObject*, TextMessage&) {
        calls.push_back("self");
        bus.Unsubscribe(self);
        bus.Unsubscribe(later);
    });
    later = bus.SubscribeToMessage<TextMessage>([&](TObject*, TextMessage&) { calls.push_back("later"); });
    TextMessage m;
    // later was subscribed when this send began and is still skipped, since self removes it first.
    // The second send finds nobody.
    bus.SendMessage(nullptr, m);
    bus.SendMessage(nullptr, m);
    EXPECT_EQ(calls, std::vector<std::string>{"self"});
    EXPECT_EQ(bus.SubscriberCount<TextMessage>(), 0u);
    bus.Unsubscribe(self);  // again: ignored
    bus.Unsubscribe(12345);
}

TEST_F(MessageBusTest, ListenerMaySubscribeAndSendInTurn) {
    bus.SubscribeToMessage<TextMessage>([&](TObject*, TextMessage&) {
        OtherMessage inner{5};
        // Sends while another delivery is running. A bus that held a plain lock while calling its
        // listeners would deadlock here.
        bus.SendMessage(nullptr, inner);
        // True during the first send alone. In the second the count is 2, so no further listener
        // is added.
        if (bus.SubscriberCount<TextMessage>() == 1)
            bus.SubscribeToMessage<TextMessage>([&](TObject*, TextMessage&) { calls.push_back("added"); });
    });
    bus.SubscribeToMessage<OtherMessage>(
        [&](TObject*, OtherMessage& m) { calls.push_back(std::to_string(m.value)); });
    TextMessage m;
    bus.SendMessage(nullptr, m);  // the listener added during the send waits for the next one
    EXPECT_EQ(calls, std::vector<std::string>{"5"});
    bus.SendMessage(nullptr, m);
    EXPECT_EQ(calls, (std::vector<std::string>{"5", "5", "added"}));
}

TEST_F(MessageBusTest, SendsFromSeveralThreadsWhileSubscribing) {
    std::atomic<int> delivered{0};
    // The counter is atomic because the listener runs on four sending threads at once.
    bus.SubscribeToMessage<OtherMessage>([&](TObject*, OtherMessage& m) { delivered += m.value; });
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                OtherMessage m{1};
                bus.SendMessage(nullptr, m);
            }
        });
    // Changes the list again and again while the senders read it; the counting listener must
    // neither miss a message nor get one twice.
    for (int i = 0; i < 100; ++i)
        bus.Unsubscribe(bus.SubscribeToMessage<OtherMessage>([](TObject*, OtherMessage&) {}));
    for (auto& t : senders) t.join();
    // 4 threads send 500 messages of value 1 each, so the sum is the number of deliveries.
    EXPECT_EQ(delivered.load(), 2000);
}

TEST(MessageBusDefaultTest, DefaultManagerIsOneForTheProcess) {
    // Equal addresses show that repeated calls return one shared object and not a copy.
    EXPECT_EQ(&TMessageManager::DefaultManager(), &TMessageManager::DefaultManager());
}

}  // namespace
