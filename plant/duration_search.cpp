#include "duration_search.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>

#include "number_text.h"
#include "parallel_indices.h"

namespace drive {
namespace {

constexpr double startDuration = 1.0;
constexpr double longestDuration = 1.1e9;         // beyond 2^30 s nothing is a move any more
constexpr double scanRatio = 1.0905077326652577;  // 2^(1/8)
constexpr int scanMissesToStop = 16;              // two octaves
constexpr unsigned allThreads = ~0u;

// The checks of several durations at once, each trial in its own slot.
std::vector<DurationTrial> checkAll(const DurationCheck& check, const std::vector<double>& durations,
                                    unsigned threads) {
    std::vector<DurationTrial> trials(durations.size());
    struct Worker {
        const DurationCheck& check;
        const std::vector<double>& durations;
        std::vector<DurationTrial>& trials;
        void run(std::size_t index) {
            try {
                trials[index] = check(durations[index]);
            } catch (...) {
                trials[index].duration = durations[index];
                trials[index].failure = std::current_exception();
            }
        }
    };
    forEachIndexInParallel(durations.size(), threads,
                           [&] { return std::make_unique<Worker>(Worker{check, durations, trials}); });
    return trials;
}

class Search {
public:
    Search(const DurationCheck& check, unsigned threads) : check_(check), threads_(std::max(1u, threads)) {}

    // The trials of a sequence of durations fixed in advance, first = d0,
    // then next(d) after d, consulted one at a time in order.
    class Sequence {
    public:
        // `lookahead` bounds how many are checked at once (at most the threads).
        Sequence(Search& search, double first, double (*next)(double), unsigned lookahead)
            : search_(search), next_(next), coming_(first), lookahead_(std::min(lookahead, search.threads_)) {}
        DurationTrial consult() {
            if (position_ == batch_.size()) {
                std::vector<double> durations;
                for (unsigned k = 0; k < lookahead_; ++k, coming_ = next_(coming_)) durations.push_back(coming_);
                batch_ = checkAll(search_.check_, durations, search_.threads_);
                position_ = 0;
            }
            return search_.consulted(std::move(batch_[position_++]));
        }

    private:
        Search& search_;
        double (*next_)(double);
        double coming_;
        unsigned lookahead_;
        std::vector<DurationTrial> batch_;
        std::size_t position_ = 0;
    };

    DurationTrial consulted(DurationTrial trial) {
        ++checks_;
        if (trial.failure) std::rethrow_exception(trial.failure);
        return trial;
    }

    DurationTrial checkOne(double duration) { return consulted(checkAll(check_, {duration}, 1).front()); }

    // Bisects between a feasible and a failing duration to the tolerance,
    // checking the next levels of the tree of midpoints at once.
    void bisect(DurationTrial& feasible, DurationTrial& failing) {
        int depth = 1;
        while ((2u << depth) - 1 <= threads_) ++depth;
        while (wide(feasible.duration, failing.duration)) {
            std::vector<double> durations;
            collectMidpoints(feasible.duration, failing.duration, depth, durations);
            std::vector<DurationTrial> trials = checkAll(check_, durations, threads_);
            std::map<double, DurationTrial*> byDuration;
            for (DurationTrial& trial : trials) byDuration[trial.duration] = &trial;
            for (int level = 0; level < depth && wide(feasible.duration, failing.duration); ++level) {
                DurationTrial middle = consulted(std::move(*byDuration.at(middleOf(feasible, failing))));
                (middle.ok ? feasible : failing) = std::move(middle);
            }
        }
    }

    // When no doubling works, the shortest duration that does among those
    // between them, scanned up from two octaves below the start in the fine
    // scan's steps: a figure that falls and then rises again with the
    // duration (the rms current over the move does, towards what holding the
    // mass takes) may keep its limit only in a band that every doubling misses.
    std::optional<DurationTrial> firstBetweenDoublings(double longest) {
        std::vector<double> durations;
        for (int k = 0;; ++k) {
            const double duration = startDuration * std::exp2(k / 8.0 - 2.0);
            if (duration >= longest) break;
            if (k >= 16 && k % 8 == 0) continue;  // a doubling, checked already
            durations.push_back(duration);
        }
        for (std::size_t first = 0; first < durations.size(); first += threads_) {
            const std::vector<double> batch(durations.begin() + first,
                                            durations.begin() + std::min(durations.size(), first + threads_));
            for (DurationTrial& trial : checkAll(check_, batch, threads_)) {
                DurationTrial consultedTrial = consulted(std::move(trial));
                if (consultedTrial.ok) return consultedTrial;
            }
        }
        return std::nullopt;
    }

    int checks() const { return checks_; }

private:
    static bool wide(double feasible, double failing) {
        return feasible - failing > planRelativeTolerance * feasible;
    }
    static double middleOf(const DurationTrial& feasible, const DurationTrial& failing) {
        return 0.5 * (feasible.duration + failing.duration);
    }
    static void collectMidpoints(double feasible, double failing, int depth, std::vector<double>& out) {
        if (depth == 0 || !wide(feasible, failing)) return;
        const double middle = 0.5 * (feasible + failing);
        out.push_back(middle);
        collectMidpoints(middle, failing, depth - 1, out);   // should it work
        collectMidpoints(feasible, middle, depth - 1, out);  // should it fail
    }

    const DurationCheck& check_;
    unsigned threads_;
    int checks_ = 0;
};

double doubled(double d) { return d * 2.0; }
double halved(double d) { return d / 2.0; }
double scannedDown(double d) { return d / scanRatio; }

}  // namespace

DurationSearchResult searchShortestDuration(const DurationCheck& check, unsigned threads) {
    Search search(check, threads);
    DurationSearchResult result;
    const auto fail = [&](std::string reason) {
        result.reason = std::move(reason);
        result.checks = search.checks();
        return result;
    };

    // A feasible duration, and above it nothing smaller that is known to work.
    DurationTrial feasible = search.checkOne(startDuration);
    if (!feasible.ok) {
        // One doubling at a time: a check costs more the longer the move (its
        // steps grow long for the plant), so the next doublings checked at
        // once would cost up to 2^threads times the one needed, for nothing
        // when the first of them works.
        Search::Sequence longer(search, doubled(startDuration), doubled, 1);
        while (!feasible.ok) {
            if (feasible.duration * 2.0 > longestDuration) {
                std::optional<DurationTrial> between = search.firstBetweenDoublings(feasible.duration);
                if (!between) {
                    return fail("no duration up to " + numberText(feasible.duration) + " s works: " +
                                stillViolated(feasible));
                }
                feasible = std::move(*between);
                break;
            }
            feasible = longer.consult();
        }
    } else {
        Search::Sequence shorter(search, halved(startDuration), halved, allThreads);
        for (DurationTrial trial = shorter.consult(); trial.ok; trial = shorter.consult()) {
            feasible = std::move(trial);
            if (feasible.duration < startDuration * 1e-9) {
                result.unbounded = true;
                return fail("every duration down to " + reportedFigure(feasible.duration) +
                            " s keeps the limits: they do not bound the move's speed");
            }
        }
    }

    // The fine scan down from there.
    DurationTrial failing;
    int misses = 0;
    Search::Sequence scan(search, scannedDown(feasible.duration), scannedDown, allThreads);
    while (misses < scanMissesToStop) {
        DurationTrial trial = scan.consult();
        if (trial.ok) {
            feasible = std::move(trial);
            misses = 0;
            continue;
        }
        if (misses++ == 0) failing = std::move(trial);
    }

    search.bisect(feasible, failing);
    result.feasible = true;
    result.shortest = std::move(feasible);
    result.failing = std::move(failing);
    result.checks = search.checks();
    return result;
}

DurationTrial shortestAbove(DurationTrial& failing, const DurationCheck& check, int& checks) {
    DurationTrial feasible;
    for (double widen = 2 * planRelativeTolerance; !feasible.ok; widen *= 2) {
        if (widen > 1.0) return feasible;
        DurationTrial trial = check(failing.duration * (1.0 + widen));
        ++checks;
        (trial.ok ? feasible : failing) = std::move(trial);
    }
    while (feasible.duration - failing.duration > planRelativeTolerance * feasible.duration) {
        DurationTrial middle = check(0.5 * (feasible.duration + failing.duration));
        ++checks;
        (middle.ok ? feasible : failing) = std::move(middle);
    }
    return feasible;
}

std::string stillViolated(const DurationTrial& trial) {
    for (const LimitVerdict& verdict : trial.verdicts) {
        if (verdict.ok) continue;
        return "the " + std::string(signalName(verdict.limit.signal)) + " limit " + numberText(verdict.limit.value) +
               " " + std::string(signalUnit(verdict.limit.signal)) + " is still exceeded (peak " +
               reportedFigure(verdict.peak) + " " + std::string(signalUnit(verdict.limit.signal)) + ")";
    }
    return "a limit is still exceeded";
}

DriveSignal mostViolated(const DurationTrial& trial) {
    DriveSignal worst = trial.verdicts.front().limit.signal;
    double worstRatio = -1.0;
    for (const LimitVerdict& verdict : trial.verdicts) {
        const double ratio = verdict.ok ? 0.0 : verdict.peak / verdict.limit.value;
        if (std::isnan(ratio) || ratio > worstRatio) {
            worstRatio = std::isnan(ratio) ? INFINITY : ratio;
            worst = verdict.limit.signal;
        }
    }
    return worst;
}

}  // namespace drive
