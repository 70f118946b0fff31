#include "records/MiscItem.h"

namespace ratemark {

void MiscItem::reset() {
    // Assigning a fresh record empties the lists in place (the members stay the
    // same objects, so references held by the probes remain valid) and restores
    // every scalar default from the one place they are written.
    *this = MiscItem();
}

}  // namespace ratemark
