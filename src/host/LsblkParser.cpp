/*
 * Finds the disk that holds the root file system in lsblk's JSON tree. Each top-level device is
 * searched, through its children, for a mount at "/", and the first one that matches gives the
 * name, model and rotational flag. Bad JSON or no match leaves found false.
 */
#include "host/LsblkParser.h"

#include <nlohmann/json.hpp>

#include "host/TextUtil.h"

namespace ratemark {
namespace {

// The recursion lets a root mounted on a partition or on a nested device count for its top-level
// disk.
bool mountedAtRoot(const nlohmann::json& dev) {
    if (!dev.is_object()) return false;
    auto mp = dev.find("mountpoint");
    if (mp != dev.end() && mp->is_string() && mp->get<std::string>() == "/") return true;
    // Newer lsblk prints a "mountpoints" array.
    auto mps = dev.find("mountpoints");
    if (mps != dev.end() && mps->is_array())
        for (const auto& m : *mps)
            if (m.is_string() && m.get<std::string>() == "/") return true;
    auto kids = dev.find("children");
    if (kids != dev.end() && kids->is_array())
        for (const auto& k : *kids)
            if (mountedAtRoot(k)) return true;
    return false;
}

// lsblk versions print ROTA as true/false, "1"/"0" or 1/0.
bool truthy(const nlohmann::json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number_integer()) return v.get<long long>() != 0;
    // Any other string, including "0" and "false", counts as false, and so do null and every other
    // type.
    if (v.is_string()) return v.get<std::string>() == "1" || v.get<std::string>() == "true";
    return false;
}

}  // namespace

RootDisk LsblkParser::rootDisk(std::string_view json) {
    RootDisk disk;
    auto doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (!doc.is_object()) return disk;
    auto devs = doc.find("blockdevices");
    if (devs == doc.end() || !devs->is_array()) return disk;
    for (const auto& d : *devs) {
        // Only top-level devices are reported, so with root on nvme0n1p2 the name is nvme0n1.
        if (!mountedAtRoot(d)) continue;
        disk.found = true;
        if (auto n = d.find("name"); n != d.end() && n->is_string())
            disk.name = n->get<std::string>();
        if (auto m = d.find("model"); m != d.end() && m->is_string())
            disk.model = text::trim(m->get<std::string>());
        // When there is no rota member, rotational stays false.
        if (auto r = d.find("rota"); r != d.end()) disk.rotational = truthy(*r);
        break;
    }
    return disk;
}

}  // namespace ratemark
