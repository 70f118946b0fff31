/*
 * Builds SocketError values for the socket's own error domain, for POSIX errno values and for
 * resolver codes. Timeout, read-limit and closed errors take their text from the current
 * language's "AsyncSocket" table through localisedError. When that table gives nothing usable,
 * they fall back to built-in English.
 */
#include "net/SocketError.h"

#include <netdb.h>

#include <cstring>

#include "platform/LanguageTexts.h"

namespace ratemark {

namespace {

SocketError ownError(AsyncSocketErrorCode code, std::string text) {
    return SocketError{kAsyncSocketErrorDomain, code, std::move(text), {}};
}

struct LocalisedText {
    AsyncSocketErrorCode code;
    const char* key;
    const char* english;
};

// Only codes listed here get a text; localisedError gives any other code an empty description.
constexpr LocalisedText kLocalised[] = {
    {AsyncSocketConnectTimeoutError, "AsyncSocketConnectTimeoutError", "Attempt to connect to host timed out"},
    {AsyncSocketReadTimeoutError, "AsyncSocketReadTimeoutError", "Read operation timed out"},
    {AsyncSocketWriteTimeoutError, "AsyncSocketWriteTimeoutError", "Write operation timed out"},
    {AsyncSocketReadMaxedOutError, "AsyncSocketReadMaxedOutError", "Read operation reached set maximum length"},
    {AsyncSocketClosedError, "AsyncSocketClosedError", "Socket closed by remote peer"},
};

}  // namespace

SocketError badConfigError(std::string text) { return ownError(AsyncSocketBadConfigError, std::move(text)); }
SocketError badParamError(std::string text) { return ownError(AsyncSocketBadParamError, std::move(text)); }
SocketError otherError(std::string text) { return ownError(AsyncSocketOtherError, std::move(text)); }

SocketError localisedError(AsyncSocketErrorCode code) {
    for (const auto& entry : kLocalised) {
        if (entry.code != code) continue;
        // The key doubles as the lookup name, so code 5 looks up "AsyncSocketWriteTimeoutError".
        auto text = texts::lookup(texts::currentLanguage(), entry.key, "AsyncSocket");
        // A missing table gives nothing and a missing key gives the key back.
        if (!text || text->empty() || *text == entry.key) return ownError(code, entry.english);
        return ownError(code, *text);
    }
    return ownError(code, {});
}

SocketError posixError(int errorNumber, std::string reason) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = ::strerror_r(errorNumber, buffer, sizeof buffer);
    // The errno text goes into description, and the caller's failing step goes into reason.
    return SocketError{kPOSIXErrorDomain, errorNumber, text ? text : "", std::move(reason)};
}

SocketError netdbError(int resolverCode) {
    // gai_strerror supplies the resolver's own text for the EAI_* code.
    return SocketError{kNetDBErrorDomain, resolverCode, ::gai_strerror(resolverCode), {}};
}

}  // namespace ratemark
