#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace ratemark::server {

// The server catalogue and service facts that every init answer carries.
// File format: a JSON object with "servers" (array of {"id", "host", "port",
// "name", "city", "longitude", "latitude" in 1e-7 degree, "assign"}) and
// optional "version", "multi", "sort", "isp", "org", "lon", "lat"; other
// members are passed on untouched.
class Catalogue {
  public:
    // Reads and checks a catalogue file; nothing and `error` set when unusable.
    static std::optional<Catalogue> load(const std::string& path, std::string& error);
    // Same checks on text already read.
    static std::optional<Catalogue> fromText(const std::string& text, std::string& error);
    // One server per stream port on `host`, for a server started without a file.
    static Catalogue forPorts(const std::string& host, const std::vector<std::uint16_t>& ports);

    // The init answer for one client: the catalogue plus its key and address.
    nlohmann::json initAnswer(const std::string& key, const std::string& clientAddress) const;
    const nlohmann::json& document() const { return document_; }

  private:
    explicit Catalogue(nlohmann::json document) : document_(std::move(document)) {}
    nlohmann::json document_;
};

}  // namespace ratemark::server
