/*
 * Sums the leading number of every line, so the header and any non-numeric line add 0.
 */
#include "host/PsParser.h"

#include "host/TextUtil.h"

namespace ratemark {

double PsParser::sumColumn(std::string_view textIn) {
    double sum = 0.0;
    for (const auto& line : text::lines(textIn)) sum += text::leadingDouble(line);
    return sum;
}

}  // namespace ratemark
