/*
 * Checks the address helpers of tnw, first as plain text functions and then on lists of local
 * addresses. The text helpers split at dots and work on the fourth part, and GetRange and GetAll
 * build ranges of 254 addresses from that. The list tests replace the address source, which is
 * shared by the whole process, so the fixture puts the system's own back after each test. The last
 * test relies on that, as it asks the real machine.
 */
#include "log/net_utils.h"

#include <gtest/gtest.h>

#include "core/classes.h"

namespace {

// Local addresses given by the test instead of the system.
class FakeAddresses : public ::testing::Test {
  protected:
    // The lambda keeps its own copy of the list, so it stays valid after Use returns and gives the
    // same answer on each call.
    void Use(std::vector<std::string> addresses) {
        tnw::SetAddressSource([addresses] { return addresses; });
    }
    void TearDown() override { tnw::SetAddressSource(nullptr); }
};

TEST(NetUtils, AddressTexts) {
    const struct {
        const char* ip;
        const char* dot0;
        const char* chopLast;
        bool isRange;
    } cases[] = {
        {"192.168.1.23", "192.168.1.0", "192.168.1", false},
        {"10.0.0.0", "10.0.0.0", "10.0.0", true},
        {"10.1.2.0", "10.1.2.0", "10.1.2", true},
        {"10.1.2.10", "10.1.2.0", "10.1.2", false},
        {"1.2.3.4.5", "1.2.3.0.5", "1.2.3.5", false},  // split at every dot, only the fourth part changes
        {"a..b.", "a..b.0", "a..b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tnw::dot0(c.ip), c.dot0) << c.ip;
        EXPECT_EQ(tnw::ChopLast(c.ip), c.chopLast) << c.ip;
        EXPECT_EQ(tnw::IsRange(c.ip), c.isRange) << c.ip;
    }
    // Only the ending ".0" counts, dot included, and the rest is not checked for being an address.
    EXPECT_FALSE(tnw::IsRange(""));
    EXPECT_FALSE(tnw::IsRange("0"));
    EXPECT_TRUE(tnw::IsRange(".0"));
}

TEST(NetUtils, FewerThanFourPartsRaiseAListIndexError) {
    // The fourth part has index 3. "10.1.2" ends at index 2, and an IPv6 address without dots is a
    // single part.
    for (const char* ip : {"", "10.1.2", "fe80::1", "::1"}) {
        EXPECT_THROW(tnw::dot0(ip), EListError) << ip;
        EXPECT_THROW(tnw::ChopLast(ip), EListError) << ip;
        EXPECT_THROW(tnw::GetRange(ip), EListError) << ip;
    }
    try {
        tnw::dot0("10.1.2");
        FAIL();
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (3)");
    }
}

TEST(NetUtils, DottedQuads) {
    // Leading zeros are accepted as long as the part has at most three digits.
    for (const char* ip : {"0.0.0.0", "10.1.2.3", "255.255.255.255", "192.168.001.010"})
        EXPECT_TRUE(tnw::IsDottedQuad(ip)) << ip;
    for (const char* ip :
         {"", "10.1.2", "10.1.2.3.4", "256.1.1.1", "1..2.3", "a.b.c.d", "fe80::1", "1.2.3.1234"})
        EXPECT_FALSE(tnw::IsDottedQuad(ip)) << ip;
}

TEST(NetUtils, RangeHasTheAddressesOneTo254) {
    const auto range = tnw::GetRange("192.168.7.0");
    ASSERT_EQ(range->Count(), 254);
    EXPECT_EQ((*range)[0], "192.168.7.1");
    EXPECT_EQ((*range)[253], "192.168.7.254");
    EXPECT_EQ(range->IndexOf("192.168.7.0"), -1);
    EXPECT_EQ(range->IndexOf("192.168.7.255"), -1);
}

TEST_F(FakeAddresses, LocalAddressesLeaveOutLoopbackAndEmpty) {
    Use({"127.0.0.1", "192.168.1.23", "", "0.0.0.0", "::1", "fe80::1c2d", "10.0.0.7"});
    EXPECT_EQ(tnw::getips(false)->ToVector(),
              (std::vector<std::string>{"192.168.1.23", "fe80::1c2d", "10.0.0.7"}));
    // Made into ranges, an IPv6 address has no place.
    EXPECT_EQ(tnw::getips(true)->ToVector(), (std::vector<std::string>{"192.168.1.0", "10.0.0.0"}));
    // GetIPNew gives the source's list unfiltered, all seven entries.
    EXPECT_EQ(tnw::GetIPNew()->Count(), 7);
}

TEST_F(FakeAddresses, GetAllTurnsEveryAddressIntoItsRange) {
    Use({"192.168.1.23", "fe80::1c2d", "10.0.0.7"});
    TStringList all;
    all.Add("kept");
    tnw::GetAll(true, all);
    // GetAll appends, so "kept" stays at 0, the first range fills 1 to 254 and the second 255 to
    // 508.
    ASSERT_EQ(all.Count(), 1 + 2 * 254);
    EXPECT_EQ(all[0], "kept");
    EXPECT_EQ(all[1], "192.168.1.1");
    EXPECT_EQ(all[254], "192.168.1.254");
    EXPECT_EQ(all[255], "10.0.0.1");
    EXPECT_EQ(all[508], "10.0.0.254");

    // Without dot0 the addresses themselves; one that already names a range gives its range.
    Use({"192.168.1.23", "fe80::1c2d", "10.0.0.0"});
    TStringList plain;
    tnw::GetAll(false, plain);
    // One plain address and one range of 254; the IPv6 address is dropped here too.
    ASSERT_EQ(plain.Count(), 1 + 254);
    EXPECT_EQ(plain[0], "192.168.1.23");
    EXPECT_EQ(plain[1], "10.0.0.1");
}

TEST(NetUtils, SystemFacts) {
    // Whatever the machine has: every address the stack lists is a textual IPv4 or IPv6 address.
    for (const std::string& ip : tnw::GetIPNew()->ToVector())
        EXPECT_TRUE(tnw::IsDottedQuad(ip) || ip.find(':') != std::string::npos) << ip;
    EXPECT_FALSE(tnw::GetHostName().empty());
}

}  // namespace
