#pragma once

#include <string>

namespace ratemark {

// Why a connection was refused or ended.
struct SocketError {
    std::string domain;       // kAsyncSocketErrorDomain, kPOSIXErrorDomain or kNetDBErrorDomain
    long code = 0;            // AsyncSocketErrorCode, errno, or the resolver's EAI_* code
    std::string description;  // human-readable text (localised for codes 3 to 7)
    std::string reason;       // the failing step of a POSIX error ("Error in connect() function"), else empty

    bool operator==(const SocketError&) const = default;
};

inline constexpr const char* kAsyncSocketErrorDomain = "AsyncSocketErrorDomain";
inline constexpr const char* kPOSIXErrorDomain = "POSIX";
inline constexpr const char* kNetDBErrorDomain = "kCFStreamErrorDomainNetDB";

// Codes of kAsyncSocketErrorDomain.
enum AsyncSocketErrorCode : long {
    AsyncSocketNoError = 0,
    AsyncSocketBadConfigError = 1,    // refused: missing delegate, busy, unknown interface...
    AsyncSocketBadParamError = 2,     // refused: empty host
    AsyncSocketConnectTimeoutError = 3,
    AsyncSocketReadTimeoutError = 4,
    AsyncSocketWriteTimeoutError = 5,
    AsyncSocketReadMaxedOutError = 6,
    AsyncSocketClosedError = 7,       // the peer ended the stream
    AsyncSocketOtherError = 8,
};

// Builders of the error catalogue.
SocketError badConfigError(std::string text);
SocketError badParamError(std::string text);
SocketError otherError(std::string text);
// Codes 3 to 7: the text of the current language from the "AsyncSocket" table,
// the English text when the table has none.
SocketError localisedError(AsyncSocketErrorCode code);
SocketError posixError(int errorNumber, std::string reason);
SocketError netdbError(int resolverCode);

}  // namespace ratemark
