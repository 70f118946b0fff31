/*
 * Checks the texts BeforeTestViewModel shows before a measurement: one row per environment check
 * with a good/bad flag, a details text of paragraphs for failed checks, the connection line, and
 * the announcement. The fixture sets both the shared language and the text catalogue to Polish and
 * restores the saved language afterwards, so exact Polish output can be compared. Catalogue texts
 * are fetched through T rather than copied. good() is a passing baseline that each case spoils in
 * one way.
 */
#include <gtest/gtest.h>

#include "host/DeviceInfoHelper.h"
#include "platform/LanguageTexts.h"
#include "records/CertificationDataItem.h"
#include "session/BeforeTestViewModel.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark {
namespace {

using VM = BeforeTestViewModel;

// Resolves a catalogue key in the language the fixture selected.
std::string T(const std::string& key) { return DeviceInfoHelper::getLanguageText(key); }

class BeforeTestTexts : public ::testing::Test {
protected:
    void SetUp() override {
        auto& g = ProgramGlobalVars::sharedInstance();
        // saved_ keeps the previous language so TearDown can restore both the global value and the
        // catalogue.
        saved_ = g.lang.get();
        g.lang.set("pl");
        texts::setCurrentLanguage("pl");
    }
    void TearDown() override {
        ProgramGlobalVars::sharedInstance().lang.set(saved_);
        texts::setCurrentLanguage(saved_);
    }

    // Wired gigabit, idle, no VPN: a correct measurement.
    static CertificationDataItem good() {
        CertificationDataItem c;
        c.interfaceID = "eth0";
        // The cases treat type 6 as wired and 71 as Wi-Fi.
        c.interfaceType = 6;
        // Exactly 1 Gb/s. The slow-Ethernet case fails at 999,999,999, so this speed is the lowest
        // one that passes.
        c.interfaceSpeed = 1'000'000'000;
        c.avgCpuUsage = 5.5;
        // Well under 1 Mb/s in each direction, so the traffic row prints 0 Mb/s. An upload of
        // 1,000,000 already fails.
        c.avgBackgroundTrafficDown = 1000;
        c.avgBackgroundTrafficUp = 2000;
        c.vpnActive = 0;
        c.fullDuplex = true;
        return c;
    }

private:
    std::string saved_;
};

// Keeps only each row's good flag, in row order, for comparison with the expected vectors.
std::vector<bool> icons(const std::vector<UserHintRow>& rows) {
    std::vector<bool> out;
    for (const auto& r : rows) out.push_back(r.good);
    return out;
}

TEST_F(BeforeTestTexts, RowsOfACorrectMeasurementAreAllGoodAndExact) {
    const auto c = good();
    ASSERT_TRUE(c.isCorrectMeasurement());
    const auto rows = VM::userHintRows(c);
    // Rows in order: link, CPU, traffic, VPN, power, verdict.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].text, "Połączenie: kablowe 1000 Mb/s");
    // CPU usage is printed with two decimals.
    EXPECT_EQ(rows[1].text, "Obciążenie procesora: 5.50%");
    EXPECT_EQ(rows[2].text, "Wykorzystanie łącza: 0 Mb/s");
    EXPECT_EQ(rows[3].text, "Połączenie VPN: nieaktywne");
    EXPECT_EQ(rows[4].text, T("PodlaczoneZasilanieAC"));
    EXPECT_EQ(rows[5].text, T("WarunkiPoprawnegoPomiaru"));
    EXPECT_EQ(icons(rows), std::vector<bool>(6, true));
    // With every check passed, no details are offered and the text is empty.
    EXPECT_FALSE(VM::detailsAvailable(c));
    EXPECT_EQ(VM::userHintsDetailsText(c), "");
    EXPECT_EQ(VM::userHintsTitle(), T("InformacjeSrodowiskoPomiarowe"));
}

TEST_F(BeforeTestTexts, EachFailedCheckMarksItsRowAndTheVerdict) {
    struct Case {
        const char* what;
        void (*spoil)(CertificationDataItem&);
        std::vector<bool> icons;  // link, cpu, traffic, vpn, power, verdict
    };
    const Case cases[] = {
        {"slow Ethernet", [](auto& c) { c.interfaceSpeed = 999'999'999; }, {0, 1, 1, 1, 1, 0}},
        {"Wi-Fi at any speed", [](auto& c) { c.interfaceType = 71; c.interfaceSpeed = 2'400'000'000; }, {0, 1, 1, 1, 1, 0}},
        {"busy processor", [](auto& c) { c.avgCpuUsage = 20.0; }, {1, 0, 1, 1, 1, 0}},
        {"background traffic", [](auto& c) { c.avgBackgroundTrafficUp = 1'000'000; }, {1, 1, 0, 1, 1, 0}},
        {"VPN", [](auto& c) { c.vpnActive = 1; }, {1, 1, 1, 0, 1, 0}},
        {"battery", [](auto& c) { c.powerStatus = false; }, {1, 1, 1, 1, 0, 0}},
        // Duplex and virtualisation have no row: only the verdict shows them.
        {"half duplex", [](auto& c) { c.fullDuplex = false; }, {1, 1, 1, 1, 1, 0}},
        {"virtual machine", [](auto& c) { c.virtualization = true; }, {1, 1, 1, 1, 1, 0}},
    };
    for (const auto& k : cases) {
        auto c = good();
        k.spoil(c);
        // Only the spoiled check's row and the verdict turn bad, and every failure makes details
        // available.
        EXPECT_EQ(icons(VM::userHintRows(c)), k.icons) << k.what;
        EXPECT_TRUE(VM::detailsAvailable(c)) << k.what;
        EXPECT_FALSE(VM::userHintsDetailsText(c).empty()) << k.what;
    }
}

TEST_F(BeforeTestTexts, RowsOfAResetRecordShowTheNotMeasuredValues) {
    const auto rows = VM::userHintRows(CertificationDataItem());
    EXPECT_EQ(rows[0].text, "Połączenie: nieznane 0 Mb/s");
    EXPECT_EQ(rows[1].text, "Obciążenie procesora: -1.00%");
    EXPECT_EQ(rows[2].text, "Wykorzystanie łącza: 0 Mb/s");
    EXPECT_EQ(rows[3].text, "Połączenie VPN: aktywne");  // not examined is not "no VPN"
    // On a reset record only the power row passes. Every other check fails, including the verdict.
    EXPECT_EQ(icons(rows), (std::vector<bool>{0, 0, 0, 0, 1, 0}));
}

TEST_F(BeforeTestTexts, DetailsOfAResetRecordInOrder) {
    // The type name of -1 is the interface helper's own.
    const std::string expected = T("PomiarInformacja2") + " " + DeviceInfoHelper::typeIntToString(-1) + ".\n\n" +
                                 T("PomiarInformacja5") + " .\n\n" +  //
                                 T("PomiarInformacja7Txt1") + " -1.00%. " + T("PomiarInformacja7Txt2") + "\n\n" +
                                 T("PomiarInformacja9Txt4") + "\n\n";
    // A reset record gives four paragraphs, each followed by a blank line: link type, VPN with an
    // empty tunnel name, CPU, and unmeasured traffic.
    const std::string got = VM::userHintsDetailsText(CertificationDataItem());
    EXPECT_EQ(got, expected);
}

TEST_F(BeforeTestTexts, DetailsForWifiNameItAndSkipDuplex) {
    auto c = good();
    c.interfaceType = 71;
    c.interfaceSpeed = 300'000'000;
    c.fullDuplex = false;
    // For Wi-Fi only the type paragraph appears. The low speed and half duplex add nothing, though
    // they do on Ethernet.
    EXPECT_EQ(VM::userHintsDetailsText(c), T("PomiarInformacja2") + " Wi-Fi.\n\n");
}

TEST_F(BeforeTestTexts, DetailsForVpnNameTheTunnel) {
    auto c = good();
    c.vpnActive = 1;
    c.VPNInterfaceInfo = "wg0";
    // The VPN paragraph names VPNInterfaceInfo.
    EXPECT_EQ(VM::userHintsDetailsText(c), T("PomiarInformacja5") + " wg0.\n\n");
}

TEST_F(BeforeTestTexts, DetailsForSlowHalfDuplexEthernet) {
    auto c = good();
    c.interfaceSpeed = 100'000'000;
    c.fullDuplex = false;
    // 100,000,000 b/s prints as 100 Mb/s, and half duplex gets its own paragraph after it.
    EXPECT_EQ(VM::userHintsDetailsText(c),
              T("PomiarInformacja1") + " 100 Mb/s.\n\n" + T("PomiarInformacja6") + " half-duplex.\n\n");
}

TEST_F(BeforeTestTexts, TrafficParagraph) {
    auto c = good();
    c.avgBackgroundTrafficDown = 2'500'000;
    c.avgBackgroundTrafficUp = -1;  // one direction unmeasured still shows both figures
    // 2,500,000 b/s prints as 2.50 Mb/s. The -1 upload, divided by a million, rounds to -0.00.
    EXPECT_EQ(VM::userHintsDetailsText(c), T("PomiarInformacja9Txt1") + " 2.50 Mb/s " + T("PomiarInformacja9Txt2") +
                                               " -0.00 Mb/s " + T("PomiarInformacja9Txt3") + "\n\n");
    c.avgBackgroundTrafficDown = -1;
    // An unmeasured download replaces both figures with the not-measured paragraph, whatever the
    // upload is.
    EXPECT_EQ(VM::userHintsDetailsText(c), T("PomiarInformacja9Txt4") + "\n\n");
}

TEST_F(BeforeTestTexts, OtherParagraphs) {
    auto c = good();
    c.virtualization = true;
    c.powerStatus = false;
    c.avgCpuUsage = 57.126;
    // 57.126 rounds to 57.13. The paragraphs come in the order of keys 4, 7 and 8.
    EXPECT_EQ(VM::userHintsDetailsText(c), T("PomiarInformacja4") + ".\n\n" + T("PomiarInformacja7Txt1") +
                                               " 57.13%. " + T("PomiarInformacja7Txt2") + "\n\n" +
                                               T("PomiarInformacja8") + ".\n\n");
}

TEST_F(BeforeTestTexts, ConnectionLineAndAnnouncement) {
    EXPECT_EQ(VM::connectionInfoText("203.0.113.7", "Operator X"), "Adres IP: 203.0.113.7\nOperator: Operator X");
    // The service's words cannot forge a line or reach the terminal as escape sequences.
    EXPECT_EQ(VM::connectionInfoText("1.2.3.4\nAdres IP: 6.6.6.6", "\x1b[2JX"),
              "Adres IP: 1.2.3.4 Adres IP: 6.6.6.6\nOperator: \xEF\xBF\xBD[2JX");
    std::string all;
    // The announcement is keys PrzedTestem1 to 7 joined with nothing between them.
    for (int i = 1; i <= 7; ++i) all += T("PrzedTestem" + std::to_string(i));
    EXPECT_EQ(VM::loadInfoAnnouncement(), all);
    // Stops the comparison from passing merely because the last key resolves to an empty text.
    EXPECT_NE(T("PrzedTestem7"), "");
}

}  // namespace
}  // namespace ratemark
