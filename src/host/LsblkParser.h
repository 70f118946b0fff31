#pragma once

#include <string>
#include <string_view>

namespace ratemark {

// The disk that holds the root file system.
struct RootDisk {
    bool found = false;       // a device mounted at "/" was found
    std::string name;         // top-level device, e.g. "nvme0n1"
    std::string model;        // its model text, trimmed; "" when not reported
    bool rotational = false;  // a spinning disk
};

// Parses `lsblk -J -o NAME,MODEL,ROTA,MOUNTPOINT` (a tree of block devices).
class LsblkParser {
  public:
    LsblkParser() = delete;
    static RootDisk rootDisk(std::string_view json);
};

}  // namespace ratemark
