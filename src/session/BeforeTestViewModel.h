#pragma once

#include <string>
#include <vector>

#include "session/SessionView.h"

namespace ratemark {

class CertificationDataItem;

// What the before-test, hints-information and load-information screens show,
// as plain texts: the widgets only paint them. Texts are localised in the
// shared state's language.
class BeforeTestViewModel {
  public:
    BeforeTestViewModel() = delete;

    // Title over the hint rows.
    static std::string userHintsTitle();
    // The six hint rows: link, processor, link usage, VPN, power, verdict.
    static std::vector<UserHintRow> userHintRows(const CertificationDataItem& cdi);
    // The details button is offered only when the verdict is false.
    static bool detailsAvailable(const CertificationDataItem& cdi);
    // Why the measurement would not count, one paragraph per failed check;
    // "" for a correct measurement.
    static std::string userHintsDetailsText(const CertificationDataItem& cdi);
    // Shows title, rows and the details button state on `view`.
    static void setUserHints(SessionView& view, const CertificationDataItem& cdi);

    // "Adres IP: <ip>\nOperator: <isp>" of the before-test screen.
    static std::string connectionInfoText(const std::string& ip, const std::string& isp);
    // The information screen read aloud: its seven texts joined.
    static std::string loadInfoAnnouncement();
};

}  // namespace ratemark
