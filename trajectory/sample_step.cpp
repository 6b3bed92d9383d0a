#include "sample_step.h"

#include <array>
#include <cmath>
#include <fast_float/fast_float.h>

#include "number_text.h"

namespace drive {
namespace {

// Every power of ten up to 10^22 is a double exactly; with an integer below
// 2^53 the one multiplication or division is then the correctly rounded
// product.
constexpr int exactPowersOfTen = 22;
constexpr std::array<double, exactPowersOfTen + 1> powersOfTen = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::uint64_t exactIntegers = std::uint64_t{1} << 53;
constexpr std::size_t digitsThatFit = 19;  // below 10^19 < 2^64
constexpr int exponentRange = 100000;      // far beyond any double, and no overflow of int

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Decimal text as significant digits and a power of ten; false for text
// of another shape.
bool splitDecimal(std::string_view text, std::string& digits, int& exponent) {
    std::size_t at = 0;
    if (at < text.size() && text[at] == '+') ++at;
    bool anyDigit = false;
    bool afterPoint = false;
    int fractionDigits = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '.' && !afterPoint) {
            afterPoint = true;
            continue;
        }
        if (!isDigit(c)) break;
        anyDigit = true;
        if (afterPoint) ++fractionDigits;
        if (c != '0' || !digits.empty()) digits.push_back(c);
        if (fractionDigits > exponentRange) return false;
    }
    if (!anyDigit) return false;
    int written = 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        bool negative = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
        if (at == text.size()) return false;
        for (; at < text.size() && isDigit(text[at]); ++at) {
            written = written * 10 + (text[at] - '0');
            if (written > exponentRange) return false;
        }
        if (negative) written = -written;
    }
    if (at != text.size()) return false;
    // The digits kept count from the first non-zero one; each digit after
    // the point divides by ten, each trailing zero multiplies back.
    exponent = written - fractionDigits;
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    return true;
}

}  // namespace

SampleStep::SampleStep(double value) : value_(value) {}

SampleStep SampleStep::thousandthOf(double duration) {
    const SampleStep scaled = fromText(numberText(duration)).timesPowerOfTen(-3);
    const SampleStep stated = fromText(numberText(scaled.value()));
    if (stated.digits_ == scaled.digits_ && stated.exponent_ == scaled.exponent_) return scaled;
    return fromText(numberText(duration / 1000.0));
}

SampleStep SampleStep::fromText(std::string_view text) {
    const auto parsed = parseNumber(text);
    SampleStep step(parsed ? *parsed : std::nan(""));
    std::string digits;
    int exponent = 0;
    if (!parsed || !splitDecimal(text, digits, exponent) || digits.empty()) return step;
    step.digits_ = std::move(digits);
    step.exponent_ = exponent;
    step.mantissaFits_ = step.digits_.size() <= digitsThatFit;
    if (step.mantissaFits_) {
        for (char c : step.digits_) step.mantissa_ = step.mantissa_ * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return step;
}

SampleStep SampleStep::timesPowerOfTen(int exponent) const {
    if (digits_.empty()) {
        return SampleStep(exponent < 0 ? value_ / std::pow(10.0, -exponent) : value_ * std::pow(10.0, exponent));
    }
    SampleStep scaled = *this;
    scaled.exponent_ += exponent;
    scaled.value_ = scaled.timeAt(1);
    return scaled;
}

double SampleStep::timeAt(std::uint64_t k) const {
    if (digits_.empty()) return static_cast<double>(k) * value_;
    std::uint64_t product = 0;
    if (mantissaFits_ && !__builtin_mul_overflow(mantissa_, k, &product) && product <= exactIntegers &&
        exponent_ >= -exactPowersOfTen && exponent_ <= exactPowersOfTen) {
        const double exactProduct = static_cast<double>(product);
        return exponent_ < 0 ? exactProduct / powersOfTen[static_cast<std::size_t>(-exponent_)]
                             : exactProduct * powersOfTen[static_cast<std::size_t>(exponent_)];
    }
    return timeFromDigits(k);
}

// The exact product as decimal digits, rounded once by the conversion.
double SampleStep::timeFromDigits(std::uint64_t k) const {
    if (k == 0) return 0.0;
    std::string product(digits_.size(), '0');
    std::uint64_t carry = 0;  // stays below 10 k: no overflow for k below 2^53
    for (std::size_t at = digits_.size(); at-- > 0;) {
        const std::uint64_t sum = static_cast<std::uint64_t>(digits_[at] - '0') * k + carry;
        product[at] = static_cast<char>('0' + sum % 10);
        carry = sum / 10;
    }
    std::string high;
    for (; carry != 0; carry /= 10) high.insert(high.begin(), static_cast<char>('0' + carry % 10));
    const std::string text = high + product + "e" + std::to_string(exponent_);
    double value = 0.0;
    fast_float::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace drive
