/*
 * Tests FormBody, which splits a form body into named fields, and ResultCheck, which validates
 * each field of a result submission and rebuilds the text the client signed. The helpers build a
 * well-formed body in the client's field order, and withField replaces one field's value, so each
 * test varies a single field and checks that the error names it. Number parsing accepts only the
 * exact text the client's printf formats produce, and number formatting must match the C locale
 * even when another numeric locale is active.
 */
#include "ResultCheck.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "FormBody.h"

using ratemark::server::FormBody;
using ratemark::server::ResultCheck;

namespace {

// A well-formed submission, field by field, in the client's order.
std::vector<std::pair<std::string, std::string>> goodFields() {
    // Values already in the client's text forms: plain integers and %f with six decimals.
    return {{"action", "mresult"},
            {"session", "0123456789abcdef0123456789abcdef"},
            {"latency", "12"},
            {"jitter", "-1"},
            {"download", "94312"},
            {"upload", "0"},
            {"server", "3"},
            {"socket", "1"},
            {"longitude", "19.944900"},
            {"latitude", "50.064700"},
            {"accuracy", "-1.000000"},
            {"coordinates_mode", "100"},
            {"misc", "{\"0\":\"en0\",\"12\":[\"a b\"],\"101\":true}"},
            {"custom", "{\"servers\":\"[3,4]\"}"},
            {"hash", "00112233445566778899aabbccddeeff"}};
}

std::string join(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    // Joined without URL encoding, as the client sends them.
    for (const auto& [name, value] : fields) body += (body.empty() ? "" : "&") + name + "=" + value;
    return body;
}

std::string withField(const std::string& name, const std::string& value) {
    auto fields = goodFields();
    for (auto& f : fields)
        if (f.first == name) f.second = value;
    return join(fields);
}

}  // namespace

TEST(FormBody, SplitsOnAmpersandAndTheFirstEqualsWithoutDecoding) {
    // Values are kept raw: the percent sign, the plus and everything after the first equals sign
    // stay in the value.
    auto form = FormBody::parse("action=init&app=a%20b=c+d&empty=");
    ASSERT_TRUE(form.ok()) << form.error();
    EXPECT_EQ(form.get("action"), "init");
    EXPECT_EQ(form.get("app"), "a%20b=c+d");
    EXPECT_EQ(form.get("empty"), "");
    EXPECT_FALSE(form.get("absent"));
}

TEST(FormBody, RefusesMalformedBodies) {
    std::string many;
    // 65 numbered fields plus "last" make 66, more than FormBody accepts.
    for (int i = 0; i < 65; ++i) many += "f" + std::to_string(i) + "=&";
    many += "last=";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "empty body"},
        {"action", "without"},
        {"action=init&app", "without"},
        {"action=init&&app=x", "without"},
        {"=x", "empty name"},
        {"action=init&action=mresult", "twice"},
        {many, "more than"},
    };
    for (const auto& [body, why] : cases) {
        auto form = FormBody::parse(body);
        EXPECT_FALSE(form.ok()) << body;
        EXPECT_NE(form.error().find(why), std::string::npos) << body << " -> " << form.error();
        // A refused body keeps no fields.
        EXPECT_TRUE(form.fields().empty());
    }
}

TEST(ResultCheck, FormatsNumbersAsCDoesInAnyLocale) {
    // A comma locale must not leak into the wire format.
    const char* old = std::setlocale(LC_NUMERIC, "pl_PL.UTF-8");
    const std::vector<double> values = {
        181.0, 91.0, -1.0, 0.0, -0.0, 0.5, 19.9449, -179.9999995, 1e20, 123456.0000005, 1.0 / 3.0};
    std::setlocale(LC_NUMERIC, "C");
    for (double v : values) {
        char want[400];
        // The expected text comes from snprintf under the C locale; formatFixed runs under the
        // comma locale and must still match it.
        std::snprintf(want, sizeof want, "%f", v);
        if (old) std::setlocale(LC_NUMERIC, "pl_PL.UTF-8");
        EXPECT_EQ(ResultCheck::formatFixed(v), want) << v;
        std::setlocale(LC_NUMERIC, "C");
    }
    // NaN prints as "nan" even though parseFixed refuses that text.
    EXPECT_EQ(ResultCheck::formatFixed(std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(ResultCheck::formatInt(-2147483648LL), "-2147483648");
    EXPECT_EQ(ResultCheck::formatInt(0), "0");
}

TEST(ResultCheck, ParsesOnlyCanonicalNumbers) {
    EXPECT_EQ(ResultCheck::parseFixed("181.000000"), 181.0);
    EXPECT_EQ(ResultCheck::parseFixed("-0.500000"), -0.5);
    EXPECT_EQ(ResultCheck::parseFixed("-0.000000"), -0.0);
    for (const char* bad :
         {"181", "181.0", "181.0000000", "0181.000000", "+1.000000", "1.00000a", " 1.000000",
          "1,000000", "nan", "inf", "-.000000", ".000000", "1e3.000000", ""})
        EXPECT_FALSE(ResultCheck::parseFixed(bad)) << bad;
    // parseInt takes an inclusive range, here -1 to 10.
    EXPECT_EQ(ResultCheck::parseInt("-1", -1, 10), -1);
    EXPECT_EQ(ResultCheck::parseInt("0", -1, 10), 0);
    // Out of range, leading zeros, "-0", a plus sign, whitespace, empty text, a lone minus, a
    // decimal and an overflowing value are all refused.
    for (const char* bad :
         {"-2", "11", "01", "-0", "+1", "1 ", "", "-", "1.0", "99999999999999999999"})
        EXPECT_FALSE(ResultCheck::parseInt(bad, -1, 10)) << bad;
}

TEST(ResultCheck, DocumentsMustBeObjectsOrEmpty) {
    // Empty text counts as an object document.
    for (const char* good : {"", "{}", "{\"a\":[1,2,{\"b\":null}],\"c\":\"x\"}"})
        EXPECT_TRUE(ResultCheck::isObjectDocument(good)) << good;
    std::string deep(100000, '[');
    // 40 arrays inside an object are refused although well formed, so nesting is capped below that
    // depth.
    std::string deepObject = "{\"a\":" + std::string(40, '[') + std::string(40, ']') + "}";
    for (const std::string& bad :
         {std::string("[]"), std::string("\"x\""), std::string("1"), std::string("null"),
          std::string("{"), std::string("{} {}"), std::string("{\"a\":1,}"),
          std::string("\xff\xfe"), deep, deepObject})
        EXPECT_FALSE(ResultCheck::isObjectDocument(bad)) << bad.substr(0, 20);
}

TEST(ResultCheck, AcceptsAWellFormedSubmissionAndRebuildsTheChecksumText) {
    auto outcome = ResultCheck::check(FormBody::parse(join(goodFields())));
    ASSERT_EQ(outcome.error, "");
    // The prefix is "mresult", the session, 12, -1, 94312 and 0 run together, server 3, socket 1,
    // the three coordinates, mode 100, then misc and custom; the hash is not part of it.
    EXPECT_EQ(outcome.checksumPrefix,
              "mresult0123456789abcdef0123456789abcdef12-19431203119.94490050.064700-1.000000100"
              "{\"0\":\"en0\",\"12\":[\"a b\"],\"101\":true}{\"servers\":\"[3,4]\"}");
    EXPECT_EQ(outcome.hash, "00112233445566778899aabbccddeeff");
}

TEST(ResultCheck, EmptyDocumentsAndUnknownLocationAreWellFormed) {
    auto fields = goodFields();
    for (auto& [name, value] : fields) {
        if (name == "misc" || name == "custom") value = "";
        // Only longitude holds its sentinel, which is enough to require mode 0.
        if (name == "longitude") value = "181.000000";
        if (name == "coordinates_mode") value = "0";
    }
    auto outcome = ResultCheck::check(FormBody::parse(join(fields)));
    EXPECT_EQ(outcome.error, "");
}

TEST(ResultCheck, NamesTheFieldThatIsWrong) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"action", "init", "action"},
        {"session", "0123456789ABCDEF0123456789ABCDEF", "session"},
        {"session", "", "session"},
        {"latency", "-2", "latency"},
        {"jitter", "1.5", "jitter"},
        {"download", "2147483648", "download"},
        {"upload", "", "upload"},
        {"server", "3a", "server"},
        {"socket", "0", "socket"},
        {"longitude", "19.9449", "longitude"},
        {"longitude", "180.000001", "longitude"},
        {"latitude", "-90.500000", "latitude"},
        {"accuracy", "-1.500000", "accuracy"},
        {"accuracy", "nan", "accuracy"},
        {"coordinates_mode", "0", "coordinates_mode"},  // location known: must be 100
        {"misc", "[1]", "misc"},
        {"custom", "{", "custom"},
        {"hash", "00112233445566778899AABBCCDDEEFF", "hash"},
        {"hash", "0011223344556677", "hash"},
    };
    for (const auto& [field, value, named] : cases) {
        auto outcome = ResultCheck::check(FormBody::parse(withField(field, value)));
        // The error must quote the field name.
        EXPECT_NE(outcome.error.find("\"" + named + "\""), std::string::npos)
            << field << "=" << value << " -> " << outcome.error;
    }
    auto fields = goodFields();
    // Dropping the last field, the hash, must be reported as its missing field.
    fields.pop_back();
    EXPECT_NE(
        ResultCheck::check(FormBody::parse(join(fields))).error.find("missing field \"hash\""),
        std::string::npos);
    EXPECT_NE(ResultCheck::check(FormBody::parse(join(goodFields()) + "&extra=1"))
                  .error.find("unknown field"),
              std::string::npos);
}

TEST(ResultCheck, CoordinatesModeFollowsBothSentinels) {
    // Mode 0 is required when either coordinate holds its sentinel, and 100 only when both are
    // known.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"181.000000", "91.000000", "0"},
        {"19.000000", "91.000000", "0"},
        {"181.000000", "50.000000", "0"},
        {"19.000000", "50.000000", "100"},
    };
    for (const auto& [lon, lat, mode] : cases) {
        auto fields = goodFields();
        for (auto& [name, value] : fields) {
            if (name == "longitude") value = lon;
            if (name == "latitude") value = lat;
            if (name == "coordinates_mode") value = mode;
        }
        EXPECT_EQ(ResultCheck::check(FormBody::parse(join(fields))).error, "") << lon << " " << lat;
    }
}
