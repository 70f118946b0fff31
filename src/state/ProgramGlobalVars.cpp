/*
 * Builds the process-wide program state once, on first use: the version and language from the
 * bundle, fresh certification, misc and custom records, and a set of random upload packets. Its
 * methods pick a test server for each stream from the probed list and name the chosen server for
 * the screen. They also map a speed to a gauge angle, and read and write three persisted values
 * through UserDefaults.
 */
#include "state/ProgramGlobalVars.h"

#include "platform/BundleInfo.h"
#include "platform/Clock.h"
#include "platform/LanguageTexts.h"
#include "platform/Random.h"
#include "platform/UserDefaults.h"
#include "records/ApiServerItem.h"
#include "records/CertificationDataItem.h"
#include "records/CustomItem.h"
#include "records/InitDataItem.h"
#include "records/MiscItem.h"
#include "records/NetworkInterfaceItem.h"

namespace ratemark {

namespace {

constexpr const char* kPrivacyPolicyShown = "PrivacyPolicyShown";
constexpr const char* kLocationScreenShown = "LocationScreenShown";
constexpr const char* kLocationScreenTimestamp = "LocationScreenTimestamp";

constexpr std::size_t kPacketCount = 11;
constexpr std::int32_t kFirstPacketSize = 4096;

}  // namespace

ProgramGlobalVars& ProgramGlobalVars::sharedInstance() {
    // Function-local statics are initialised exactly once, even when threads race to it.
    static ProgramGlobalVars instance;
    return instance;
}

ProgramGlobalVars::ProgramGlobalVars() {
    version.set(bundle::shortVersionString());
    std::string language = bundle::preferredLocalization();
    lang.set(language);
    // The text lookup's language is set to the same preferred localisation as lang.
    texts::setCurrentLanguage(language);
    appCDI.set(std::make_shared<CertificationDataItem>());
    appMisc = std::make_shared<MiscItem>();
    appCustom = std::make_shared<CustomItem>();
    packetsArray.reserve(kPacketCount);
    generateSocketPackets();
}

ProgramGlobalVars::~ProgramGlobalVars() = default;

ApiServerItemPtr ProgramGlobalVars::getTestServer(std::int32_t index) const {
    auto servers = serversToTest.get();
    // With no servers, or none that match, an empty server record is returned rather than null.
    if (servers.empty()) return std::make_shared<ApiServerItem>();

    std::int64_t customID = taskCustomID.load();
    // A non-negative taskCustomID selects that one server by ID, whether or not its probes
    // answered; all other servers are ignored.
    if (customID >= 0) {
        for (const auto& s : servers)
            if (s && s->serverID == customID) return s;
        return std::make_shared<ApiServerItem>();
    }

    std::vector<ApiServerItemPtr> pool;
    std::vector<ApiServerItemPtr> preferred;
    for (const auto& s : servers) {
        // Only servers that answered both ICMP and TCP are candidates; those with assign 1 are
        // used alone whenever there are any.
        if (!s || !s->icmpAvailable.load() || !s->tcpAvailable.load()) continue;
        pool.push_back(s);
        if (s->assign == 1) preferred.push_back(s);
    }
    const auto& used = preferred.empty() ? pool : preferred;
    if (used.empty()) return std::make_shared<ApiServerItem>();

    auto size = static_cast<std::int64_t>(used.size());
    std::int64_t maxServers = taskMaxServers.load();
    // Streams are spread over the first n candidates. With 5 candidates and taskMaxServers 3, n is
    // 3 and stream 4 gets index 1; a maximum below 1 or above the pool size uses the whole pool.
    std::int64_t n = (maxServers >= 1 && size >= maxServers) ? maxServers : size;
    // A negative stream number must not index before the pool; wrap it like a count.
    std::int64_t at = static_cast<std::int64_t>(index) % n;
    // With n equal to 3, index -1 gives -1 % 3 = -1, which becomes 2.
    if (at < 0) at += n;
    return used[static_cast<std::size_t>(at)];
}

std::string ProgramGlobalVars::getTestServerName() const {
    std::string language = lang.get();
    // Only -1 means automatic choice; any other ID is looked up in the server list.
    if (taskCustomID.load() == -1) {
        return texts::lookup(language, "Automatycznie1").value_or("") + " - " +
               texts::lookup(language, "Automatycznie2").value_or("");
    }
    std::int64_t customID = taskCustomID.load();
    auto servers = serversToTest.get();
    for (const auto& s : servers)
        if (s && s->serverID == customID) return s->city + " - " + s->name;
    return " - ";  // the empty server record's city and name
}

void ProgramGlobalVars::generateSocketPackets() {
    std::vector<std::shared_ptr<const Bytes>> packets;
    packets.reserve(kPacketCount);
    std::string first = getAlphaNumericString(kFirstPacketSize);
    auto block = std::make_shared<Bytes>(first.begin(), first.end());
    packets.push_back(block);
    // Each packet is the previous one written twice, so the 11 packets grow from 4096 to 4096 ×
    // 1024 = 4,194,304 bytes, all made from one random block.
    for (std::size_t i = 1; i < kPacketCount; ++i) {
        const Bytes& previous = *packets.back();
        auto doubled = std::make_shared<Bytes>();
        doubled->reserve(previous.size() * 2);
        doubled->insert(doubled->end(), previous.begin(), previous.end());
        doubled->insert(doubled->end(), previous.begin(), previous.end());
        packets.push_back(std::move(doubled));
    }
    packetsArray = std::move(packets);
}

std::string ProgramGlobalVars::getAlphaNumericString(std::int32_t length) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // A zero or negative length yields an empty string.
    if (length < 1) return {};
    std::string s;
    s.reserve(static_cast<std::size_t>(length));
    // Each character is one of the 62 letters and digits, picked by random32() modulo 62.
    for (std::int32_t i = 0; i < length; ++i) s.push_back(kAlphabet[rnd::random32() % 62]);
    return s;
}

std::uint64_t ProgramGlobalVars::getNanoTime() {
    return clock::getNanoTime();
}

double ProgramGlobalVars::getSpeedAngle(double speedKbps) {
    static constexpr double kBreaks[] = {0,       50000,   100000,  250000, 500000,
                                         1000000, 1500000, 2000000, 2500000};
    constexpr int kCount = 9;
    int n = 0;
    // n counts the breakpoints strictly below the speed, which selects the segment the speed falls
    // in; each of the eight segments spans 30 degrees.
    for (double b : kBreaks)
        if (b < speedKbps) ++n;
    if (n == 0) return 0.0;  // also NaN: no breakpoint compares smaller
    if (n == kCount) return 240.0;
    // For 75000 kbps, n is 2, so the angle is ((75000 - 50000) / 50000 + 1) × 30 = 45; at 2500000,
    // n is 8 and the angle is 240.
    double angle = ((speedKbps - kBreaks[n - 1]) / (kBreaks[n] - kBreaks[n - 1]) + (n - 1)) * 30.0;
    if (angle < 0.0) return 0.0;
    if (angle > 240.0) return 240.0;
    return angle;
}

void ProgramGlobalVars::writePrivacyPolicyShown(long long value) {
    auto& store = UserDefaults::standard();
    store.setInteger(kPrivacyPolicyShown, value);
    // Every writer calls synchronize() right after setting its key; the readers do not.
    store.synchronize();
}

long long ProgramGlobalVars::readPrivacyPolicyShown() {
    return UserDefaults::standard().integerForKey(kPrivacyPolicyShown);
}

void ProgramGlobalVars::writeLocationScreenShown(long long value) {
    auto& store = UserDefaults::standard();
    store.setInteger(kLocationScreenShown, value);
    store.synchronize();
}

long long ProgramGlobalVars::readLocationScreenShown() {
    return UserDefaults::standard().integerForKey(kLocationScreenShown);
}

void ProgramGlobalVars::writeLocationScreenTimestamp(double seconds) {
    auto& store = UserDefaults::standard();
    store.setDouble(kLocationScreenTimestamp, seconds);
    store.synchronize();
}

double ProgramGlobalVars::readLocationScreenTimestamp() {
    return UserDefaults::standard().doubleForKey(kLocationScreenTimestamp);
}

}  // namespace ratemark
