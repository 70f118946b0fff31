#include "platform/Random.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace ratemark::rnd {

namespace {

// Reads from /dev/urandom when getrandom(2) is missing (very old kernels, some sandboxes).
bool fillFromDevice(unsigned char* out, std::size_t size) {
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return done == size;
}

void fill(unsigned char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::getrandom(out + done, size - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (fillFromDevice(out + done, size - done)) return;
            // Without any source of randomness no value we returned would be sound.
            std::abort();
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::uint32_t random32() {
    std::uint32_t value = 0;
    fill(reinterpret_cast<unsigned char*>(&value), sizeof value);
    return value;
}

std::uint32_t uniform(std::uint32_t upperBound) {
    if (upperBound < 2) return 0;
    // Values below 2^32 mod upperBound would make the low residues more likely; redraw them.
    const std::uint32_t threshold = static_cast<std::uint32_t>(-upperBound) % upperBound;
    for (;;) {
        std::uint32_t r = random32();
        if (r >= threshold) return r % upperBound;
    }
}

}  // namespace ratemark::rnd
