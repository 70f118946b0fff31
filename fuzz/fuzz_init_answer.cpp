// The service's init answer: JSON text → init record → server records, the
// way start-up reads it.
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/InitDataItem.h"
#include "session/StartupSequence.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto answer = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    const ratemark::InitDataItem init(answer);
    if (init.servers) {
        for (const auto& entry : *init.servers) {
            ratemark::StartupSequence::setApiServerItemData(entry, false);
            ratemark::StartupSequence::setApiServerItemData(entry, true);
        }
    }
    return 0;
}
