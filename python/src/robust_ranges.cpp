/*
 * Lays one range of a robustness study out as a flat run of doubles and rebuilds it on the side
 * that holds the request. A five-value header comes first, then one fixed-length record per
 * sample, then the envelopes, signal by signal. The writer and the reader step through the same
 * order by hand, so a field added to one must be added at the same place in the other. The sample
 * times are not carried: the reader works them out again from the request and checks their count
 * against the header.
 */
#include "robust_ranges.h"

#include <cstring>
#include <tuple>
#include <vector>

#include "profile_text.h"
#include "user_error.h"

namespace pybinding {
namespace {

// The writer's initial list of values and the reader's offsets both depend on this count and on
// the order named here.
constexpr std::size_t headerSize = 5;  // first, count, drawn, limits, grid

}  // namespace

// The sources are tried in a fixed order: a table wins over a profile, and a profile over the
// move. With a table the grid's step and end are not looked at, since its samples bring their own
// times.
std::vector<double> studyTimes(const drive::RobustnessRequest& request) {
    std::vector<double> times;
    if (request.table) {
        for (const drive::TrajectorySample& sample : request.table->samples) times.push_back(sample.t);
        return times;
    }
    if (request.profile) return profileTimes(*request.profile, request.grid.step, request.grid.until);
    const drive::RestToRestMove move(request.from, request.to, request.duration);
    // The move is run through its sampler for the times alone; the other values of each sample are
    // dropped.
    drive::RestToRestMoveSampler sampler(move, request.grid.step, request.grid.until);
    drive::TrajectorySample sample;
    while (sampler.next(sample)) times.push_back(sample.t);
    return times;
}

// The widths of a sample's record are taken from the first sample, so each sample must hold as
// many drawn values and verdicts as that one. The envelopes must likewise be as long as
// envelopes.t, because the header gives one grid length for them.
std::string rangeBytes(const drive::RobustnessResult& range, std::uint64_t first) {
    // front() on an empty vector is undefined, so a range without samples writes 0 for both
    // widths.
    const std::size_t drawn = range.samples.empty() ? 0 : range.samples.front().drawn.size();
    const std::size_t limits = range.samples.empty() ? 0 : range.samples.front().verdicts.size();
    std::vector<double> values = {static_cast<double>(first), static_cast<double>(range.samples.size()),
                                  static_cast<double>(drawn), static_cast<double>(limits),
                                  static_cast<double>(range.envelopes.t.size())};
    for (const drive::SampleOutcome& outcome : range.samples) {
        values.insert(values.end(), outcome.drawn.begin(), outcome.drawn.end());
        values.insert(values.end(), outcome.figures.begin(), outcome.figures.end());
        for (const drive::LimitVerdict& verdict : outcome.verdicts) {
            // A verdict takes three values. Its limit is not written, as the reader takes it from
            // the request by position.
            values.insert(values.end(), {verdict.peak, verdict.t, verdict.ok ? 1.0 : 0.0});
        }
        values.push_back(outcome.ok ? 1.0 : 0.0);
        values.push_back(outcome.clippedTime);
    }
    // For each signal the whole lowest curve comes before the whole highest one, as the reader
    // expects.
    for (std::size_t signal = 0; signal < drive::driveSignalCount; ++signal) {
        const auto& lowest = range.envelopes.lowest[signal];
        const auto& highest = range.envelopes.highest[signal];
        values.insert(values.end(), lowest.begin(), lowest.end());
        values.insert(values.end(), highest.begin(), highest.end());
    }
    std::string bytes(values.size() * sizeof(double), '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Checks the length and the header before any sample is read, so the pointer walk further down
// needs no bounds checks of its own.
drive::RobustnessResult rangeFromBytes(const std::string& bytes, const drive::RobustnessRequest& request,
                                       std::uint64_t first) {
    const auto wrong = [] { return drive::UserError("a robustness range that is not of this study"); };
    // The header must be there in full before values[0] to values[4] can be read.
    if (bytes.size() % sizeof(double) != 0 || bytes.size() < headerSize * sizeof(double)) throw wrong();
    std::vector<double> values(bytes.size() / sizeof(double));
    // Copying into a vector of doubles avoids reading them through a char pointer, whose alignment
    // and type would not fit.
    std::memcpy(values.data(), bytes.data(), bytes.size());

    const std::size_t drawn = request.variations.size();
    const std::size_t limits = request.limits.size();
    std::vector<double> times = studyTimes(request);
    const std::size_t grid = times.size();
    const double count = values[1];
    // The last 2 are the sample's ok and its clipped time. With 2 drawn values, 1 limit and F
    // figures a sample takes 2 + F + 3 + 2 values.
    const std::size_t perSample = drawn + std::tuple_size_v<drive::DriveFigures> + 3 * limits + 2;
    // The count's test is written as a negated range so that a nan, which fails both comparisons,
    // is refused too. It also has to come before the cast to an integer, which is undefined for a
    // value out of range.
    if (values[0] != static_cast<double>(first) || !(count >= 0 && count <= static_cast<double>(request.samples)) ||
        values[2] != static_cast<double>(drawn) || values[3] != static_cast<double>(limits) ||
        values[4] != static_cast<double>(grid)) {
        throw wrong();
    }
    const auto samples = static_cast<std::size_t>(count);
    // The exact length is required, so surplus values are refused as well as missing ones.
    if (values.size() != headerSize + samples * perSample + 2 * drive::driveSignalCount * grid) throw wrong();

    drive::RobustnessResult range;
    const double* next = values.data() + headerSize;
    for (std::size_t index = 0; index < samples; ++index) {
        drive::SampleOutcome outcome;
        outcome.drawn.assign(next, next + drawn);
        next += drawn;
        for (double& figure : outcome.figures) figure = *next++;
        for (const drive::Limit& limit : request.limits) {
            // Peak, time and ok, in the order they were written; the limit itself comes from the
            // request.
            outcome.verdicts.push_back({limit, next[0], next[1], next[2] != 0.0});
            next += 3;
        }
        outcome.ok = *next++ != 0.0;
        outcome.clippedTime = *next++;
        range.samples.push_back(std::move(outcome));
    }
    // The times can be moved out here because their count was kept in grid, which the loop below
    // still uses.
    range.envelopes.t = std::move(times);
    for (std::size_t signal = 0; signal < drive::driveSignalCount; ++signal) {
        range.envelopes.lowest[signal].assign(next, next + grid);
        range.envelopes.highest[signal].assign(next + grid, next + 2 * grid);
        next += 2 * grid;
    }
    return range;
}

}  // namespace pybinding
