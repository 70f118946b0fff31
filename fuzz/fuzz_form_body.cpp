// A result submission's form body as the reference server receives it.
#include <cstdint>
#include <string_view>

#include "FormBody.h"
#include "ResultCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto form = ratemark::server::FormBody::parse(body);
    if (form.ok()) {
        (void)ratemark::server::ResultCheck::check(form);
        for (const auto& [name, value] : form.fields()) (void)form.get(name);
    }
    return 0;
}
