// factgen's range reader against the C library's own "%x..%x" scan, on
// hand-picked fields and on many random ones.

#define FACTGEN_NO_MAIN
#include "../util/factgen.cpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// A field without a readable second number is a range of one code point: for "5..x" the scan
// returns 1 and leaves b alone, so high must equal a, 5.
void expect_like_sscanf(const std::string &field)
{
    unsigned long a = 0, b = 0;
    int n = std::sscanf(field.c_str(), "%lx..%lx", &a, &b);
    ASSERT_GE(n, 1) << field; // fields begin with a hexadecimal digit
    uint64_t low, high;
    read_range(field.c_str(), &low, &high);
    EXPECT_EQ(low, a) << field;
    EXPECT_EQ(high, n == 2 ? b : a) << field;
}

TEST(ReadRange, AsTheScanConversionReadsIt)
{
    // The conversion skips white space and takes a sign or 0x before either number, so "5.. 6"
    // ends at 6 and "1..-1" at the largest unsigned long.
    for (const char *f : {"0x..5", "0X..5", "0xg..5", "0x", "0..0x", "0..0xg", "0x0x5", "5.. 6", "5..\t6",
                          "5..x", "5...6", "5..+6", "5..-0x10", "5..", "5.", "00..0x1g", "0x0..0x", "0x1",
                          "0000..007F", "10FFFF", "12345678901..5", "fffffffffffffffff..1", "1..-1",
                          "a..B", "0..  0x10"})
        expect_like_sscanf(f);
}

TEST(ReadRange, RandomFieldsAsTheScanConversionReadsThem)
{
    const char alphabet[] = "0123456789abcdefABCDEFxX.+- \t;g";
    // The fixed seed gives the same fields on every run, so a failure can be repeated.
    std::mt19937 rng(20240);
    for (int i = 0; i < 200000; ++i) {
        std::string f(1, "0123456789aF"[rng() % 12]);
        int n = static_cast<int>(rng() % 12);
        for (int k = 0; k < n; ++k)
            f += alphabet[rng() % (sizeof alphabet - 1)];
        expect_like_sscanf(f);
        // ASSERT_GE leaves only the helper, so the loop itself must stop at the first bad field.
        if (HasFailure())
            return;
    }
}

} // namespace
