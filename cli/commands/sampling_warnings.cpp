#include "commands/sampling_warnings.h"

#include <cstdio>
#include <string>

#include "number_text.h"

namespace drive {
namespace {

void warn(const std::string& message) {
    std::fprintf(stderr, "drive-voltage: warning: %s\n", message.c_str());
}

}  // namespace

void warnOfSparseSampling(const RestToRestMoveSampler& sampler, const RestToRestMove& move) {
    const std::string duration = numberText(move.duration());
    const double step = sampler.grid().step().value();
    if (sampler.endsBeforeTheMove()) {
        warn("--until " + numberText(sampler.grid().end()) + " stops the samples before the move ends (at t = " +
             duration + ")");
    }
    if (step > move.duration()) {
        warn("--step " + numberText(step) + " is longer than the move (" + duration +
             "): the samples miss everything between its start and its end");
        return;
    }
    const std::uint64_t overTheMove = sampler.grid().countThrough(move.duration());
    if (!sampler.endsBeforeTheMove() && overTheMove < fewestSamplesOverAMove) {
        warn("--step " + numberText(step) + " gives only " + std::to_string(overTheMove) +
             " samples over the move (" + duration + " s): a smaller step shows its shape");
    }
}

}  // namespace drive
