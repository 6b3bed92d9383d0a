// What a run on several threads keeps of a chunk's samples for the stages
// that must see them one after the other, in the trajectory's order (the
// forward model's check, the plot): the workers keep them beside the rows
// they format, and the committing thread hands them on, chunk by chunk.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/sample_batch.h"
#include "trajectory_sample.h"
#include "voltage_nodes.h"

namespace drive {

struct FollowedSamples {
    std::vector<TrajectorySample> samples;
    std::vector<double> voltages;
    std::vector<std::uint64_t> lines;  // of a table, counted from its chunk's start
    // Of a move or a profile, when the workers ask the block inside the
    // steps too: V over the step that ends at each sample (none before the
    // run's first), described as the model describes it.
    std::vector<StepVoltage> steps;
    // The block's failure inside the step that ends at sample `failedAt`,
    // in its turn; the steps before it are known.
    std::optional<std::string> stepFailure;
    std::size_t failedAt = 0;
    // The chunk's place in the run, from 0: set as the chunk is handed out.
    std::uint64_t sequence = 0;

    void clear() {
        samples.clear();
        voltages.clear();
        lines.clear();
        steps.clear();
        stepFailure.reset();
        failedAt = 0;
    }
    void keep(const SampleBatch& batch, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) {
            samples.push_back(batch.sample(k));
            voltages.push_back(batch.voltages[k]);
            lines.push_back(batch.lines[k]);
        }
    }
};

// Writes a chunk's rows, one a line, in place of the writer.
using ChunkRowsWriter = std::function<void(std::string_view rows)>;

// Takes a chunk's samples, whose first is sample `before` + 1 of the run;
// origin(k) says where sample k came from ("file.csv:12"), or is empty.
// Where it refuses a sample, `followed` holds the count of those before it.
using SampleFollower = std::function<void(const FollowedSamples& chunk, std::uint64_t before,
                                          const std::function<std::string(std::size_t k)>& origin,
                                          std::size_t& followed)>;

// Follows a chunk's or a batch's samples, follow(followed) counting as it
// goes. Where following refuses a sample, writeRowsBefore(followed) lets out
// the rows before it before the refusal goes on, so that a run that fails
// lets out every row before its failure, chunk by chunk as batch by batch.
template <class Follow, class RowsBefore>
void followOrWriteRowsBefore(Follow&& follow, RowsBefore&& writeRowsBefore) {
    std::size_t followed = 0;
    try {
        follow(followed);
    } catch (...) {
        writeRowsBefore(followed);
        throw;
    }
}

// The first `count` rows of a chunk's text, one a line.
inline std::string_view leadingRows(std::string_view rows, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t row = 0; row < count && end < rows.size(); ++row) {
        const std::size_t newline = rows.find('\n', end);
        end = newline == std::string_view::npos ? rows.size() : newline + 1;
    }
    return rows.substr(0, end);
}

// A chunk's samples to `follow`, when there is one, then its rows `text`
// to `rows`, as the committing thread hands them on.
inline void followThenWriteRows(const SampleFollower& follow, const FollowedSamples& samples, std::uint64_t before,
                                const std::function<std::string(std::size_t k)>& origin, const ChunkRowsWriter& rows,
                                std::string_view text) {
    if (follow) {
        followOrWriteRowsBefore([&](std::size_t& followed) { follow(samples, before, origin, followed); },
                                [&](std::size_t followed) { rows(leadingRows(text, followed)); });
    }
    rows(text);
}

}  // namespace drive
